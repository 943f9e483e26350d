/*
 * Prepares a temporary program folder for tests of the filter, the registration replies and the
 * collector. SetUp raises the log level, creates the accounts folder and installs a prompt handler
 * that counts requests and answers OK. The static helpers write options, account keys and aliases
 * straight into the settings files, and openLists then builds the domain, store, sender and rule
 * lists. TearDown undoes this in reverse: it detaches the sender list from the store, releases the
 * lists and clears the prompt handler before the temporary folder goes.
 */
#pragma once
// A program folder with accounts and the four program-wide lists, for the filter and
// the registration replies (and, through engines/CollectorFixture.h, the collector).
// The message store starts empty and never touches the header caches; the sender list
// is attached to it.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/model/CDomains.h"
#include "core/formats/CIniFile.h"
#include "core/model/CMailRules.h"
#include "core/model/CMessage.h"
#include "core/model/CMessages.h"
#include "core/model/CSenders.h"
#include "core/util/Log.h"
#include "core/program/ProgramFiles.h"
#include "core/util/Prompt.h"
#include "core/util/Scramble.h"
#include "core/TempFolder.h"

namespace testing_support {

inline const std::string kMe = "me@home.test";

class ProgramListsTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        logs::SetLogLevel(3);
        std::filesystem::create_directories(ProgramFiles::AccountsFolder());
        // The handler captures this, which is why TearDown resets it to null before the fixture is
        // gone; each request adds one to prompts and no dialog appears.
        Prompt::SetPrompt([this](const Prompt::Request&) {
            ++prompts;
            return Prompt::Answer::OK;
        });
    }
    void TearDown() override {
        // Detaching first keeps the sender list from referring to the store while the lists are
        // released; the null check covers tests that never called openLists.
        if (senders) senders->DetachMessageStore();
        rules.reset();
        senders.reset();
        store.reset();
        domains.reset();
        Prompt::SetPrompt(nullptr);
        TempFolderTest::TearDown();
    }

    static void setOption(const std::string& key, const std::string& value) {
        CIniFile(ProgramFiles::OptionsIniPath().string()).Value("options", key, value);
    }
    static void setAccountKey(const std::string& account, const std::string& key, const std::string& value) {
        CIniFile(ProgramFiles::AccountsIniPath().string()).Value(account, key, value);
    }
    static void addAccount(const std::string& account, int port = 110, const std::string& user = "alice",
                           const std::string& password = "secret", int interval = 10) {
        CIniFile ini(ProgramFiles::AccountsIniPath().string());
        // The six keys are set inside one Batch that is committed only after the last write.
        CIniFile::Batch batch(ini);
        ini.Value(account, "POP3CollectorInterval", interval);
        ini.Value(account, "POP3Server", "127.0.0.1");
        ini.Value(account, "POP3UserName", user);
        // Tests pass the password in plain text; it is stored scrambled, in the form the program
        // reads.
        ini.Value(account, "POP3Password", MiscFuncs::ScrambleText(password));
        ini.Value(account, "POP3ServerPort", port);
        ini.Value(account, "AccountEnabled", "1");
        batch.Commit();
    }
    static void addAlias(const std::string& alias) {
        CIniFile(ProgramFiles::AliasesIniPath().string()).Value("Aliases", alias, "1");
    }

    // Creates the lists (after the settings files are written).
    void openLists() {
        domains = std::make_unique<CDomains>();
        store = std::make_unique<CMessages>(CMessages::Start::Empty);
        senders = std::make_unique<CSenders>();
        senders->AttachMessageStore(*store);
        rules = std::make_unique<CMailRules>();
    }

    static CMessage message(const std::string& headers, const std::string& body = "") {
        CMessage m;
        m.CreateFromText(headers + "\r\n\r\n" + body);
        return m;
    }
    static std::filesystem::path folder(const std::string& account, const std::string& leaf) {
        return ProgramFiles::AccountsFolder() / account / "MailDir" / leaf;
    }
    static std::vector<std::string> filesIn(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        // A missing folder sets ec and gives an empty list instead of throwing; sorting lets tests
        // compare against a fixed, ordered list.
        for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string messageLog() const { return ReadFile(dir() / logs::kMessageLogName); }

    std::unique_ptr<CDomains> domains;
    std::unique_ptr<CMessages> store;
    std::unique_ptr<CSenders> senders;
    std::unique_ptr<CMailRules> rules;
    int prompts = 0;
};

}  // namespace testing_support
