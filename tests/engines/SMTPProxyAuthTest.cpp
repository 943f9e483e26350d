// The SMTP proxy towards a provider that wants authentication: an aiosmtpd that
// refuses MAIL before AUTH, a dovecot for POP-before-SMTP, smtplib and msmtp as the
// user's mail programs.
#include "SmtpProxyFixture.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "core/util/Digest.h"
#include "core/util/Scramble.h"

namespace smtp_proxy_test {
namespace {

// Every send() relays this message, and the server's DATA is compared with it byte for byte, so
// any change the proxy makes to headers or line ends shows up as a mismatch.
const QByteArray kMessage = "From: alice@example.test\r\nTo: bob@example.test\r\nSubject: auth\r\n\r\nhello\r\n";

// Takes the proxy port and the message as base64 in argv, so raw 8-bit bytes survive the command
// line, and sends with BODY=8BITMIME and a SIZE equal to the decoded length.
const char kEightBit[] = R"PY(
import base64, smtplib, sys
port, message = int(sys.argv[1]), base64.b64decode(sys.argv[2])
with smtplib.SMTP("127.0.0.1", port, timeout=20) as s:
    s.ehlo("pc.example.test")
    s.sendmail("alice@example.test", ["bob@example.test"], message,
               mail_options=["BODY=8BITMIME", "SIZE=%d" % len(message)])
)PY";

// Adds two helpers to the proxy fixture: scrambled turns a password into the form the account keys
// hold, and send relays kMessage through the proxy's port with smtplib.
class SMTPProxyAuthTest : public SmtpProxyTest {
protected:
    // The account keys hold the password scrambled, while the log checks search for the plain
    // text, so a password that the proxy unscrambles and then logs would be caught.
    static std::string scrambled(const std::string& password) { return MiscFuncs::ScrambleText(password); }
    CommandResult send() {
        // port is the proxy's listening port, not the SMTP server's, so every send in this file
        // goes through the proxy.
        return SendWithSmtplib(port, {"alice@example.test", {"bob@example.test"}, kMessage});
    }
};

TEST_F(SMTPProxyAuthTest, TheProxyAuthenticatesAsTheAccountAsks) {
    GLP_REQUIRE_PEERS(PeerProgram::Aiosmtpd);
    // Level 4 turns on the detailed log, so the checks at the end that no password appears are
    // made against the fullest output.
    logs::SetLogLevel(4);
    struct Case {
        const char* name;
        QStringList mechanisms;
        std::string keys;
    };
    // The first two cases cover an explicit SMTPAuthType=0 and no type key at all. In the third,
    // type 2 must log in with the POP3 user name and password, since the expected user is not the
    // SMTP user name given there. In every case the server's first offered mechanism is expected
    // to be the one used.
    const Case cases[] = {
        {"type 0, CRAM-MD5", {"CRAM-MD5", "LOGIN", "PLAIN"},
         "SMTPRequiresAuth=1\r\nSMTPAuthType=0\r\nSMTPAuthUserName=alice\r\nSMTPAuthPassword=" + scrambled("secret") +
             "\r\n"},
        {"type 0, LOGIN", {"LOGIN"},
         "SMTPRequiresAuth=1\r\nSMTPAuthUserName=alice\r\nSMTPAuthPassword=" + scrambled("secret") + "\r\n"},
        {"type 2, PLAIN", {"PLAIN"},
         "SMTPRequiresAuth=1\r\nSMTPAuthType=2\r\nPOP3UserName=alice\r\nPOP3Password=" + scrambled("secret") +
             "\r\nSMTPAuthUserName=nobody\r\n"},
    };
    // Each case builds its own server and proxy, so one case's mechanisms and account keys cannot
    // leak into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpPeerOptions options;
        options.auth = true;
        options.requireAuth = true;
        options.mechanisms = c.mechanisms;
        SmtpPeer smtp(options);
        ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
        // The account must point at this case's server port before startProxy loads it.
        writeAccount(smtp.port(), c.keys);
        ASSERT_TRUE(startProxy());
        const CommandResult run = send();
        ASSERT_TRUE(run.ok()) << run.describe();
        ASSERT_TRUE(smtp.waitForTransactions(1));
        const SmtpTransaction t = smtp.transactions().first();
        EXPECT_EQ(t.authUser, "alice");
        // With CRAM-MD5, LOGIN and PLAIN all offered, this proves the proxy takes the first
        // offered mechanism rather than a fixed favourite.
        EXPECT_EQ(t.authMechanism, c.mechanisms.first());
        EXPECT_EQ(t.data, kMessage);
        EXPECT_TRUE(allEnded());
        // Destroying the proxy here lets the next iteration's startProxy load a fresh account on
        // the same port.
        proxy.reset();
    }
    const std::string log = programLog();
    EXPECT_EQ(log.find("secret"), std::string::npos) << "no password in the log";
    // Also rules out a logged PLAIN response in its base64 form. The length 13 is given explicitly
    // because the string holds NUL bytes: 1 + 5 + 1 + 6 = 13, and a plain C-string constructor
    // would stop at the first NUL.
    EXPECT_EQ(log.find(digest::Base64Encode(std::string("\0alice\0secret", 13))), std::string::npos);
}

