/*
 * Gives each setup wizard test a fixture that seeds the registry store in the temporary folder,
 * opens the accounts and aliases ini files, and routes prompts and input boxes to lambdas that
 * record every request. make() builds and shows a wizard whose services read the fixture's fields
 * when called, so a test sets testPasses_, onTest_, authResult_, answers_ or inputAnswer_ before
 * the step that uses them. The helpers then drive the wizard by its widgets' object names.
 * TearDown destroys the wizard first, then unhooks prompts, the input box and the registry file.
 */
#pragma once
// The setup wizard on a temporary program folder with a registry stand-in of its own
// (seeded from tests/data/mailclients), the message boxes and the input box answered
// and recorded, and the account test played by the test unless it asks for the real one.

// Before any Qt header: the registry store has a member named like a Qt macro.
#include "core/MailClientsFixture.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest/QTest>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/formats/CIniFile.h"
#include "core/program/ProgramFiles.h"
#include "core/util/Prompt.h"
#include "dialogs/SetupWizard.h"
#include "platform/EventWait.h"
#include "platform/InputBox.h"

namespace testing_support {

class SetupWizardTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        platform::InstallEventPump();
        // Default servers; a test that needs live peers calls seed again with loopback ports,
        // which reseeds the store.
        seed("pop.example.com", 110, "smtp.example.com", 25);
        accounts_.IniFile(ProgramFiles::AccountsIniPath().string());
        aliases_.IniFile(ProgramFiles::AliasesIniPath().string());
        // Queued answers are used in order, one per prompt; once the queue is empty each prompt
        // gets its default answer, so answers_ = {Yes} answers only the first prompt Yes.
        Prompt::SetPrompt([this](const Prompt::Request& r) {
            prompts_.push_back(r);
            if (!answers_.empty()) {
                const Prompt::Answer a = answers_.front();
                answers_.pop_front();
                return a;
            }
            return Prompt::DefaultAnswer(r);
        });
        // Every input box gets the same inputAnswer_, so a test sets it before the step that opens
        // the box.
        platform::SetInputBox([this](const platform::InputRequest& r, QWidget*) {
            inputs_.push_back(r);
            return inputAnswer_;
        });
    }
    void TearDown() override {
        wizard_.reset();
        Prompt::SetPrompt(nullptr);
        // Clears a closing flag a test may have set, so the next test does not start with it.
        Prompt::SetClosing(false);
        platform::SetInputBox(nullptr);
        Registry::SetRegistryFile({});
        TempFolderTest::TearDown();
    }
    void seed(const std::string& pop3Host, int pop3Port, const std::string& smtpHost, int smtpPort) {
        ASSERT_TRUE(SeedRegistry(dir(), MailClientsFixture(pop3Host, pop3Port, smtpHost, smtpPort)));
    }

    // A wizard whose account test passes when testPasses_ says so (or runs onTest_).
    dialogs::SetupWizard& make(bool realTest = false) {
        dialogs::SetupWizardServices s;
        s.accountsIni = &accounts_;
        s.aliasesIni = &aliases_;
        s.localPOP3Port = 3110;
        s.localSMTPPort = 3025;
        // With authResult_ unset this returns 2 and leaves the arguments untouched; otherwise it
        // copies the three values and returns 1. authEdits_ counts the calls either way.
        s.editAuth = [this](std::int16_t& type, std::string& user, std::string& password, QWidget*) {
            ++authEdits_;
            if (!authResult_) return 2;
            type = authResult_->type;
            user = authResult_->user;
            password = authResult_->password;
            return 1;
        };
        // With realTest the service stays unset and the wizard runs its own account test;
        // otherwise each call records the account, runs onTest_, writes the error text even on
        // success, and returns testPasses_.
        if (!realTest) {
            s.testAccount = [this](const MailAccount& a, std::string* error) {
                tested_.push_back(a);
                if (onTest_) onTest_();
                if (error) *error = "Server replied: -ERR no";
                return testPasses_;
            };
        }
        wizard_ = std::make_unique<dialogs::SetupWizard>(std::move(s));
        wizard_->show();
        // Lets the show be processed before the test touches any widget.
        platform::PumpEvents();
        return *wizard_;
    }

    template <typename T> T* child(const char* name) const {
        T* w = wizard_->findChild<T*>(QString::fromLatin1(name));
        // EXPECT rather than ASSERT because ASSERT cannot return from a function with a value; the
        // test goes on and receives the null pointer.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QPushButton* button(const char* name) const { return child<QPushButton>(name); }

    // Page 2 with the given choice, then on to page 3.
    void toAccounts(const char* choice) {
        wizard_->NextClicked();
        child<QRadioButton>(choice)->setChecked(true);
        wizard_->NextClicked();
    }
    // From the accounts page past the aliases to the save (page 5 when it went through).
    void toSaved() {
        wizard_->NextClicked();
        wizard_->NextClicked();
    }
    void type(const char* edit, const QString& text) {
        QLineEdit* e = child<QLineEdit>(edit);
        // Selecting first makes the typed keys replace the old text instead of appending to it.
        e->selectAll();
        QTest::keyClicks(e, text);
    }
    void setEmail(const QString& text) {
        child<QLineEdit>("tEMailAddress")->setText(text);
        // setText does not emit editingFinished, so it is emitted by hand to reach the wizard's
        // handler.
        emit child<QLineEdit>("tEMailAddress")->editingFinished();
    }
    void fillAccount(const QString& password, const QString& user = {}) {
        if (!user.isEmpty()) type("tPOP3UserName", user);
        type("tPOP3Password", password);
    }
    void selectAccount(int index) {
        QComboBox* list = child<QComboBox>("cbAccounts");
        list->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which only user selection sends, so it is
        // emitted by hand.
        emit list->activated(index);
    }
    std::vector<std::string> promptTexts() const {
        std::vector<std::string> out;
        for (const auto& p : prompts_) out.push_back(p.text);
        return out;
    }
    bool testedShown() const { return child<QLabel>("lTested")->isVisible(); }

    struct Auth {
        std::int16_t type;
        std::string user, password;
    };

    CIniFile accounts_, aliases_;
    std::unique_ptr<dialogs::SetupWizard> wizard_;
    std::vector<Prompt::Request> prompts_;
    std::deque<Prompt::Answer> answers_;
    std::vector<platform::InputRequest> inputs_;
    std::optional<QString> inputAnswer_;
    std::vector<MailAccount> tested_;
    std::function<void()> onTest_;
    bool testPasses_ = true;
    std::optional<Auth> authResult_;
    int authEdits_ = 0;
};

}  // namespace testing_support
