#pragma once
// A program folder with accounts and stored InBox messages for the local POP3 server
// tests, and a transcript reader for its sessions, without sockets.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/CIniFile.h"
#include "core/model/CMessages.h"
#include "core/model/MessageKey.h"
#include "core/program/ProgramFiles.h"
#include "core/util/Scramble.h"
#include "core/TempFolder.h"
#include "protocol/Pop3ServerSession.h"

namespace pop3test {

class Pop3ServerTest : public testing_support::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        messages = std::make_unique<CMessages>(CMessages::Start::Empty);
    }
    void TearDown() override {
        messages.reset();
        TempFolderTest::TearDown();
    }

    void addAccount(const std::string& account, const std::string& password) {
        CIniFile ini(ProgramFiles::AccountsIniPath().string());
        ini.Value(account, "POP3Password", MiscFuncs::ScrambleText(password));
    }
    void setOption(const std::string& key, const std::string& value) {
        CIniFile ini(ProgramFiles::OptionsIniPath().string());
        ini.Value("options", key, value);
    }
    std::filesystem::path inbox(const std::string& account) const {
        return dir() / "accounts" / account / "MailDir" / "InBox";
    }
    // Stores a message file as the collector does (wire form) and indexes it; the key.
    std::string store(const std::string& account, const std::string& name, std::string_view bytes) {
        testing_support::WriteFile(inbox(account) / name, bytes);
        EXPECT_TRUE(messages->AddMessage(account, name, MessageKeys::kInBox)) << name;
        return MessageKeys::MakeKey(account, MessageKeys::kInBox, name);
    }
    bool stored(const std::string& account, const std::string& name) const {
        return std::filesystem::exists(inbox(account) / name);
    }

    std::unique_ptr<CMessages> messages;
};

// A message in wire form: CR LF line ends.
inline std::string Mail(const std::string& subject, const std::string& body) {
    return "From: a@example.test\r\nTo: b@example.test\r\nSubject: " + subject + "\r\n\r\n" + body;
}

// A session read as a transcript: each send returns everything the server answered,
// multi-line answers produced to their end.
class Transcript {
public:
    explicit Transcript(CMessages& messages, std::string remote = "127.0.0.1")
        : session(messages, 1) {
        session.Open(remote, "127.0.0.1");
        greeting = drain();
    }
    std::string send(std::string_view bytes) {
        session.Receive(bytes);
        return drain();
    }
    std::string drain() {
        std::string out = session.TakeOutput();
        while (session.Sending()) {
            session.ContinueSending();
            out += session.TakeOutput();
        }
        return out;
    }
    std::string login(const std::string& user, const std::string& password) {
        return send("USER " + user + "\r\nPASS " + password + "\r\n");
    }

    protocol::Pop3ServerSession session;
    std::string greeting;
};

}  // namespace pop3test
