/*
 * Sets up each registration pop-up test with a temporary program folder, two enabled accounts, and
 * options that turn the asking on with a one-minute interval. It also installs a prompt that
 * records every question and gives the default answer, and builds the sender list, outgoing queue
 * and pop-up over one empty message store. The pop-up's confirmation hook counts its calls, runs
 * the test's onConfirm, queues the mail and switches the spooler's timer off again. Helpers write
 * reply and held-mail files, read queued mails back, fire the pop-up's two timers by hand and find
 * its controls by object name. TearDown frees the pop-up first, then the spooler, then the
 * detached sender list.
 */
#pragma once
// A program folder with two accounts, the sender list over an empty message store,
// the outgoing queue (its timer kept off) and the registration pop-up, for the
// pop-up's tests. Reply files are written by hand in the reply-file format; the
// pop-up's timers are fired by the tests.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/formats/CIniFile.h"
#include "core/model/CMessages.h"
#include "core/model/CSenders.h"
#include "core/program/ProgramFiles.h"
#include "core/util/Prompt.h"
#include "core/TempFolder.h"
#include "engines/OutBoxMessage.h"
#include "engines/RegRequestForm.h"
#include "engines/SMTPSpooler.h"
#include "platform/EventWait.h"

namespace testing_support {

// kHome is written to the accounts file before kOther, and the tests rely on that order: it is the
// fallback account, and its replies are shown first.
inline const std::string kHome = "me@home.test";
inline const std::string kOther = "other@home.test";

class RegRequestTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        platform::InstallEventPump();
        logs::SetLogLevel(4);
        CIniFile accounts(ProgramFiles::AccountsIniPath().string());
        for (const std::string& a : {kHome, kOther}) accounts.Value(a, "AccountEnabled", "1");
        std::filesystem::create_directories(ProgramFiles::AccountsFolder());
        // Asking is on and the interval is one minute, which gives a countdown of 2. Tests that
        // need other values rewrite these before the poll that reads them.
        setOption("ShowRegDialogs", "1");
        setOption("RegDialogShowInterval", "1");
        // Every question raised during a test is recorded in prompts and answered with its
        // default, so no dialog waits for a user.
        Prompt::SetPrompt([this](const Prompt::Request& r) {
            prompts.push_back(r.text);
            return Prompt::DefaultAnswer(r);
        });
        senders = std::make_unique<CSenders>();
        senders->AttachMessageStore(store);
        spooler = std::make_unique<SMTPSpooler>();
        // The spooler's own timer stays off, so queued mails remain in the OutBox folder where
        // queued() reads them.
        spooler->PollTimer().setEnabled(false);
        form = std::make_unique<RegRequestForm>(*senders, &store, hooks());
    }
    void TearDown() override {
        form.reset();
        spooler.reset();
        // Guarded because SetUp may have stopped before the sender list was built.
        if (senders) senders->DetachMessageStore();
        senders.reset();
        Prompt::SetPrompt(nullptr);
        TempFolderTest::TearDown();
    }

    RegRequestForm::Hooks hooks() {
        // The confirmation hook counts each call and runs onConfirm first, which is where tests
        // destroy the form mid-answer. It then queues the mail, disables the spooler timer again
        // so it stays off after queuing, and returns whether queuing succeeded.
        return {[this](MessageType type, std::string_view account, std::string_view recipient,
                       std::string_view subject) {
            ++confirmations;
            if (onConfirm) onConfirm();
            const bool queued = spooler->AddNewMessage(type, account, recipient, subject);
            spooler->PollTimer().setEnabled(false);
            return queued;
        }};
    }

    // Options live in the "options" section of the options file. option() rereads that file each
    // time, so it sees what the form wrote.
    static void setOption(const std::string& key, const std::string& value) {
        CIniFile ini(ProgramFiles::OptionsIniPath().string());
        ini.Value("options", key, value);
    }
    static std::string option(const std::string& key) {
        return CIniFile(ProgramFiles::OptionsIniPath().string()).Value("options", key);
    }
    static std::filesystem::path folder(const std::string& account, const std::string& leaf) {
        return ProgramFiles::InAccountsFolder(account) / "MailDir" / leaf;
    }

    // A reply file in the account's InBox, as the reply handler leaves it for a reply
    // whose token verified; verified "0" marks one that did not, "" leaves the mark out
    // (a file of the form before the mark).
    static std::filesystem::path reply(const std::string& account, const std::string& name, const std::string& from,
                                       const std::string& sender, const std::string& reason,
                                       const std::string& verified = "1") {
        // The request time is fixed. An empty verified omits the AuthRequestVerified line
        // altogether.
        const std::filesystem::path file = folder(account, "InBox") / name;
        WriteFile(file, "[RegRequest]\r\nAuthRequestName=" + sender + "\r\nAuthRequestReason=" + reason +
                            "\r\nAuthRequestFrom=" + from + "\r\nAuthRequestTime=12/08/2026 07:50:00\r\n" +
                            (verified.empty() ? std::string() : "AuthRequestVerified=" + verified + "\r\n"));
        return file;
    }
    // A message of the sender held in the account's WaitingAuth, indexed.
    std::string hold(const std::string& account, const std::string& address, const std::string& id = "1") {
        const std::string name = address + " <" + id + "@far.test>.eml";
        WriteFile(folder(account, "WaitingAuth") / name,
                  "From: " + address + "\r\nSubject: hello\r\nDate: Tue, 10 Dec 2002 13:45:12 +0100\r\n\r\nbody\r\n");
        // Registers the mail in the store under its WaitingAuth folder. A failure is reported with
        // the file name but does not stop the test.
        EXPECT_TRUE(store.AddMessage(account, name, "MailDir\\WaitingAuth")) << name;
        return name;
    }
    bool stored(const std::string& account, const std::string& leaf, const std::string& name) const {
        // True only when both the file on disk and the store entry under
        // "account\MailDir\leaf\name" exist, so a move that leaves either behind is caught.
        return std::filesystem::exists(folder(account, leaf) / name) &&
               store.Find(account + "\\MailDir\\" + leaf + "\\" + name) != nullptr;
    }

    // The mails queued in the account's OutBox.
    static std::vector<OutBox::Contents> queued(const std::string& account) {
        std::vector<std::string> names;
        std::error_code ec;
        // The error_code form turns a missing OutBox folder into an empty list instead of an
        // exception.
        for (const auto& e : std::filesystem::directory_iterator(OutBox::FolderOf(account), ec)) {
            names.push_back(e.path().string());
        }
        // Sorted by full path so the order of mails does not depend on directory listing order.
        std::sort(names.begin(), names.end());
        std::vector<OutBox::Contents> mails;
        for (const std::string& n : names) mails.push_back(OutBox::Read(CIniFile(n)));
        return mails;
    }

    // fire() returns false when a timer is disabled; tests use this to check that no polling
    // happens while a request is on show.
    bool poll() { return form->PollTimer().fire(); }
    bool tickShow() { return form->ShowTimer().fire(); }
    // Returns null if the form has no child of that name, and label() and click() dereference it
    // without checking.
    template <typename T> T* control(const char* name) const { return form->findChild<T*>(QString::fromLatin1(name)); }
    std::string label(const char* name) const { return control<QLabel>(name)->text().toStdString(); }
    void click(const char* name) const { control<QPushButton>(name)->click(); }

    // Declared before the other members so it outlives them; the sender list is attached to it.
    CMessages store{CMessages::Start::Empty};
    std::unique_ptr<CSenders> senders;
    std::unique_ptr<SMTPSpooler> spooler;
    std::unique_ptr<RegRequestForm> form;
    std::vector<std::string> prompts;
    // Run inside the confirmation hook before the mail is queued.
    std::function<void()> onConfirm;
    int confirmations = 0;
};

}  // namespace testing_support
