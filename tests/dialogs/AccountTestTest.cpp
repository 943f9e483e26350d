// The account test against real servers on loopback: dovecot for POP3, aiosmtpd for SMTP.
#include "dialogs/AccountTest.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <memory>

#include "core/TempFolder.h"
#include "platform/EventWait.h"
#include "support/Peers.h"
#include "support/TlsCertificates.h"

namespace {

using namespace testing_support;

MailAccount accountFor(quint16 pop3Port, quint16 smtpPort) {
    MailAccount a = Accounts::NewAccount(0);
    a.EMailAddress = "alice@example.test";
    a.POP3Server = "127.0.0.1";
    a.POP3ServerPort = std::to_string(pop3Port);
    a.POP3UserName = "alice";
    a.POP3Password = "pop-secret";
    a.SMTPServer = "127.0.0.1";
    a.SMTPServerPort = std::to_string(smtpPort);
    return a;
}

class AccountTestTest : public TempFolderTest {};

TEST_F(AccountTestTest, TheFirstBlankFieldStopsTheTestWithItsMessage) {
    MailAccount full = accountFor(110, 25);
    struct Case {
        std::string MailAccount::*field;
        dialogs::AccountField which;
        const char* message;
    };
    const Case cases[] = {
        {&MailAccount::EMailAddress, dialogs::AccountField::Address, "E-mail address not specified!"},
        {&MailAccount::POP3UserName, dialogs::AccountField::POP3UserName, "POP3 username not specified!"},
        {&MailAccount::POP3Password, dialogs::AccountField::POP3Password,
         "You must enter your email password.  It was given to you at the time you setup your email!"},
        {&MailAccount::POP3Server, dialogs::AccountField::POP3Server, "POP3 server not specified!"},
        {&MailAccount::POP3ServerPort, dialogs::AccountField::POP3ServerPort, "POP3 server port not specified!"},
        {&MailAccount::SMTPServer, dialogs::AccountField::SMTPServer, "SMTP server not specified!"},
        {&MailAccount::SMTPServerPort, dialogs::AccountField::SMTPServerPort, "SMTP server port not specified!"},
    };
    EXPECT_FALSE(dialogs::FirstMissingField(full).has_value());
    MailAccount a = full;
    // Blanking the fields from the last one backwards: each time the new one is first.
    for (auto it = std::rbegin(cases); it != std::rend(cases); ++it) {
        // Two spaces count as blank. Blanking from the last field backwards leaves every later
        // field blank too, so each report proves that the newly blanked field is checked before
        // all of those.
        a.*(it->field) = "  ";
        const auto missing = dialogs::FirstMissingField(a);
        ASSERT_TRUE(missing.has_value());
        EXPECT_EQ(missing->field, it->which);
        EXPECT_EQ(missing->message, it->message);
    }
}

TEST_F(AccountTestTest, TheSmtpLoginFollowsTheAuthenticationSetting) {
    MailAccount a = accountFor(110, 25);
    a.SMTPAuthUserName = "smtp-user";
    a.SMTPAuthPassword = "smtp-pw";
    struct Case {
        std::int16_t requires_, type;
        const char* user;
        const char* password;
    };
    // With authentication off, the type is ignored and there is no login. Type 1 sends no login,
    // type 2 reuses the POP3 user and password, and type 0 or an unlisted type such as 7 uses the
    // SMTP user and password.
    const Case cases[] = {{0, 0, "", ""}, {0, 2, "", ""}, {1, 0, "smtp-user", "smtp-pw"},
                          {1, 1, "", ""}, {1, 2, "alice", "pop-secret"}, {1, 7, "smtp-user", "smtp-pw"}};
    for (const Case& c : cases) {
        a.SMTPRequiresAuth = c.requires_;
        a.SMTPAuthType = c.type;
        const dialogs::SmtpLogin login = dialogs::TestLoginOf(a);
        EXPECT_EQ(login.user, c.user) << c.requires_ << "/" << c.type;
        EXPECT_EQ(login.password, c.password) << c.requires_ << "/" << c.type;
    }
}

TEST_F(AccountTestTest, RealServersPassOrFailWithTheClientsText) {
    GLP_REQUIRE_PEERS(PeerProgram::Dovecot, PeerProgram::Aiosmtpd);
    DovecotPeer pop(QList<QPair<QString, QString>>{{"alice", "pop-secret"}});
    ASSERT_TRUE(pop.start()) << pop.error().toStdString();
    // The SMTP server demands AUTH with the same user and password as the POP3 server, so type 2,
    // which reuses the POP3 login, passes.
    SmtpPeer smtp({.auth = true, .user = "alice", .password = "pop-secret", .requireAuth = true});
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    // Supplies a port where connections are refused, for the case with no SMTP server.
    const RefusingPort closedPort;

    struct Case {
        const char* name;
        std::function<void(MailAccount&)> edit;
        bool pop3, smtp;
        // nullptr means the failure text is not compared whole; that case's text is checked piece
        // by piece further down.
        const char* failureText;  // the box; "" when the test passes
    };
    const std::vector<Case> cases = {
        {"pass", [](MailAccount& a) { a.SMTPRequiresAuth = 1, a.SMTPAuthType = 2; }, true, true, ""},
        {"POP3 password refused",
         [](MailAccount& a) { a.POP3Password = "wrong", a.SMTPRequiresAuth = 1, a.SMTPAuthType = 0,
                              a.SMTPAuthUserName = "alice", a.SMTPAuthPassword = "pop-secret"; },
         false, true, "Unable to authorize POP server, server refused password\r\n\r\nAccount test failed!!"},
        {"no SMTP server",
         [&closedPort](MailAccount& a) { a.SMTPServerPort = std::to_string(closedPort.port()); }, true, false,
         "Unable to connect to SMTP server\r\n\r\nClient sent: \r\nServer replied: \r\n\r\nAccount test failed!!"},
        {"SMTP login refused",
         [](MailAccount& a) { a.SMTPRequiresAuth = 1, a.SMTPAuthType = 0, a.SMTPAuthUserName = "alice",
                              a.SMTPAuthPassword = "wrong"; },
         true, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh account, so no edit from an earlier case carries over.
        MailAccount a = accountFor(pop.port(), smtp.port());
        c.edit(a);
        dialogs::AccountTest test;
        const dialogs::AccountTestOutcome out = test.Run(a);
        EXPECT_FALSE(out.abandoned);
        EXPECT_FALSE(test.Running());
        EXPECT_EQ(out.pop3Passed, c.pop3);
        EXPECT_EQ(out.smtpPassed, c.smtp);
        EXPECT_EQ(out.passed(), c.pop3 && c.smtp);
        if (c.failureText && *c.failureText) {
            EXPECT_EQ(out.FailureText(), c.failureText);
        }
        if (!c.failureText) {
            // Every mechanism aiosmtpd offers is tried and refused before the send fails.
            EXPECT_NE(out.lastError.find("authenticating user on SMTP server failed\r\n"), std::string::npos)
                << out.lastError;
            EXPECT_NE(out.lastError.find("Authenticating user on SMTP server failed\r\n"), std::string::npos)
                << out.lastError;
            EXPECT_NE(out.FailureText().find("\r\nAccount test failed!!"), std::string::npos);
        }
    }
    // Only the passing test got its mail through.
    ASSERT_TRUE(smtp.waitForTransactions(1));
    // The test mail is addressed to the account's own address.
    EXPECT_EQ(smtp.transactions()[0].rcptTos, QStringList{"alice@example.test"});
}

TEST_F(AccountTestTest, DestroyingTheTesterDuringTheTestAbandonsItSafely) {
    GLP_REQUIRE_PEERS(PeerProgram::Python);
    // The scripted server stalls instead of answering, so Run is left waiting for the greeting.
    ScriptedPeer smtp("stall\n");
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    // The POP3 server is cleared below, so POP3 port 1 is never used.
    MailAccount a = accountFor(1, smtp.port());
    a.POP3Server.clear();  // no POP3 login: straight to the stalling SMTP server
    auto test = std::make_unique<dialogs::AccountTest>();
    // Destroys the tester 200 ms into Run, while Run is still waiting inside; Run has to notice,
    // return at once and report the test as abandoned.
    QTimer::singleShot(200, [&] { test.reset(); });
    const qint64 began = platform::MonotonicMs();
    const dialogs::AccountTestOutcome out = test->Run(a);
    EXPECT_LT(platform::MonotonicMs() - began, 5000);  // the 15-second greeting wait was cut short
    EXPECT_TRUE(out.abandoned);
    EXPECT_FALSE(out.passed());
    // Confirms that the timer really fired during Run.
    EXPECT_EQ(test, nullptr);
}

}  // namespace

namespace {

// The account test over TLS: dovecot's pop3s listener and aiosmtpd with STARTTLS pass
// with a trusted CA; an untrusted SMTP certificate fails with the reason in the text
// of the failure box and no AUTH at the server.
TEST_F(AccountTestTest, PassesOverTlsAndNamesARefusedCertificate) {
    GLP_REQUIRE_PEERS(PeerProgram::Aiosmtpd, PeerProgram::Dovecot, PeerProgram::Openssl);
    TestCertificates certificates;
    ASSERT_TRUE(certificates.make()) << certificates.error().toStdString();
    // The CA stays trusted for the whole test, so the POP3 and trusted SMTP certificates are
    // accepted.
    const TrustedCa trusted(certificates.caFile());
    DovecotPeer pop(QList<QPair<QString, QString>>{{"alice", "pop-secret"}});
    pop.setTls(certificates.server(), true, true);
    ASSERT_TRUE(pop.start()) << pop.error().toStdString();
    for (const bool good : {true, false}) {
        SCOPED_TRACE(good ? "trusted" : "untrusted");
        // Each round starts a new SMTP server: with the trusted server certificate, or with the
        // untrusted one.
        SmtpPeer smtp({.tls = good ? certificates.server() : certificates.untrusted(), .starttls = true,
                       .auth = true, .user = "alice", .password = "pop-secret"});
        ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
        MailAccount a = accountFor(pop.pop3sPort(), smtp.port());
        a.POP3Security = Accounts::kImplicitTls;
        a.SMTPSecurity = Accounts::kStartTls;
        a.SMTPRequiresAuth = 1;
        a.SMTPAuthType = 2;
        dialogs::AccountTest test;
        const dialogs::AccountTestOutcome outcome = test.Run(a);
        EXPECT_TRUE(outcome.pop3Passed);
        EXPECT_EQ(outcome.passed(), good) << outcome.lastError;
        if (good) continue;
        EXPECT_NE(outcome.FailureText().find("the certificate of 127.0.0.1 was refused: "), std::string::npos)
            << outcome.FailureText();
        // The refused certificate ends the SMTP test before any AUTH is sent, so the credentials
        // never reach that server.
        EXPECT_TRUE(smtp.authAttempts().isEmpty());
    }
}

// The test sends what the account's real sends would: POP3 before SMTP logs in to the
// POP3 server over its TLS and sends no AUTH to a plain SMTP server that offers one,
// so the POP3 password never crosses in clear. A security value nobody can read sends
// nothing anywhere and says which key holds what.
TEST_F(AccountTestTest, SendsExactlyTheCredentialsOfTheRealSendsOverTheSameSecurity) {
    GLP_REQUIRE_PEERS(PeerProgram::Aiosmtpd, PeerProgram::Dovecot, PeerProgram::Openssl);
    TestCertificates certificates;
    ASSERT_TRUE(certificates.make()) << certificates.error().toStdString();
    const TrustedCa trusted(certificates.caFile());
    DovecotPeer pop(QList<QPair<QString, QString>>{{"alice", "pop-secret"}});
    pop.setTls(certificates.server(), true, true);
    ASSERT_TRUE(pop.start()) << pop.error().toStdString();
    SmtpPeer smtp({.auth = true, .user = "alice", .password = "pop-secret"});
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    MailAccount a = accountFor(pop.pop3sPort(), smtp.port());
    a.POP3Security = Accounts::kImplicitTls;
    // Plain SMTP with authentication type 1: the account logs in to POP3 first and sends no AUTH,
    // even though the SMTP server offers it.
    a.SMTPSecurity = Accounts::kPlain;
    a.SMTPRequiresAuth = 1;
    a.SMTPAuthType = 1;
    {
        dialogs::AccountTest test;
        const dialogs::AccountTestOutcome outcome = test.Run(a);
        EXPECT_TRUE(outcome.passed()) << outcome.lastError;
    }
    ASSERT_TRUE(smtp.waitForTransactions(1));
    EXPECT_TRUE(smtp.authAttempts().isEmpty()) << "no AUTH towards the plain SMTP server";
    EXPECT_TRUE(smtp.transactions()[0].authUser.isEmpty());

    // A new address so the log line checked at the end can only come from this second run.
    a.EMailAddress = "bob@example.test";
    // A security value that cannot be read: the test is refused before anything is sent, and the
    // key that holds it is named in the error.
    a.SMTPSecurity = Accounts::kUnknownSecurity;
    dialogs::AccountTest test;
    const dialogs::AccountTestOutcome refused = test.Run(a);
    EXPECT_FALSE(refused.passed());
    EXPECT_NE(refused.lastError.find("the security of its servers is not None, STARTTLS or SSL/TLS"), std::string::npos)
        << refused.lastError;
    // Still one transaction, from the first run, so the refused run sent nothing.
    EXPECT_EQ(smtp.transactions().size(), 1) << "nothing more reached the SMTP server";
    EXPECT_TRUE(logHas("SMTP Error! Account bob@example.test: the security of its servers"));
}

}  // namespace