TEST_F(SMTPProxyAuthTest, AWrongPasswordAnswersTheClientsMailFromWithTheServersRefusal) {
    GLP_REQUIRE_PEERS(PeerProgram::Aiosmtpd);
    logs::SetLogLevel(4);
    SmtpPeerOptions options;
    options.auth = true;
    options.requireAuth = true;
    SmtpPeer smtp(options);
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    // A wrong password, scrambled the same way, so the server refuses AUTH while the rest of the
    // setup matches the passing test.
    writeAccount(smtp.port(), "SMTPRequiresAuth=1\r\nSMTPAuthUserName=alice\r\nSMTPAuthPassword=" +
                                  scrambled("wrong-one") + "\r\n");
    ASSERT_TRUE(startProxy());

    // A raw client shows which command draws the refusal: EHLO still gets 250, and the 535 arrives
    // only as the answer to MAIL FROM.
    RawClient client;
    ASSERT_TRUE(client.open(port));
    EXPECT_TRUE(client.reply().startsWith("220 "));
    client.send("EHLO pc.test\r\n");
    EXPECT_TRUE(client.reply().startsWith("250-"));
    client.send("MAIL FROM:<alice@example.test>\r\n");
    const QByteArray refused = client.reply();
    EXPECT_TRUE(refused.startsWith("535 ")) << refused.toStdString();
    // 334 starts a server challenge; its absence shows the proxy runs the AUTH exchange on its own
    // and forwards only the final refusal.
    EXPECT_FALSE(refused.contains("334")) << "the exchange itself never reaches the client";
    client.send("QUIT\r\n");
    EXPECT_TRUE(client.reply().startsWith("221"));

    // smtplib, as a second client, must see the same 535 in its error text, and the server must
    // have recorded no transaction.
    const CommandResult run = send();
    EXPECT_FALSE(run.ok());
    EXPECT_TRUE(run.err.contains("535")) << run.describe();
    EXPECT_TRUE(smtp.transactions().isEmpty());
    EXPECT_TRUE(allEnded());
    const std::string log = programLog();
    EXPECT_NE(log.find("SMTP server refused the authentication of alice@example.test on proxy socket #"),
              std::string::npos);
    EXPECT_EQ(log.find("wrong-one"), std::string::npos);
}

// POP-before-SMTP: the POP3 login comes first; a failed one is logged and the SMTP
// server judges, as the program's own SMTP client does.
TEST_F(SMTPProxyAuthTest, PopBeforeSmtpLogsInToThePop3ServerFirst) {
    GLP_REQUIRE_PEERS(PeerProgram::Aiosmtpd, PeerProgram::Dovecot);
    logs::SetLogLevel(4);
    DovecotPeer dovecot;
    ASSERT_TRUE(dovecot.start()) << dovecot.error().toStdString();
    SmtpPeer smtp;
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    // The same server serves both iterations and the run after the loop, so its transaction list
    // keeps growing; sent counts the total expected so far.
    int sent = 0;
    // Both the good and the wrong POP3 password must still deliver: this server does not require
    // SMTP AUTH, so it alone decides, and a failed POP3 login is only logged.
    for (const std::string password : {"secret", "not-it"}) {
        SCOPED_TRACE(password);
        writeAccount(smtp.port(), "SMTPRequiresAuth=1\r\nSMTPAuthType=1\r\nPOP3Server=127.0.0.1\r\nPOP3ServerPort=" +
                                      std::to_string(dovecot.port()) + "\r\nPOP3UserName=alice\r\nPOP3Password=" +
                                      scrambled(password) + "\r\n");
        ASSERT_TRUE(startProxy());
        const CommandResult run = send();
        ASSERT_TRUE(run.ok()) << run.describe();
        ASSERT_TRUE(smtp.waitForTransactions(++sent));
        EXPECT_EQ(smtp.transactions().last().data, kMessage);
        // With type 1 no SMTP AUTH is sent, so the server records no authenticated user.
        EXPECT_TRUE(smtp.transactions().last().authUser.isEmpty());
        EXPECT_TRUE(allEnded());
        proxy.reset();
        const std::string log = programLog();
        EXPECT_NE(log.find("SMTPR ->1:0 USER alice"), std::string::npos) << log;
        // The logged POP3 dialogue shows the USER line in full but the password line only masked.
        EXPECT_NE(log.find("SMTPR ->1:0 ****"), std::string::npos);
        EXPECT_EQ(log.find(password), std::string::npos);
        // Comparing two bools checks both directions: the failure line appears for the wrong
        // password and is absent for the right one.
        EXPECT_EQ(log.find("the POP3 login before SMTP failed") != std::string::npos, password == "not-it");
    }
    // The failed login is the user's to act on: it is written at the default level too,
    // with the account and the server's answer.
    logs::SetLogLevel(0);
    // Only text added after this point is searched. The account still holds the wrong password
    // from the loop's last pass, so this run's POP3 login fails again.
    const std::size_t before = programLog().size();
    ASSERT_TRUE(startProxy());
    // Delivery still succeeds here, so the failure notice at the default level is only a log line,
    // not a refused send.
    ASSERT_TRUE(send().ok());
    ASSERT_TRUE(smtp.waitForTransactions(++sent));
    proxy.reset();
    const std::string added = programLog().substr(before);
    EXPECT_NE(added.find("SMTP proxy: the POP3 login before SMTP failed for alice@example.test"), std::string::npos)
        << added;
}

