// The options dialog over a running program: what OK writes and in which order it
// stops and starts the engines, what it refuses, the modified flag and Cancel, the
// account list, and the sample preview.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <functional>

#include "OptionsDialogSupport.h"
#include "support/Screenshot.h"
#include "platform/EventWait.h"
#include "core/model/Aliases.h"
#include "core/model/CMessages.h"
#include "core/program/MailAccount.h"
#include "core/program/ProgramSettings.h"
#include "core/util/Scramble.h"
#include "dialogs/OptionsAccountsTab.h"
#include "dialogs/OptionsAliasesTab.h"
#include "dialogs/OptionsGeneralTab.h"
#include "dialogs/OptionsMessagesTab.h"
#include "engines/OwnMails.h"
#include "platform/UpDown.h"
#include "support/Screenshot.h"

namespace {

using namespace testing_support;
using dialogs::AccountsOptionsDialog;

// With the update variable set, the actual text is written to the stored file before it is read
// back, so the comparison passes and the file is renewed; otherwise the stored file is returned as
// it is.
std::string golden(const std::string& name, const std::string& actual) {
    const std::filesystem::path file = std::filesystem::path(GLP_TEST_DATA_DIR) / name;
    if (qEnvironmentVariableIsSet("GLP_UPDATE_GOLDEN")) WriteFile(file, actual);
    return ReadFile(file);
}

class OptionsDialogFlowTest : public OptionsDialogTest {
protected:
    void SetUp() override {
        OptionsDialogTest::SetUp();
        // One account, so the accounts tab has a current account to show and to save.
        writeAccount("me@example.com");
    }
    // Keeps only the load and unload events of the engines named in kEngineUnloadOrder, in the
    // order they were recorded, leaving out other events the program logs.
    std::vector<std::string> engineEvents() const {
        std::vector<std::string> out;
        for (const std::string& e : events_)
            for (std::string_view name : mainwindow::EngineSet::kEngineUnloadOrder)
                if (e == "load:" + std::string(name) || e == "unload:" + std::string(name)) out.push_back(e);
        return out;
    }
};

// Each case makes exactly one step of Save fail, after edits on the General, Aliases and Accounts
// tabs. Save must then report failure with one prompt, and put the options, aliases and accounts
// files back byte for byte, with no auto-start value and no desktop entry left.
TEST_F(OptionsDialogFlowTest, ASaveThatFailsPartWayPutsBackWhatItWroteAndSaysNothingWasSaved) {
    const std::filesystem::path optionsIni = ProgramFiles::OptionsIniPath(), aliasesIni = dir() / "aliases.ini",
                                accountsIni = ProgramFiles::AccountsIniPath();
    struct Case {
        const char* name;
        std::function<bool()> lock;  // makes one step fail; false when it cannot
        std::function<void()> unlock;
        const char* message;
        bool autoStart;
    };
    const std::vector<Case> cases = {
        {"aliases.ini read-only", [&] { return SetFileReadOnly(aliasesIni, true); },
         [&] { SetFileReadOnly(aliasesIni, false); }, "The aliases could not be saved to ", false},
        {"desktop entry cannot be written", [&] { return SetFolderReadOnly(desktopFile().parent_path(), true); },
         [&] { SetFolderReadOnly(desktopFile().parent_path(), false); },
         "The start with the desktop session could not be changed.", true},
        {"accounts.ini read-only", [&] { return SetFileReadOnly(accountsIni, true); },
         [&] { SetFileReadOnly(accountsIni, false); }, "Could not write ", false},
    };
    // The autostart folder must exist before the desktop-entry case can make it read-only.
    std::filesystem::create_directories(desktopFile().parent_path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog refers to the program that startProgram replaces, so it goes first.
        dialog_.reset();
        // Seeded values, so the restored files have content that differs from what the edits
        // write.
        setValue("options", "AutoDeleteUnregisteredInterval", "7");
        CIniFile(aliasesIni.string()).Value("Aliases", "old@alias.example", "1");
        startProgram();
        AccountsOptionsDialog& d = openDialog();
        d.GeneralTab()->tDays->setText("9");
        if (c.autoStart) d.GeneralTab()->cbAutoStart->click();
        d.AliasesTab()->tAliasEmailAddress->setText("new@alias.example");
        d.AliasesTab()->AddButton->click();
        d.AccountsTab()->tDisplayName->setText("Changed");
        // setText alone does not emit textEdited, and the tab marks the account changed on the
        // signal.
        emit d.AccountsTab()->tDisplayName->textEdited("Changed");
        // Taken after the edits and before the lock: Save must leave exactly this on disk.
        const std::string options = ReadFile(optionsIni), aliases = ReadFile(aliasesIni),
                          accounts = ReadFile(accountsIni);
        ASSERT_TRUE(c.lock());
        prompts_.clear();
        events_.clear();
        EXPECT_FALSE(d.Save());
        // Unlocked before the assertions, so a failed check still leaves the file writable for the
        // next case.
        c.unlock();
        ASSERT_EQ(prompts_.size(), 1u) << ::testing::PrintToString(promptTexts());
        // rfind from 0 returning 0 means the prompt begins with the case's message; the rest names
        // the path or the reason.
        EXPECT_EQ(prompts_[0].text.rfind(c.message, 0), 0u) << prompts_[0].text;
        EXPECT_NE(prompts_[0].text.find("Nothing has been saved; the settings are as they were."), std::string::npos);
        EXPECT_EQ(ReadFile(optionsIni), options);
        EXPECT_EQ(ReadFile(aliasesIni), aliases);
        EXPECT_EQ(ReadFile(accountsIni), accounts);
        EXPECT_EQ(AutoStart::RunValue(), "");
        EXPECT_FALSE(std::filesystem::exists(desktopFile()));
        // The dialog stays open, and the engines run again.
        EXPECT_EQ(d.result(), 0);
        // Four loads: the stopped engines were all started again despite the failed save.
        EXPECT_EQ(eventsOf("load:").size(), 4u);
    }
}

TEST_F(OptionsDialogFlowTest, AProgramGoneWhileTheEnginesStopIsNotTouchedAgainAndTheFilesAreSaved) {
    startProgram();
    AccountsOptionsDialog& d = openDialog();
    d.GeneralTab()->tDays->setText("9");
    d.AccountsTab()->tDisplayName->setText("Changed");
    emit d.AccountsTab()->tDisplayName->textEdited("Changed");
    // The program is destroyed by an event that runs while the engines are stopped.
    onUnload_ = [this](const std::string& name) {
        // A zero-delay timer on context_ runs during the event pumping Save does while the engines
        // are down, so the program is gone when Save would start them again.
        if (name == "SMTPSpooler") QTimer::singleShot(0, context_.get(), [this] { program_.reset(); });
    };
    events_.clear();
    EXPECT_TRUE(d.Save());
    EXPECT_EQ(program_, nullptr);
    EXPECT_EQ(value("options", "AutoDeleteUnregisteredInterval"), "9");
    EXPECT_EQ(CIniFile(ProgramFiles::AccountsIniPath().string()).Value("me@example.com", "DisplayName"), "Changed");
    // No engine is loaded after the program was destroyed, yet both files hold the edits.
    EXPECT_TRUE(eventsOf("load:").empty());
}

TEST_F(OptionsDialogFlowTest, AFreshOkWritesEveryKeyInOrderBetweenAStopAndAStartOfTheEngines) {
    startProgram();
    AccountsOptionsDialog& d = openDialog();
    events_.clear();
    // Without edits, OK still writes every key; prompt texts are printed if it refuses.
    ASSERT_TRUE(d.Save()) << ::testing::PrintToString(promptTexts());
    // A fresh installation's texts are the defaults, and OK stores them.
    const auto text = [](MessageText t) { return MiscFuncs::ScrambleText(DefaultMessageText(t)); };
    // Compared as one string, so both the keys' order and their values are checked; the ports 3025
    // and 3110 and the 15-second timeout are the fresh values.
    EXPECT_EQ(sectionText(ProgramFiles::OptionsIniPath(), "options"),
              "[options]\r\nLogLevel=1\r\nAutoApproveRecepients=1\r\nAutoDeleteBounced=1\r\nAutoDeleteUnregistered=0\r\n"
              "AutoDeleteUnregisteredInterval=4\r\nLimitMessagesFromUnknown=0\r\nMaxMessagesCountFromUnknown=5\r\n"
              "AutoSendRegRequests=0\r\nAutoRejectSendersExceedingLimit=0\r\nRegDialogShowInterval=1\r\n"
              "msg_RegRequest_Text1=" + text(MessageText::RegRequest1) + "\r\nmsg_RegRequest_Text2=" +
                  text(MessageText::RegRequest2) + "\r\nmsg_RegRequest_Text3=" + text(MessageText::RegRequest3) +
                  "\r\nmsg_Conf_Text1=" + text(MessageText::Conf1) + "\r\nmsg_Conf_Text2=" + text(MessageText::Conf2) +
                  "\r\nmsg_RegRequest_SendAutoDelNote=0\r\nStartWithWindows=0\r\nUseConfirmations=1\r\n"
                  "ShowRegDialogs=0\r\nSMTPServerPort=3025\r\nPOP3ServerPort=3110\r\nServerTimeouts=15\r\n"
                  "ApprovalServiceAddress=http://www.glimmerpost.example\r\n");
    // The engines are all unloaded before any file is written and loaded after; the load order is
    // not the reverse of the unload order.
    EXPECT_EQ(engineEvents(),
              (std::vector<std::string>{"unload:POP3CollectorForm", "unload:POP3ServerForm", "unload:SMTPProxyForm",
                                        "unload:SMTPSpooler", "load:SMTPProxyForm", "load:POP3ServerForm",
                                        "load:SMTPSpooler", "load:POP3CollectorForm"}));
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(prompts_.empty());
    // The accounts file is rewritten for its owner's eyes only.
    EXPECT_EQ(std::filesystem::status(ProgramFiles::AccountsIniPath()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(OptionsDialogFlowTest, StartingWithTheSessionSetsAndRemovesTheRunValueAndTheAutostartEntry) {
    startProgram();
    // On a fresh installation the box is unchecked, so this click turns auto-start on.
    openDialog().GeneralTab()->cbAutoStart->click();
    ASSERT_TRUE(dialog_->Save());
    EXPECT_EQ(AutoStart::RunValue(), "/usr/bin/glimmerpost");
    EXPECT_NE(ReadFile(desktopFile()).find("Exec=/usr/bin/glimmerpost\n"), std::string::npos);
    EXPECT_EQ(value("options", "StartWithWindows"), "1");
    // The new dialog reads the saved "1", so the same click turns it off again.
    openDialog().GeneralTab()->cbAutoStart->click();
    ASSERT_TRUE(dialog_->Save());
    EXPECT_EQ(AutoStart::RunValue(), "");
    EXPECT_FALSE(std::filesystem::exists(desktopFile()));
}

// Each case is refused before anything is written or any engine stopped: one prompt, the dialog
// still open, and the days key still absent from the options file.
TEST_F(OptionsDialogFlowTest, RefusedFieldsKeepTheDialogOpenAndWriteNothing) {
    startProgram();
    struct Case {
        const char* name;
        std::function<void(AccountsOptionsDialog&)> edit;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"blank deletion days", [](AccountsOptionsDialog& d) { d.GeneralTab()->tDays->clear(); }, "number of days"},
        {"port beyond 65535", [](AccountsOptionsDialog& d) { d.GeneralTab()->tLocalSMTPServerPort->setText("70000"); },
         "local SMTP server port"},
        {"the same port twice", [](AccountsOptionsDialog& d) { d.GeneralTab()->tLocalPOP3ServerPort->setText("3025"); },
         "must differ"},
        {"new account without address", [](AccountsOptionsDialog& d) { d.AccountsTab()->bAddAccount->click(); },
         "no valid e-mail address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts_.clear();
        events_.clear();
        AccountsOptionsDialog& d = openDialog();
        c.edit(d);
        EXPECT_FALSE(d.Save());
        ASSERT_EQ(prompts_.size(), 1u);
        EXPECT_NE(prompts_[0].text.find(c.message), std::string::npos) << prompts_[0].text;
        EXPECT_EQ(d.result(), 0);
        EXPECT_TRUE(events_.empty());
        EXPECT_EQ(value("options", "AutoDeleteUnregisteredInterval"), "");
    }
}

// An enabled account that could never be collected is refused by OK, which names the
// account and the field, shows the account and puts the cursor in the field.
TEST_F(OptionsDialogFlowTest, AnEnabledAccountWithABlankServerUserOrPasswordIsRefused) {
    const std::string second = "second@example.com";
    // The second account is enabled, so OK checks that it can be collected; its password is set
    // scrambled, as the dialog stores it.
    writeAccount(second, true);
    CIniFile accounts(ProgramFiles::AccountsIniPath().string());
    accounts.Value(second, "POP3Password", MiscFuncs::ScrambleText("secret"));
    startProgram();
    struct Case {
        const char* key;
        const char* blank;
        QLineEdit* dialogs::OptionsAccountsTab::*field;
        const char* name;
    };
    const Case cases[] = {
        {"POP3Server", " ", &dialogs::OptionsAccountsTab::tPOP3Server, "POP3 server"},
        {"POP3UserName", "", &dialogs::OptionsAccountsTab::tPOP3UserName, "user name"},
        {"POP3Password", "", &dialogs::OptionsAccountsTab::tPOP3Password, "password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // All three fields are refilled first, so each case blanks only its own field; a single
        // space counts as blank for the server.
        accounts.Value(second, "POP3Password", MiscFuncs::ScrambleText("secret"));
        accounts.Value(second, "POP3Server", "pop.example.com");
        accounts.Value(second, "POP3UserName", "user");
        accounts.Value(second, c.key, c.blank);
        const std::string written = ReadFile(ProgramFiles::AccountsIniPath());
        prompts_.clear();
        events_.clear();
        AccountsOptionsDialog& d = openDialog();
        EXPECT_FALSE(d.Save());
        ASSERT_EQ(prompts_.size(), 1u);
        EXPECT_EQ(prompts_[0].text, "The account " + second + " checks for new messages, but its " + c.name +
                                        " is empty. Please enter its " + c.name +
                                        ", or uncheck \"Automaticaly check for new messages\".");
        // Index 1 in the tab strip is the accounts tab, and account row 1 is the second account.
        EXPECT_EQ(d.AccountsOptionsTabStrip()->currentIndex(), 1);
        EXPECT_EQ(d.AccountsTab()->Current(), 1) << "the account at fault is shown";
        // The member pointer picks the field of the case, which must hold the focus.
        EXPECT_EQ(d.focusWidget(), d.AccountsTab()->*c.field);
        EXPECT_EQ(d.result(), 0);
        EXPECT_TRUE(events_.empty()) << "the engines ran on";
        // The accounts file is unchanged: the check runs before anything is written.
        EXPECT_EQ(ReadFile(ProgramFiles::AccountsIniPath()), written);
    }
    // Not checking for new messages, it may stay half filled in.
    accounts.Value(second, "AccountEnabled", "0");
    prompts_.clear();
    EXPECT_TRUE(openDialog().Save()) << ::testing::PrintToString(promptTexts());
}

// A fresh installation's General tab: what the program always did is checked, and
// unchecking it is stored as "0".
TEST_F(OptionsDialogFlowTest, AFreshGeneralTabChecksWhatTheProgramAlwaysDid) {
    startProgram();
    AccountsOptionsDialog& d = openDialog(1);
    dialogs::OptionsGeneralTab& g = *d.GeneralTab();
    EXPECT_TRUE(g.cbAutomaticalyAprove->isChecked());
    EXPECT_TRUE(g.cbDeleteBounced->isChecked());
    EXPECT_TRUE(g.cbUseConfirmations->isChecked());
    EXPECT_FALSE(g.cbLimitNumberOfMessages->isChecked());
    // The message limit is off, so its count field and the auto-reject box are disabled with it.
    EXPECT_FALSE(g.tNMessages->isEnabled());
    EXPECT_FALSE(g.cbAutoRejectSendersExceedingLimit->isEnabled());
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_TRUE(SaveScreenshot(d, "options-general-tab.png"));

    g.cbAutomaticalyAprove->click();
    g.cbUseConfirmations->click();
    g.cbLimitNumberOfMessages->click();
    // Checking the limit enables the auto-reject box.
    EXPECT_TRUE(g.cbAutoRejectSendersExceedingLimit->isEnabled());
    ASSERT_TRUE(d.Save()) << ::testing::PrintToString(promptTexts());
    EXPECT_EQ(value("options", "AutoApproveRecepients"), "0");
    // Delete-bounced was not clicked, so it keeps its fresh "1".
    EXPECT_EQ(value("options", "AutoDeleteBounced"), "1");
    EXPECT_EQ(value("options", "UseConfirmations"), "0");
    EXPECT_EQ(value("options", "LimitMessagesFromUnknown"), "1");
}

// A status tip, however long, neither widens the dialog nor moves OK and Cancel.
TEST_F(OptionsDialogFlowTest, AStatusTipNeitherWidensTheDialogNorMovesItsButtons) {
    startProgram();
    AccountsOptionsDialog& d = openDialog(1);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    QApplication::processEvents();
    const QSize size = d.size();
    const QRect ok = d.OkButton()->geometry(), cancel = d.CancelButton()->geometry();
    QCheckBox* box = d.GeneralTab()->cbAutoSendRegRequests;
    // As resources.ini may give it: longer than the dialog is wide.
    const QString tip = box->statusTip() + " " + box->statusTip() + " " + box->statusTip();
    box->setStatusTip(tip);
    QEvent enter(QEvent::Enter);
    // Entering the box puts its status tip on the dialog's status bar.
    QApplication::sendEvent(box, &enter);
    // The tip's new size reaches the dialog through layout requests, posted one by one.
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    // Runs any layout pass still pending, so the sizes below are final.
    d.layout()->activate();
    const QList<QLabel*> panels = d.sbTips()->findChildren<QLabel*>();
    // The tip must be shown in full by one of the status bar's labels.
    EXPECT_TRUE(std::any_of(panels.begin(), panels.end(), [&](const QLabel* l) { return l->text() == tip; }));
    EXPECT_EQ(d.size(), size);
    EXPECT_EQ(d.OkButton()->geometry(), ok);
    EXPECT_EQ(d.CancelButton()->geometry(), cancel);
}

TEST_F(OptionsDialogFlowTest, AnAccountsFileThatCannotBeWrittenKeepsTheDialogOpenWithTheEnginesRunning) {
    startProgram();
    AccountsOptionsDialog& d = openDialog(2);
    QTest::keyClicks(d.AccountsTab()->tDisplayName, " Junior");
    // Made read-only after the edit and before the snapshot, so Save fails when it writes the
    // accounts.
    ASSERT_TRUE(makeFileReadOnly(ProgramFiles::AccountsIniPath()));
    const std::string before = ReadFile(ProgramFiles::AccountsIniPath());
    events_.clear();
    EXPECT_FALSE(d.Save());
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_NE(prompts_[0].text.find("Could not write"), std::string::npos) << prompts_[0].text;
    EXPECT_EQ(d.result(), 0);
    // The edits stay marked, so Cancel still asks before dropping them.
    EXPECT_TRUE(d.Modified());
    EXPECT_EQ(ReadFile(ProgramFiles::AccountsIniPath()), before);
    EXPECT_EQ(engineEvents().size(), 8u);  // stopped and started again all the same
}

// The cases show each spinner's limits by trying to step past them: days stop at 99 and 1, pop-up
// minutes at 60 and 0, a port at 65535.
TEST_F(OptionsDialogFlowTest, TheFiveSpinnersStepTheirFieldsWithinTheirLimitsAndOkStoresTheText) {
    startProgram();
    using dialogs::OptionsGeneralTab;
    struct Case {
        const char* spinner;
        QLineEdit* OptionsGeneralTab::*field;
        const char* key;
        const char* start;
        int steps;  // clicks of the up arrow (down when negative)
        const char* after;
    };
    const Case cases[] = {
        {"udDays", &OptionsGeneralTab::tDays, "AutoDeleteUnregisteredInterval", "98", 3, "99"},
        {"udDays", &OptionsGeneralTab::tDays, "AutoDeleteUnregisteredInterval", "2", -3, "1"},
        {"udNMessages", &OptionsGeneralTab::tNMessages, "MaxMessagesCountFromUnknown", "5", 2, "7"},
        {"udRegDialogShowInterval", &OptionsGeneralTab::tRegDialogShowInterval, "RegDialogShowInterval", "59", 4,
         "60"},
        {"udRegDialogShowInterval", &OptionsGeneralTab::tRegDialogShowInterval, "RegDialogShowInterval", "1", -2,
         "0"},
        {"udLocalSMTPServerPort", &OptionsGeneralTab::tLocalSMTPServerPort, "SMTPServerPort", "65534", 2, "65535"},
        {"udLocalPOP3ServerPort", &OptionsGeneralTab::tLocalPOP3ServerPort, "POP3ServerPort", "3110", -1, "3109"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.spinner) + " from " + c.start);
        setValue("options", c.key, c.start);
        // The days and message-count fields are enabled only when their switches are on, so both
        // are seeded on.
        setValue("options", "AutoDeleteUnregistered", "1");  // the fields the spinners step are on
        setValue("options", "LimitMessagesFromUnknown", "1");
        AccountsOptionsDialog& d = openDialog();
        auto* spinner = d.GeneralTab()->findChild<platform::UpDown*>(c.spinner);
        ASSERT_NE(spinner, nullptr);
        QLineEdit* field = d.GeneralTab()->*c.field;
        // The spinner is bound to the line edit it steps.
        EXPECT_EQ(spinner->Buddy(), field);
        // Each click steps the field's text once; the field is expected to change only within the
        // spinner's limits.
        for (int i = 0; i < std::abs(c.steps); ++i) (c.steps > 0 ? spinner->UpButton() : spinner->DownButton())->click();
        EXPECT_EQ(field->text().toStdString(), c.after);
        EXPECT_TRUE(d.Modified());
        ASSERT_TRUE(d.Save()) << ::testing::PrintToString(promptTexts());
        // OK stores the field's text as stepped.
        EXPECT_EQ(value("options", c.key), c.after);
    }
    // The spinner of a switched-off field is off with it.
    setValue("options", "AutoDeleteUnregistered", "0");
    AccountsOptionsDialog& d = openDialog();
    EXPECT_FALSE(d.GeneralTab()->cbAutoDeleteUnregistered->isChecked());
    // The days spinner is disabled while its switch is off and enabled when it is checked.
    EXPECT_FALSE(d.GeneralTab()->udDays->isEnabled());
    d.GeneralTab()->cbAutoDeleteUnregistered->click();
    EXPECT_TRUE(d.GeneralTab()->udDays->isEnabled());
    d.resize(720, 600);
    d.show();
    platform::PumpEvents();
    EXPECT_TRUE(SaveScreenshot(d, "options-general-spinners.png"));
    d.hide();
}

// Fourteen kinds of edit across the four tabs; each must set the modified flag. Cancel then asks
// once: Yes keeps the dialog open with result 0, No closes it as rejected.
TEST_F(OptionsDialogFlowTest, EveryEditMarksTheDialogModifiedAndCancelAsksBeforeDroppingIt) {
    startProgram();
    using D = AccountsOptionsDialog;
    struct Case {
        const char* name;
        std::function<void(D&)> edit;
    };
    const std::vector<Case> cases = {
        {"switch", [](D& d) { d.GeneralTab()->cbDeleteBounced->click(); }},
        {"pop-up minutes", [](D& d) { QTest::keyClicks(d.GeneralTab()->tRegDialogShowInterval, "7"); }},
        {"local port", [](D& d) { QTest::keyClicks(d.GeneralTab()->tLocalPOP3ServerPort, "1"); }},
        {"default ports", [](D& d) { d.GeneralTab()->bUseDefaultPorts->click(); }},
        {"slider", [](D& d) { d.GeneralTab()->TimeOutSlider->triggerAction(QSlider::SliderSingleStepSub); }},
        {"account server", [](D& d) { QTest::keyClicks(d.AccountsTab()->tPOP3Server, "x"); }},
        {"account name", [](D& d) { QTest::keyClicks(d.AccountsTab()->tDisplayName, "x"); }},
        {"check interval", [](D& d) { d.AccountsTab()->tPOP3CheckInterval->stepUp(); }},
        {"leave on server", [](D& d) { d.AccountsTab()->cbLeaveMessageOnServer->click(); }},
        {"SPA", [](D& d) { d.AccountsTab()->cbPOP3UseSPA->click(); }},
        {"new account", [](D& d) { d.AccountsTab()->bAddAccount->click(); }},
        {"alias", [](D& d) {
             d.AliasesTab()->tAliasEmailAddress->setText("*@example.org");
             d.AliasesTab()->AddButton->click();
         }},
        {"message text", [](D& d) { QTest::keyClicks(d.MessagesTab()->tMessageHeader, "Hello"); }},
        {"deletion notice", [](D& d) { d.MessagesTab()->cbAutoRejectNotification->click(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountsOptionsDialog& d = openDialog();
        ASSERT_FALSE(d.Modified());
        c.edit(d);
        EXPECT_TRUE(d.Modified());
        // Yes keeps the dialog open for OK; No drops the edits.
        prompts_.clear();
        answerer_ = [](const Prompt::Request&) { return Prompt::Answer::Yes; };
        d.reject();
        ASSERT_EQ(prompts_.size(), 1u);
        EXPECT_EQ(prompts_[0].text, "You have made changes to options! Do you want to save changes?");
        EXPECT_EQ(prompts_[0].caption, "E-mail accounts options");
        EXPECT_EQ(d.result(), 0);
        answerer_ = [](const Prompt::Request&) { return Prompt::Answer::No; };
        d.reject();
        EXPECT_EQ(d.result(), QDialog::Rejected);
        // Cleared so no later dialog is answered by this case's answerer.
        answerer_ = nullptr;
    }
    // Unmodified, Cancel closes without a question.
    prompts_.clear();
    // A fresh dialog with no edits is rejected without any prompt.
    openDialog().reject();
    EXPECT_TRUE(prompts_.empty());
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
}

TEST_F(OptionsDialogFlowTest, AnAccountKeepsItsEditsAcrossSelectionsAndAServerChangeMarksItUntested) {
    writeAccount("second@example.com");
    startProgram();
    AccountsOptionsDialog& d = openDialog(2);
    dialogs::OptionsAccountsTab& tab = *d.AccountsTab();
    EXPECT_EQ(d.AccountsOptionsTabStrip()->currentIndex(), 1);
    ASSERT_EQ(tab.lbPOP3Accounts->count(), 2);
    // Both written accounts are tested, so the tested label shows.
    EXPECT_TRUE(tab.lTested->isVisibleTo(&d));
    QTest::keyClicks(tab.tPOP3UserName, "-edited");
    // Editing the user name marks the account untested, which swaps the labels.
    EXPECT_FALSE(tab.lTested->isVisibleTo(&d));
    EXPECT_TRUE(tab.lNotTested->isVisibleTo(&d));
    tab.lbPOP3Accounts->setCurrentRow(1);
    // Row 1 shows its own unedited name and tested state; going back to row 0 shows the edit kept.
    EXPECT_EQ(tab.tPOP3UserName->text(), "user");
    EXPECT_TRUE(tab.lTested->isVisibleTo(&d));
    tab.lbPOP3Accounts->setCurrentRow(0);
    EXPECT_EQ(tab.tPOP3UserName->text(), "user-edited");
    EXPECT_FALSE(tab.lTested->isVisibleTo(&d));
    // The leave-on-server days: 0 when unchecked, 2 when checked again.
    tab.cbLeaveMessageOnServer->click();
    // The written account has leave-on-server off, so this click checks it and proposes 2 days.
    EXPECT_EQ(tab.tLeaveForDays->value(), 2);
    tab.cbLeaveMessageOnServer->click();
    EXPECT_EQ(tab.tLeaveForDays->value(), 0);
    ASSERT_TRUE(d.Save());
    CIniFile accounts(ProgramFiles::AccountsIniPath().string());
    EXPECT_EQ(accounts.Value("me@example.com", "POP3UserName"), "user-edited");
    // Only the edited account is stored untested; the other keeps its tested flag.
    EXPECT_EQ(accounts.Value("me@example.com", "AccountTested"), "0");
    EXPECT_EQ(accounts.Value("second@example.com", "AccountTested"), "1");
}

// The Security choice beside each port: SSL/TLS proposes 995 or 465 in place of the
// plain default and back, a port of the user's own stays, the account becomes
// untested, and OK stores the choice.
TEST_F(OptionsDialogFlowTest, TheSecurityChoiceProposesTheTlsPortAndIsSaved) {
    startProgram();
    AccountsOptionsDialog& d = openDialog(2);
    dialogs::OptionsAccountsTab& tab = *d.AccountsTab();
    // The three choices are None, STARTTLS and SSL/TLS, at indexes 0, 1 and 2.
    EXPECT_EQ(tab.cbPOP3Security->currentText(), "None");
    ASSERT_EQ(tab.cbPOP3Security->count(), 3);
    EXPECT_EQ(tab.cbSMTPSecurity->itemText(1), "STARTTLS");
    EXPECT_EQ(tab.cbSMTPSecurity->itemText(2), "SSL/TLS");
    tab.cbPOP3Security->setCurrentIndex(2);
    // Choosing SSL/TLS changes a port at its plain default to the TLS default, and back to the
    // plain one when None is chosen.
    EXPECT_EQ(tab.tPOP3ServerPort->text(), "995");
    EXPECT_TRUE(tab.lNotTested->isVisibleTo(&d));
    tab.cbPOP3Security->setCurrentIndex(0);
    EXPECT_EQ(tab.tPOP3ServerPort->text(), "110");
    tab.cbPOP3Security->setCurrentIndex(2);
    tab.cbSMTPSecurity->setCurrentIndex(2);
    EXPECT_EQ(tab.tSMTPServerPort->text(), "465");
    tab.cbSMTPSecurity->setCurrentIndex(1);
    // STARTTLS runs on the plain port, so SMTP goes back from 465 to 25.
    EXPECT_EQ(tab.tSMTPServerPort->text(), "25");
    tab.tSMTPServerPort->setText("587");
    // The emitted textEdited marks 587 as typed by the user, so the next security change leaves it
    // alone.
    emit tab.tSMTPServerPort->textEdited("587");
    tab.cbSMTPSecurity->setCurrentIndex(2);
    EXPECT_EQ(tab.tSMTPServerPort->text(), "587");
    tab.cbSMTPSecurity->setCurrentIndex(1);
    d.show();
    platform::PumpEvents();
    EXPECT_TRUE(testing_support::SaveScreenshot(d, "options-accounts-security.png"));
    d.hide();
    ASSERT_TRUE(d.Save());
    CIniFile accounts(ProgramFiles::AccountsIniPath().string());
    // The choice is stored as its index: 2 for SSL/TLS and 1 for STARTTLS.
    EXPECT_EQ(accounts.Value("me@example.com", "POP3Security"), "2");
    EXPECT_EQ(accounts.Value("me@example.com", "POP3ServerPort"), "995");
    EXPECT_EQ(accounts.Value("me@example.com", "SMTPSecurity"), "1");
    EXPECT_EQ(accounts.Value("me@example.com", "SMTPServerPort"), "587");
    // A security change marks the account untested.
    EXPECT_EQ(accounts.Value("me@example.com", "AccountTested"), "0");
}

TEST_F(OptionsDialogFlowTest, AccountsAreAddedRenamedSwappedAndDeletedThroughTheDialog) {
    writeAccount("second@example.com");
    writeAccount("third@example.com");
    // The third account gets a RegFileNo before it is deleted below.
    CIniFile(ProgramFiles::AccountsIniPath().string()).Value("third@example.com", "RegFileNo", "4");
    startProgram();
    AccountsOptionsDialog& d = openDialog(2);
    dialogs::OptionsAccountsTab& tab = *d.AccountsTab();
    const auto setAddress = [&](int row, const QString& address) {
        tab.lbPOP3Accounts->setCurrentRow(row);
        tab.tEMailAddress->setText(address);
        // CommitAddress applies the typed address to the selected account and returns false when
        // it is refused.
        ASSERT_TRUE(tab.CommitAddress());
    };
    // Swap the first two, delete the third (its undo files are missing: nothing is restored).
    setAddress(0, "second@example.com");
    // Swapping needs two commits; after the first, both rows briefly hold the same address.
    setAddress(1, "me@example.com");
    tab.lbPOP3Accounts->setCurrentRow(2);
    answerer_ = [](const Prompt::Request& r) {
        // Yes only for the delete question; any other box is answered OK.
        return r.text == "Are you sure you want to delete account?" ? Prompt::Answer::Yes : Prompt::Answer::OK;
    };
    tab.bDeleteAccount->click();
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(prompts_[0].caption, "Account deletion");
    // The delete question's default button is the second one.
    EXPECT_EQ(prompts_[0].defaultButton, 2);
    // Deletion is written to the accounts file at once, before OK.
    EXPECT_FALSE(CIniFile(ProgramFiles::AccountsIniPath().string()).SectionExists("third@example.com"));
    // Add one, with an address that is not valid first.
    tab.bAddAccount->click();
    tab.tEMailAddress->setText("not an address");
    EXPECT_FALSE(tab.CommitAddress());
    EXPECT_EQ(prompts_.back().text, "Entered e-mail address is not valid");
    // A refused address puts back the placeholder of the new account.
    EXPECT_EQ(tab.tEMailAddress->text(), "<New account>");
    // After the deletion the new account is at row 2; its address is kept with its capitals.
    setAddress(2, "Added@Example.com");
    ASSERT_TRUE(d.Save()) << ::testing::PrintToString(promptTexts());
    const std::string file = ReadFile(ProgramFiles::AccountsIniPath());
    // The whole accounts file after the edits is compared with the stored golden file.
    EXPECT_EQ(file, golden("accounts-after-edits.ini", file));
    // The deleted account's folder stays; the new account can collect at once.
    EXPECT_TRUE(std::filesystem::exists(dir() / "accounts" / "third@example.com"));
    // The new account's InBox is made on OK, so it can collect without a restart.
    EXPECT_TRUE(std::filesystem::is_directory(dir() / "accounts" / "Added@Example.com" / "MailDir" / "InBox"));
}

TEST_F(OptionsDialogFlowTest, AfterARenameTheMessageStoreListsTheMovedFiles) {
    WriteFile(dir() / "accounts" / "me@example.com" / "MailDir" / "InBox" / "friend@there.test 1.eml",
              "From: friend@there.test\r\nSubject: hi\r\n\r\nbody\r\n");
    startProgram();
    // The message in the InBox is in the store before the rename.
    ASSERT_EQ(program_->Messages()->Count(), 1u);
    AccountsOptionsDialog& d = openDialog(2);
    d.AccountsTab()->tEMailAddress->setText("renamed@example.com");
    ASSERT_TRUE(d.Save()) << ::testing::PrintToString(promptTexts());
    ASSERT_EQ(program_->Messages()->Count(), 1u);
    const std::string key(program_->Messages()->MessageIndex().begin()->Key());
    // After OK, the message's key begins with the new address and a backslash, and the file was
    // moved into the new account's folder.
    EXPECT_EQ(key.rfind("renamed@example.com\\", 0), 0u) << key;
    EXPECT_TRUE(std::filesystem::exists(dir() / "accounts" / "renamed@example.com" / "MailDir" / "InBox" /
                                        "friend@there.test 1.eml"));
}

TEST_F(OptionsDialogFlowTest, TheSetupWizardButtonRunsTheWizardThenClosesWithoutSaving) {
    startProgram();
    // With no wizard in the services the button is disabled.
    EXPECT_FALSE(openDialog(2).AccountsTab()->bRunSetupWizard->isEnabled());  // no wizard attached
    QWidget* owner = nullptr;
    // Records the widget the wizard is given as its owner.
    wizard_ = [&owner](QWidget* w) { owner = w; };
    AccountsOptionsDialog& d = openDialog(2);
    d.GeneralTab()->cbDeleteBounced->click();
    d.AccountsTab()->bRunSetupWizard->click();
    EXPECT_EQ(owner, &d);
    // The dialog closes as rejected without asking, though an edit was made.
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_TRUE(prompts_.empty());
    // The options file still lacks the key, so the edit was not saved.
    EXPECT_EQ(value("options", "AutoDeleteBounced"), "");
}

TEST_F(OptionsDialogFlowTest, DeletingAnAccountRenamedButNotSavedRemovesTheSectionItWasLoadedFrom) {
    writeAccount("second@example.com");
    startProgram();
    AccountsOptionsDialog& d = openDialog(2);
    dialogs::OptionsAccountsTab& tab = *d.AccountsTab();
    tab.lbPOP3Accounts->setCurrentRow(1);
    // Committed but not saved, so the file still holds the account's section under its loaded
    // address.
    tab.tEMailAddress->setText("me@example.com");  // the other account's address, not saved
    ASSERT_TRUE(tab.CommitAddress());
    answerer_ = [](const Prompt::Request&) { return Prompt::Answer::Yes; };
    tab.bDeleteAccount->click();
    const CIniFile accounts(ProgramFiles::AccountsIniPath().string());
    // Deletion removes the section the account was loaded from, not the one named by its edited
    // address, and the other account's section stays.
    EXPECT_FALSE(accounts.SectionExists("second@example.com"));
    EXPECT_TRUE(accounts.SectionExists("me@example.com"));
    EXPECT_EQ(tab.lbPOP3Accounts->count(), 1);
    // With one account left, deletion is disabled again.
    EXPECT_FALSE(tab.bDeleteAccount->isEnabled());
}

TEST_F(OptionsDialogFlowTest, DeletingTheOnlyAccountIsRefused) {
    startProgram();
    AccountsOptionsDialog& d = openDialog(2);
    EXPECT_FALSE(d.AccountsTab()->bDeleteAccount->isEnabled());
    // Enabled by hand so the click reaches the dialog's own check for the last account.
    d.AccountsTab()->bDeleteAccount->setEnabled(true);  // as if it were
    d.AccountsTab()->bDeleteAccount->click();
    ASSERT_FALSE(prompts_.empty());
    EXPECT_EQ(prompts_.back().text, "You can not delete the only account configured in Glimmerpost!");
    EXPECT_TRUE(CIniFile(ProgramFiles::AccountsIniPath().string()).SectionExists("me@example.com"));
}

TEST_F(OptionsDialogFlowTest, ThePreviewShowsTheTextsAsTypedAndSavesNothing) {
    // A saved confirmation text, scrambled as the options file holds it.
    setValue("options", "msg_Conf_Text1", MiscFuncs::ScrambleText("saved confirmation"));
    startProgram();
    AccountsOptionsDialog& d = openDialog(4);
    dialogs::OptionsMessagesTab& m = *d.MessagesTab();
    for (auto* field : {m.tMessageHeader, m.tMessageMiddle, m.tMessageFooter}) field->clear();
    QTest::keyClicks(m.tMessageHeader, "Hello,");
    QTest::keyClicks(m.tMessageMiddle, "Thanks.");
    QTest::keyClicks(m.tMessageFooter, "Me");
    // The deletion-notice switch is toggled before the preview, so the request preview is built
    // with it changed.
    m.cbAutoRejectNotification->click();
    m.bPreview->click();
    ASSERT_EQ(opened_.size(), 1u);
    // The preview is written as an .eml file in the program folder and handed to openFile.
    EXPECT_EQ(opened_[0], dir() / "msgpreview.eml");
    const std::string request = ReadFile(opened_[0]);
    EXPECT_EQ(request, golden("msgpreview-request.eml", request));

    m.cMessageSelect->setCurrentIndex(1);
    // Index 1 shows the confirmation, with its saved text unscrambled.
    EXPECT_EQ(m.tMessageHeader->toPlainText(), "saved confirmation");
    m.tMessageHeader->selectAll();
    QTest::keyClicks(m.tMessageHeader, "Welcome!");
    m.bPreview->click();
    const std::string confirmation = ReadFile(dir() / "msgpreview.eml");
    EXPECT_EQ(confirmation, golden("msgpreview-confirmation.eml", confirmation));
    EXPECT_NE(confirmation.find("Welcome!"), std::string::npos);
    // Back to the request: its three texts are as typed.
    m.cMessageSelect->setCurrentIndex(0);
    EXPECT_EQ(m.tMessageHeader->toPlainText(), "Hello,");
    EXPECT_EQ(m.tMessageFooter->toPlainText(), "Me");
    // The previews stored nothing: the request text is still absent from the options file.
    EXPECT_EQ(value("options", "msg_RegRequest_Text1"), "");
    EXPECT_TRUE(prompts_.empty());

    struct Case {
        dialogs::OpenFileResult result;
        const char* message;
    };
    // The two failing results of openFile, each answered with an exclamation box of its own text.
    for (const Case& c : {Case{dialogs::OpenFileResult::NoHandler, "Could not find e-mail client"},
                          Case{dialogs::OpenFileResult::Failed, "Message could not be open by e-mail client"}}) {
        openResult_ = c.result;
        m.bPreview->click();
        ASSERT_FALSE(prompts_.empty());
        EXPECT_EQ(prompts_.back().text, c.message);
        EXPECT_EQ(prompts_.back().kind, Prompt::Kind::Exclamation);
    }
}

// The approval page's address on the Messages tab: a fresh installation shows where
// the links point; OK takes a web address and saves it with the other options, and
// refuses a blank or anything else with a box, the field shown and the dialog open.
// The preview and the program's requests link to it.
TEST_F(OptionsDialogFlowTest, TheApprovalPageAddressIsCheckedAndSavedWithTheOptions) {
    startProgram();
    {
        // A scope of its own, so m does not outlive the dialog that the loop below replaces.
        dialogs::OptionsMessagesTab& m = *openDialog(4).MessagesTab();
        EXPECT_EQ(m.tApprovalServiceAddress->text(), "http://www.glimmerpost.example");
        EXPECT_EQ(m.lApprovalServiceAddress->text(), "Approval web page address");
    }
    struct Case {
        const char* typed;
        const char* stored;  // nullptr: refused
    };
    // Cases in order: a secure address accepted as typed with its trailing slash, a blank and an
    // address without a scheme refused, and one with surrounding spaces stored trimmed.
    const Case cases[] = {
        {"https://approve.example.org/", "https://approve.example.org/"},
        {"", nullptr},
        {"approve.example.org", nullptr},
        {" http://127.0.0.1:8025 ", "http://127.0.0.1:8025"},
    };
    // The value stored so far; a refused case leaves the previous one on disk.
    std::string stored = "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        prompts_.clear();
        events_.clear();
        // Opened on the General tab, so a refusal must switch to the Messages tab itself.
        AccountsOptionsDialog& d = openDialog(1);
        dialogs::OptionsMessagesTab& m = *d.MessagesTab();
        m.tApprovalServiceAddress->selectAll();
        // Backspace after selecting all clears the field by keyboard, so the edit is seen as
        // typed.
        QTest::keyClick(m.tApprovalServiceAddress, Qt::Key_Backspace);
        QTest::keyClicks(m.tApprovalServiceAddress, c.typed);
        EXPECT_TRUE(d.Modified());
        const bool saved = d.Save();
        EXPECT_EQ(saved, c.stored != nullptr);
        if (c.stored) stored = c.stored;
        EXPECT_EQ(value("options", "ApprovalServiceAddress"), stored);
        if (saved) {
            EXPECT_TRUE(prompts_.empty()) << ::testing::PrintToString(promptTexts());
            continue;
        }
        ASSERT_EQ(prompts_.size(), 1u);
        EXPECT_EQ(prompts_[0].text,
                  "Please enter the web address of your approval page, beginning with http:// or https:// and its "
                  "host (for example https://approve.example.org).");
        EXPECT_EQ(prompts_[0].kind, Prompt::Kind::Exclamation);
        EXPECT_EQ(d.result(), 0);
        // Index 3 in the tab strip is the Messages tab.
        EXPECT_EQ(d.AccountsOptionsTabStrip()->currentIndex(), 3) << "the Messages tab is shown";
        EXPECT_EQ(d.focusWidget(), m.tApprovalServiceAddress);
        EXPECT_TRUE(events_.empty()) << "the engines ran on";
    }
    EXPECT_EQ(openDialog(4).MessagesTab()->tApprovalServiceAddress->text(), "http://127.0.0.1:8025");
    // The program's approval links begin with the saved address followed by the request path.
    EXPECT_EQ(OwnMails::ApprovalLink("ann@example.test", "me@example.com").rfind("http://127.0.0.1:8025/r.asp?d=", 0),
              0u);

    // The preview links to the address as typed, saved or not.
    AccountsOptionsDialog& d = openDialog(4);
    dialogs::OptionsMessagesTab& m = *d.MessagesTab();
    m.tApprovalServiceAddress->selectAll();
    QTest::keyClicks(m.tApprovalServiceAddress, "https://approve.example.org/glimmerpost");
    m.bPreview->click();
    ASSERT_EQ(opened_.size(), 1u);
    const std::string preview = ReadFile(opened_[0]);
    // The preview uses the address as typed, not the one saved.
    EXPECT_NE(preview.find("\r\nhttps://approve.example.org/glimmerpost/r.asp?d="), std::string::npos) << preview;
    EXPECT_NE(preview.find("<img src = \"https://approve.example.org/glimmerpost/files/regbtn.gif\""),
              std::string::npos);
    // The preview stored nothing: the saved address is the last one OK accepted.
    EXPECT_EQ(value("options", "ApprovalServiceAddress"), "http://127.0.0.1:8025");
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_TRUE(SaveScreenshot(d, "options-messages-approval.png"));
}

TEST_F(OptionsDialogFlowTest, AliasesAreCheckedAndTheListIsRewrittenAtOk) {
    CIniFile(ProgramFiles::AliasesIniPath().string()).Value("Aliases", "old@example.com", "1");
    startProgram();
    AccountsOptionsDialog& d = openDialog(3);
    dialogs::OptionsAliasesTab& a = *d.AliasesTab();
    ASSERT_EQ(a.lbAliases->count(), 1);
    struct Case {
        const char* text;
        bool accepted;
    };
    for (const Case& c : {Case{"*@example.org", true}, Case{"*", false}, Case{"friend@example.net", true},
                          Case{"not an address", false}}) {
        prompts_.clear();
        a.tAliasEmailAddress->setText(c.text);
        a.AddButton->click();
        EXPECT_EQ(prompts_.empty(), c.accepted) << c.text;
        if (!c.accepted) {
            EXPECT_EQ(prompts_[0].text, "Entered e-mail address is invalid");
        }
    }
    // Row 0 is the alias read from the file, removed after a Yes.
    a.lbAliases->setCurrentRow(0);
    answerer_ = [](const Prompt::Request&) { return Prompt::Answer::Yes; };
    a.DeleteButton->click();
    ASSERT_TRUE(d.Save());
    // OK rewrites the aliases file with the list as it now stands, in order.
    EXPECT_EQ(Aliases::ReadAliases(CIniFile(ProgramFiles::AliasesIniPath().string())),
              (std::vector<std::string>{"*@example.org", "friend@example.net"}));
}

}  // namespace
