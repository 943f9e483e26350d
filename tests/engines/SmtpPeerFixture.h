/*
 * A test base whose SetUp gives every prompt the answer OK and writes the four message texts,
 * scrambled, into the options file of a fresh temporary program folder. account() then writes the
 * keys for kAccount. ParseMail sends a peer's received bytes through Python and returns its JSON
 * as a ParsedMail, whose accessors only read from that object. TearDown clears the prompt hook
 * before the folder goes.
 */
#pragma once
// A program folder with one account and the message texts, a socket control as the
// outgoing queue's window would hand it in, and Python's email package to read what a
// peer received.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <ostream>
#include <string>

#include "core/formats/CIniFile.h"
#include "core/program/ProgramFiles.h"
#include "core/util/Prompt.h"
#include "core/util/Scramble.h"
#include "core/TempFolder.h"
#include "platform/SocketControl.h"
#include "support/Peers.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace testing_support {

// The one account name that accountKey and account() write under; tests send as this address.
inline constexpr const char* kAccount = "me@example.test";

// A received mail as Python's email package (policy.default) reads it.
struct ParsedMail {
    // Holds "headers" as [name, value] pairs in received order, plus "type", "multipart",
    // "defects" and "parts", as printed by the script in ParseMail.
    QJsonObject json;
    // The first value of a header, "" when there is none.
    QString header(const QString& name) const {
        for (const QJsonValue& h : json["headers"].toArray()) {
            // Names compare without regard to case, so "subject" finds "Subject"; the loop returns
            // on the first match, so a repeated header gives its first value.
            if (h[0].toString().compare(name, Qt::CaseInsensitive) == 0) return h[1].toString();
        }
        return {};
    }
    int headerCount(const QString& name) const {
        int n = 0;
        // Each matching pair adds 1 from the bool, so a mail with two To lines gives 2; tests use
        // this to catch duplicated headers.
        for (const QJsonValue& h : json["headers"].toArray()) n += h[0].toString().compare(name, Qt::CaseInsensitive) == 0;
        return n;
    }
    // An index past the end gives QJsonArray's Undefined value, which toObject turns into an empty
    // object rather than failing.
    QJsonObject part(int i) const { return json["parts"].toArray().at(i).toObject(); }
    int parts() const { return static_cast<int>(json["parts"].toArray().size()); }
};

inline ParsedMail ParseMail(const QByteArray& data) {
    // The mail goes in as base64 on the command line so CR, LF and non-ASCII bytes reach Python
    // unchanged. A mail that is not multipart is reported as a single part, and the defects of the
    // message and of every part are merged into one list of class names.
    const CommandResult run = RunPython(R"PY(
import base64, email, json, sys
from email import policy
msg = email.message_from_bytes(base64.b64decode(sys.argv[1]), policy=policy.default)
def part(p):
    return {"type": p.get_content_type(), "charset": p.get_content_charset(),
            "cte": str(p.get("Content-Transfer-Encoding", "")), "content": p.get_content()}
parts = list(msg.iter_parts()) if msg.is_multipart() else [msg]
print(json.dumps({"headers": [[k, str(v)] for k, v in msg.raw_items()],
                  "type": msg.get_content_type(), "multipart": msg.is_multipart(),
                  "defects": [type(d).__name__ for d in msg.defects] +
                             [type(d).__name__ for p in parts for d in p.defects],
                  "parts": [part(p) for p in parts]}))
)PY", {QString::fromLatin1(data.toBase64())});
    // A failed script is recorded as a test failure but does not stop the test; the result is then
    // parsed anyway.
    EXPECT_TRUE(run.ok()) << run.describe();
    // Output that is not a JSON object gives an empty object, so every header reads as "" and
    // parts() as 0.
    return {QJsonDocument::fromJson(run.out).object()};
}

class SmtpPeerFixture : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        // Every prompt is accepted without being recorded, so these tests cannot check which
        // prompts were shown.
        Prompt::SetPrompt([](const Prompt::Request&) { return Prompt::Answer::OK; });
        options("msg_RegRequest_Text1", "Please confirm that you are a person.");
        // Lines that start with a dot, and a line holding only a dot, must be doubled on the wire,
        // since a lone dot ends SMTP DATA; this text makes a sender's dot handling visible.
        options("msg_RegRequest_Text2", ".A line that starts with a dot\r\n.\r\nand a lone dot above");
        options("msg_RegRequest_Text3", "Thanks");
        options("msg_Conf_Text1", "Your mail is welcome.");
    }
    void TearDown() override {
        Prompt::SetPrompt(nullptr);
        TempFolderTest::TearDown();
    }
    void options(std::string_view key, std::string_view plain) {
        // Values go into [options] scrambled, as the program stores message texts; accountKey
        // below writes its values as given.
        CIniFile(ProgramFiles::OptionsIniPath().string()).Value("options", key, MiscFuncs::ScrambleText(plain));
    }
    void accountKey(std::string_view key, std::string_view value) {
        CIniFile(ProgramFiles::AccountsIniPath().string()).Value(kAccount, key, value);
    }
    // The account sends through 127.0.0.1:port; with a user name it authenticates
    // with SMTPAuthType 0.
    void account(quint16 port, std::string_view user = {}, std::string_view password = {}) {
        accountKey("DisplayName", "Me Myself");
        accountKey("SMTPServer", "127.0.0.1");
        accountKey("SMTPServerPort", std::to_string(port));
        // Authentication is switched on only when a user name is given; the default empty name
        // gives 0.
        accountKey("SMTPRequiresAuth", user.empty() ? "0" : "1");
        accountKey("SMTPAuthType", "0");
        accountKey("SMTPAuthUserName", user);
        // The password is scrambled even when it is empty, as SMTPAuthPassword is stored.
        accountKey("SMTPAuthPassword", MiscFuncs::ScrambleText(password));
    }

    platform::SocketControl socket;
};

}  // namespace testing_support
