// The account test inside the options dialog, against real servers: every way out is
// closed while it runs, and an account added, tested and saved in the dialog is
// collected by the running program. Also the screenshots of the dialogs.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSslError>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include "OptionsDialogSupport.h"
#include "core/model/CMessages.h"
#include "core/program/MailAccount.h"
#include "dialogs/AuthSettingsDialog.h"
#include "dialogs/OptionsAccountsTab.h"
#include "dialogs/OptionsAliasesTab.h"
#include "dialogs/OptionsGeneralTab.h"
#include "dialogs/OptionsMessagesTab.h"
#include "engines/POP3ServerForm.h"
#include "engines/SMTPProxyForm.h"
#include "protocol/SmtpClientSession.h"
#include "support/Peers.h"
#include "support/Screenshot.h"
#include "support/TlsCertificates.h"

namespace {

using namespace testing_support;
using dialogs::AccountsOptionsDialog;

// Selecting all first makes the typed keys replace the current text instead of adding to it, and
// keyClicks sends real key events as a user's typing would.
void typeInto(QLineEdit* field, const QString& text) {
    field->selectAll();
    QTest::keyClicks(field, text);
}

class OptionsAccountTestFlowTest : public OptionsDialogTest {
protected:
    void SetUp() override {
        OptionsDialogTest::SetUp();
        // One account exists in the accounts file before the program starts; some tests add a
        // second.
        writeAccount("me@example.com");
        setValue("options", "POP3ServerPort", std::to_string(pop3Port.port()));
        setValue("options", "SMTPServerPort", std::to_string(smtpPort.port()));
    }
    void TearDown() override {
        // One test sets the closing flag inside the dialog; clearing it here keeps it from
        // reaching later tests.
        Prompt::SetClosing(false);
        OptionsDialogTest::TearDown();
    }
    // The engines' ports, held for them until the test ends.
    const ReservedPort pop3Port, smtpPort;
    // Fills the selected account's page as a user types it.
    void fillAccount(dialogs::OptionsAccountsTab& tab, const QString& address, quint16 pop3, quint16 smtp) {
        typeInto(tab.tEMailAddress, address);
        // An ASSERT here returns only from this helper; the calling test goes on, already marked
        // failed.
        ASSERT_TRUE(tab.CommitAddress());
        typeInto(tab.tPOP3Server, "127.0.0.1");
        typeInto(tab.tPOP3ServerPort, QString::number(pop3));
        typeInto(tab.tPOP3UserName, "alice");
        typeInto(tab.tPOP3Password, "secret");
        typeInto(tab.tSMTPServer, "127.0.0.1");
        typeInto(tab.tSMTPServerPort, QString::number(smtp));
    }
};

TEST_F(OptionsAccountTestFlowTest, WhileATestRunsEveryWayOutIsClosedUntilTheProgramEnds) {
    GLP_REQUIRE_PEERS(PeerProgram::Python);
    // One scripted peer stands in for both servers and is never expected to finish the test, so
    // the test is still running when the single shot below fires.
    ScriptedPeer stalling("stall\n");
    ASSERT_TRUE(stalling.start()) << stalling.error().toStdString();
    startProgram();
    AccountsOptionsDialog& d = openDialog(2);
    dialogs::OptionsAccountsTab& tab = *d.AccountsTab();
    fillAccount(tab, "me@example.com", stalling.port(), stalling.port());
    d.show();
    bool checked = false;
    // The click below stays inside its own event loop while the account test runs, so this single
    // shot fires during the test and must end it for the click to return.
    QTimer::singleShot(0, &d, [&] {
        checked = true;
        EXPECT_TRUE(tab.Testing());
        EXPECT_TRUE(tab.TestingFrame->isVisibleTo(&d));
        for (QWidget* w : std::initializer_list<QWidget*>{d.OkButton(), d.CancelButton(), d.AccountsOptionsTabStrip()->tabBar(),
                                                          tab.lbPOP3Accounts, tab.bTestAccount, tab.bAddAccount})
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        d.reject();
        // With a test running, close returns false, the result stays 0 and Save refuses.
        EXPECT_FALSE(d.close());
        EXPECT_EQ(d.result(), 0);
        EXPECT_FALSE(d.Save());
        // The program's end closes it, abandoning the test.
        Prompt::SetClosing(true);
        EXPECT_TRUE(d.close());
    });
    const qint64 began = platform::MonotonicMs();
    tab.bTestAccount->click();
    // The bound shows the click returned soon after the abandon, not after a long wait on the
    // stalled peer.
    EXPECT_LT(platform::MonotonicMs() - began, 10000);
    EXPECT_TRUE(checked);
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_FALSE(tab.Testing());
    EXPECT_TRUE(prompts_.empty());  // no failure box for an abandoned test
}

// The dialog is destroyed while its test runs; the click must return without using it, and the
// QPointer turns null because the button went with the dialog.
TEST_F(OptionsAccountTestFlowTest, TheDialogGoneDuringATestIsNotTouchedAgain) {
    GLP_REQUIRE_PEERS(PeerProgram::Python);
    ScriptedPeer stalling("stall\n");
    ASSERT_TRUE(stalling.start()) << stalling.error().toStdString();
    startProgram();
    openDialog(2);
    fillAccount(*dialog_->AccountsTab(), "me@example.com", stalling.port(), stalling.port());
    QPointer<QPushButton> test = dialog_->AccountsTab()->bTestAccount;
    // Reset from the event loop the click runs, while the test is in progress.
    QTimer::singleShot(0, [this] { dialog_.reset(); });
    test->click();
    EXPECT_TRUE(test.isNull());
}

TEST_F(OptionsAccountTestFlowTest, AMissingFieldStopsTheTestAndAFailedTestShowsTheClientsText) {
    GLP_REQUIRE_PEERS(PeerProgram::Dovecot, PeerProgram::Aiosmtpd);
    DovecotPeer pop(QList<QPair<QString, QString>>{{"alice", "secret"}});
    ASSERT_TRUE(pop.start()) << pop.error().toStdString();
    startProgram();
    AccountsOptionsDialog& d = openDialog(2);
    dialogs::OptionsAccountsTab& tab = *d.AccountsTab();
    tab.bAddAccount->click();
    // Nothing accepts on this port, so the test passes POP3 and then fails at connecting to SMTP.
    const RefusingPort nobody;
    fillAccount(tab, "alice@example.test", pop.port(), nobody);
    // Backspace over the selection empties the user name the way a user would.
    tab.tPOP3UserName->selectAll();
    QTest::keyClick(tab.tPOP3UserName, Qt::Key_Backspace);
    tab.bTestAccount->click();
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(prompts_[0].text, "POP3 username not specified!");
    EXPECT_EQ(prompts_[0].kind, Prompt::Kind::Critical);
    typeInto(tab.tPOP3UserName, "alice");
    tab.bTestAccount->click();
    ASSERT_EQ(prompts_.size(), 2u);
    // Both lines are empty because no SMTP connection was made.
    EXPECT_EQ(prompts_[1].text,
              "Unable to connect to SMTP server\r\n\r\nClient sent: \r\nServer replied: \r\n\r\nAccount test failed!!");
    EXPECT_EQ(prompts_[1].caption, "E-mail accounts options");
    // A failed test leaves the account marked not tested and OK enabled again.
    EXPECT_TRUE(tab.lNotTested->isVisibleTo(&d));
    EXPECT_TRUE(d.OkButton()->isEnabled());
}

// After a failed upgrade to TLS the box ends with the reason, not with the server's
// yes to STARTTLS; a certificate no trusted authority signed adds how to trust one; a
// refused STARTTLS names the server's answer as any refusal does. No credential went.
TEST_F(OptionsAccountTestFlowTest, AFailedTlsUpgradeEndsTheBoxWithItsReason) {
    GLP_REQUIRE_PEERS(PeerProgram::Dovecot, PeerProgram::Aiosmtpd, PeerProgram::Openssl);
    TestCertificates certificates;
    ASSERT_TRUE(certificates.makeTrusted()) << certificates.error().toStdString();
    DovecotPeer pop(QList<QPair<QString, QString>>{{"alice", "secret"}});
    ASSERT_TRUE(pop.start()) << pop.error().toStdString();
    // AUTH with the POP3 login, as soon as the connection is secure.
    CIniFile accounts(ProgramFiles::AccountsIniPath().string());
    // Written to the accounts file before start, so the program reads them with the account.
    accounts.Value("me@example.com", "SMTPRequiresAuth", "1");
    accounts.Value("me@example.com", "SMTPAuthType", "2");
    startProgram();
    // Each case appends Qt's own error string, so the expected text follows the platform's
    // wording.
    const std::string refused = "Unable to connect to SMTP server securely: the certificate of 127.0.0.1 was refused: ";
    const std::string failed = "\r\nAccount test failed!!";
    struct Case {
        const char* name;
        SmtpPeerOptions smtp;
        std::string box;
    };
    // Only the untrusted certificate adds the trust hint; the wrong name ends straight after its
    // error; the refused STARTTLS reports the command and the peer's 454 reply.
    const Case cases[] = {
        {"untrusted certificate", {.tls = certificates.untrusted(), .starttls = true, .auth = true},
         refused + QSslError(QSslError::SelfSignedCertificate).errorString().toStdString() + "\r\n" +
             std::string(protocol::SmtpClientSession::kTrustHint) + "\r\n" + failed},
        {"wrong server name", {.tls = certificates.wrongName(), .starttls = true, .auth = true},
         refused + QSslError(QSslError::HostNameMismatch).errorString().toStdString() + "\r\n" + failed},
        {"STARTTLS refused", {.auth = true, .refuseStarttls = true},
         "SMTP server refused STARTTLS\r\n\r\nClient sent: STARTTLS\r\nServer replied: 454 TLS not available\r\n" +
             failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpPeer smtp(c.smtp);
        ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
        AccountsOptionsDialog& d = openDialog(2);
        dialogs::OptionsAccountsTab& tab = *d.AccountsTab();
        tab.cbSMTPSecurity->setCurrentIndex(1);  // STARTTLS
        fillAccount(tab, "me@example.com", pop.port(), smtp.port());
        prompts_.clear();
        tab.bTestAccount->click();
        ASSERT_EQ(prompts_.size(), 1u);
        EXPECT_EQ(prompts_[0].text, c.box);
        EXPECT_EQ(prompts_[0].kind, Prompt::Kind::Critical);
        EXPECT_EQ(prompts_[0].caption, "E-mail accounts options");
        EXPECT_TRUE(tab.lNotTested->isVisibleTo(&d));
        // Neither an AUTH attempt nor a mail transaction reached the peer in any case.
        EXPECT_TRUE(smtp.authAttempts().isEmpty());
        EXPECT_TRUE(smtp.transactions().isEmpty());
    }
}

TEST_F(OptionsAccountTestFlowTest, AnAccountAddedTestedAndSavedIsCollectedByTheRunningProgram) {
    GLP_REQUIRE_PEERS(PeerProgram::Dovecot, PeerProgram::Aiosmtpd);
    DovecotPeer pop(QList<QPair<QString, QString>>{{"alice", "secret"}});
    ASSERT_TRUE(pop.start()) << pop.error().toStdString();
    // The peer requires AUTH as alice with secret, so the test passes only if the POP3 login is
    // used for SMTP.
    SmtpPeer smtp({.auth = true, .user = "alice", .password = "secret", .requireAuth = true});
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    // One message waits for alice on the POP3 server; it must be gone after the program collects
    // it.
    ASSERT_FALSE(pop.deliver("alice", "From: Friend <friend@there.test>\r\nTo: alice@example.test\r\n"
                                      "Subject: hello\r\n\r\nHi Alice.\r\n")
                     .isEmpty());
    startProgram(true);
    AccountsOptionsDialog& d = openDialog(2);
    dialogs::OptionsAccountsTab& tab = *d.AccountsTab();
    tab.bAddAccount->click();
    fillAccount(tab, "alice@example.test", pop.port(), smtp.port());
    tab.cbAccountEnabled->click();
    tab.cbSMTPServerRequiresAuthentication->click();
    // Authentication with the POP3 login, chosen in the authentication dialog.
    dialogs::AuthSettingsDialog authDialog;
    // SetLoaded makes this local dialog the one the authentication button opens; the single shot
    // then chooses the POP3 login and presses OK inside its modal loop.
    dialogs::AuthSettingsDialog::SetLoaded(&authDialog);
    dialogs::AuthSettingsDialog* auth = &authDialog;
    QTimer::singleShot(0, auth, [auth] {
        auth->oUsePOP3Setting()->click();
        auth->OKButton()->click();
    });
    tab.bSMTPAuthConfig->click();
    tab.bTestAccount->click();
    ASSERT_TRUE(prompts_.empty()) << ::testing::PrintToString(promptTexts());
    EXPECT_TRUE(tab.lTested->isVisibleTo(&d));
    // The account test produced one SMTP transaction, authenticated as the POP3 user.
    ASSERT_TRUE(smtp.waitForTransactions(1));
    EXPECT_EQ(smtp.transactions()[0].authUser, "alice");
    ASSERT_TRUE(d.Save()) << ::testing::PrintToString(promptTexts());

    CIniFile accounts(ProgramFiles::AccountsIniPath().string());
    EXPECT_EQ(accounts.Value("alice@example.test", "AccountTested"), "1");
    EXPECT_EQ(accounts.Value("alice@example.test", "SMTPAuthType"), "2");
    // The reloaded collector fetches the new account's mail from dovecot.
    ASSERT_TRUE(platform::WaitUntil(
        [&] {
            const auto left = pop.leftOnServer("alice");
            return left && left->isEmpty() && program_->Messages() && program_->Messages()->Count() == 1;
        },
        15000))
        << programLog();
}

TEST_F(OptionsAccountTestFlowTest, APassedTestMarksTheAccountTestedAndSelectsTheNextOne) {
    GLP_REQUIRE_PEERS(PeerProgram::Dovecot, PeerProgram::Aiosmtpd);
    DovecotPeer pop(QList<QPair<QString, QString>>{{"alice", "secret"}});
    ASSERT_TRUE(pop.start()) << pop.error().toStdString();
    SmtpPeer smtp;
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    writeAccount("second@example.com");
    startProgram();
    AccountsOptionsDialog& d = openDialog(2);
    dialogs::OptionsAccountsTab& tab = *d.AccountsTab();
    fillAccount(tab, "me@example.com", pop.port(), smtp.port());
    EXPECT_TRUE(tab.lNotTested->isVisibleTo(&d));
    tab.bTestAccount->click();
    ASSERT_TRUE(prompts_.empty()) << ::testing::PrintToString(promptTexts());
    // After a passed test the selection moves from the first account (0) to the second (1).
    EXPECT_EQ(tab.Current(), 1);
    EXPECT_EQ(tab.Records()[0].AccountTested, 1);
    ASSERT_TRUE(d.Save());
    EXPECT_EQ(CIniFile(ProgramFiles::AccountsIniPath().string()).Value("me@example.com", "AccountTested"), "1");
}

// Saving new local ports starts the engines again, and they must listen on the saved numbers.
TEST_F(OptionsAccountTestFlowTest, TheEnginesStartedAgainListenOnTheLocalPortsJustSaved) {
    startProgram(true);
    AccountsOptionsDialog& d = openDialog(1);
    const ReservedPort pop3, smtp;
    typeInto(d.GeneralTab()->tLocalPOP3ServerPort, QString::number(pop3.port()));
    typeInto(d.GeneralTab()->tLocalSMTPServerPort, QString::number(smtp.port()));
    ASSERT_TRUE(d.Save()) << ::testing::PrintToString(promptTexts());
    ASSERT_NE(engines_->Pop3Server(), nullptr);
    ASSERT_NE(engines_->Proxy(), nullptr);
    EXPECT_EQ(engines_->Pop3Server()->Port(), pop3.port());
    EXPECT_EQ(engines_->Proxy()->listenPort(), smtp.port());
    EXPECT_TRUE(engines_->Pop3Server()->Listening());
}

TEST_F(OptionsAccountTestFlowTest, Screenshots) {
    writeAccount("work@example.org");
    CIniFile(ProgramFiles::AliasesIniPath().string()).Value("Aliases", "*@example.net", "1");
    CIniFile(ProgramFiles::AliasesIniPath().string()).Value("Aliases", "old.address@example.com", "1");
    startProgram();
    AccountsOptionsDialog& d = openDialog(1);
    d.AccountsTab()->tPOP3UserName->setText("me");
    d.AccountsTab()->tPOP3Password->setText("secret");
    d.MessagesTab()->tMessageHeader->setPlainText("Hello, I get a lot of spam, so I only accept mail from people I know.");
    d.MessagesTab()->tMessageMiddle->setPlainText("Thank you!");
    d.MessagesTab()->tMessageFooter->setPlainText("John Smith, john@example.com");
    d.show();
    // The same screenshot function serves the four tabs and the authentication dialog.
    const auto save = testing_support::SaveScreenshot;
    const char* names[] = {"options-general.png", "options-accounts.png", "options-aliases.png", "options-messages.png"};
    for (int tab = 0; tab < 4; ++tab) {
        d.AccountsOptionsTabStrip()->setCurrentIndex(tab);
        platform::PumpEvents();
        EXPECT_TRUE(save(d, names[tab]));
    }
    dialogs::AuthSettingsDialog authDialog;
    dialogs::AuthSettingsDialog* auth = &authDialog;
    // The single shot runs inside Edit's modal loop: it draws the dialog, saves it and cancels,
    // which lets Edit return.
    QTimer::singleShot(0, auth, [auth, &save] {
        platform::PumpEvents();
        EXPECT_TRUE(save(*auth, "auth-settings.png"));
        auth->CancelButton()->click();
    });
    auth->Edit(0, "john", "secret", &d);
    // The options dialog was shown only for the screenshots.
    d.hide();
}

}  // namespace