// The proxy offers 8BITMIME: an 8-bit body and the parameters that mark it reach the
// server as they would straight from the mail program.
TEST_F(SMTPProxyAuthTest, MsmtpThroughTheProxyDeliversWhatItDeliversDirectly) {
    GLP_REQUIRE_PEERS(PeerProgram::Aiosmtpd, PeerProgram::Msmtp);
    SmtpPeer smtp;
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    // Empty extra keys leave authentication off, so the direct and the proxied run talk to the
    // server the same way.
    writeAccount(smtp.port(), "");
    ASSERT_TRUE(startProxy());
    // The body holds 8-bit bytes and a line starting with a dot, which must be dot-stuffed on the
    // wire and unstuffed by the server, so both runs must end with the same stored bytes.
    const QByteArray message = "From: alice@example.test\r\nTo: bob@example.test\r\nSubject: 8bit\r\n"
                               "Date: Thu, 10 Dec 2026 13:00:00 +0000\r\nMessage-ID: <m8@example.test>\r\n"
                               "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
                               "Content-Transfer-Encoding: 8bit\r\n\r\n\xe9t\xe9 \xe0 la plage\r\n.dot\r\n";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Writes one msmtprc per target port, so the direct and the proxied run differ only in the
    // port.
    const auto run = [&](quint16 to) {
        const QString rc = home.filePath(QString("msmtprc-%1").arg(to));
        QFile file(rc);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QString("defaults\ntls off\nauth off\naccount default\nhost 127.0.0.1\nport %1\n"
                           "from alice@example.test\n")
                       .arg(to)
                       .toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        // env sets HOME to the temporary directory, so msmtp runs against that directory instead
        // of the caller's home; the message goes to msmtp on stdin.
        return RunCommand("/usr/bin/env", {"HOME=" + home.path(), "/usr/bin/msmtp", "-C", rc, "bob@example.test"},
                          kClientDeadlineMs, message);
    };
    // The direct run comes first, so list[0] is the reference and list[1] the proxied copy
    // compared with it below.
    const CommandResult direct = run(smtp.port());
    ASSERT_TRUE(direct.ok()) << direct.describe();
    const CommandResult proxied = run(port);
    ASSERT_TRUE(proxied.ok()) << proxied.describe();
    ASSERT_TRUE(smtp.waitForTransactions(2));
    const QList<SmtpTransaction> list = smtp.transactions();
    EXPECT_EQ(list[1].data, list[0].data);
    EXPECT_EQ(list[1].mailFrom, list[0].mailFrom);
    EXPECT_EQ(list[1].mailOptions, list[0].mailOptions);
    EXPECT_TRUE(list[1].data.contains("\xe9t\xe9 \xe0 la plage"));

    // A client that names its 8-bit body: the server hears BODY=8BITMIME and SIZE.
    const CommandResult marked = RunPython(kEightBit, {QString::number(port), message.toBase64()});
    ASSERT_TRUE(marked.ok()) << marked.describe();
    ASSERT_TRUE(smtp.waitForTransactions(3));
    const SmtpTransaction t = smtp.transactions().last();
    EXPECT_EQ(t.data, message);
    EXPECT_TRUE(t.mailOptions.contains("BODY=8BITMIME")) << t.mailOptions.join(' ').toStdString();
    // SIZE must arrive with the client's value, message.size(), so the proxy passes the parameter
    // through unchanged.
    EXPECT_TRUE(t.mailOptions.contains("SIZE=" + QString::number(message.size()))) << t.mailOptions.join(' ').toStdString();
    EXPECT_TRUE(allEnded());
}

}  // namespace
}  // namespace smtp_proxy_test
