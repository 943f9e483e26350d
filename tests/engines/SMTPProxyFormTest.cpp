// The SMTP proxy between real mail clients (swaks, smtplib) and a real SMTP server
// (aiosmtpd), or a scripted one where a real server would not show the fault.
#include "SmtpProxyFixture.h"

#include <QString>

#include <unistd.h>

namespace smtp_proxy_test {
namespace {

// Holds lines that end a message or look like commands when misread: a lone dot, dot-led lines,
// QUIT, RSET, MAIL FROM, a line of one space, and 8-bit bytes. The proxy must relay all of them as
// body text.
const QByteArray kTrickyBody =
    "From: alice@example.test\r\nSubject: dots\r\n\r\n.\r\n..two\r\n.leading dot\r\nQUIT\r\nRSET\r\n"
    "MAIL FROM:<x@example.test>\r\n \r\n\xe9t\xe9 8-bit\r\nend\r\n";

// Two transactions over one connection; the second has two recipients, one in mixed case, to check
// how recipients are recorded.
const char kTwoMessages[] = R"PY(
import base64, smtplib, sys
port = int(sys.argv[1])
first, second = (base64.b64decode(a) for a in sys.argv[2:4])
with smtplib.SMTP("127.0.0.1", port, timeout=20) as s:
    s.ehlo("pc.example.test")
    s.sendmail("alice@example.test", ["carol@example.test"], first)
    s.sendmail("alice@example.test", ["dave@example.test", "Erin@Example.test"], second)
)PY";

class SMTPProxyFormTest : public SmtpProxyTest {};

// Runs swaks once plainly and once with --pipeline, so commands arrive both one per round trip and
// batched in one write.
TEST_F(SMTPProxyFormTest, RelaysSwaksPlainAndPipelined) {
    GLP_REQUIRE_PEERS(PeerProgram::Aiosmtpd, PeerProgram::Swaks);
    SmtpPeer smtp;
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    writeAccount(smtp.port());
    ASSERT_TRUE(startProxy());

    int sent = 0;
    for (const QStringList& extra : {QStringList{}, QStringList{"--pipeline"}}) {
        SCOPED_TRACE(extra.join(' ').toStdString());
        const CommandResult run =
            RunSwaks(port, "alice@example.test", "bob@example.test", QStringList{"--ehlo", "pc.example.test"} + extra);
        ASSERT_TRUE(run.ok()) << run.describe();
        ASSERT_TRUE(smtp.waitForTransactions(++sent));
        const SmtpTransaction t = smtp.transactions().last();
        EXPECT_EQ(t.mailFrom, "alice@example.test");
        EXPECT_EQ(t.rcptTos, QStringList{"bob@example.test"});
        // The server must see the client's own EHLO name and ESMTP, not a name the proxy makes up.
        EXPECT_EQ(t.ehlo, "pc.example.test") << "the server hears the client's EHLO";
        EXPECT_TRUE(t.esmtp);
        EXPECT_TRUE(t.data.contains("This is a test mailing"));
    }
    EXPECT_TRUE(allEnded());
    // One session per swaks run, and each run's recipient is approved once, so the same address
    // appears twice.
    EXPECT_EQ(started, 2);
    EXPECT_EQ(approved, (std::vector<std::string>{"bob@example.test", "bob@example.test"}));
}

// "Automatically aprove recepients of outgoing e-mails" unchecked: the mail goes, the
// sender list is left alone.
TEST_F(SMTPProxyFormTest, RecipientsAreApprovedUnlessTheOptionIsUnchecked) {
    GLP_REQUIRE_PEERS(PeerProgram::Aiosmtpd, PeerProgram::Swaks);
    SmtpPeer smtp;
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    writeAccount(smtp.port());
    // Set before startProxy so the loaded options carry the unchecked setting; the mail must still
    // be relayed.
    moreOptions = "AutoApproveRecepients=0\r\n";
    ASSERT_TRUE(startProxy());
    EXPECT_FALSE(proxy->approvesRecipients());
    const CommandResult run = RunSwaks(port, "alice@example.test", "bob@example.test");
    ASSERT_TRUE(run.ok()) << run.describe();
    ASSERT_TRUE(smtp.waitForTransactions(1));
    EXPECT_TRUE(allEnded());
    EXPECT_TRUE(approved.empty());

    proxy.reset();
    moreOptions = "AutoApproveRecepients=1\r\n";
    ASSERT_TRUE(startProxy());
    EXPECT_TRUE(proxy->approvesRecipients());
    proxy.reset();
    // With no key at all, the default must again be to approve.
    moreOptions.clear();
    ASSERT_TRUE(startProxy());
    EXPECT_TRUE(proxy->approvesRecipients()) << "a fresh installation approves them, as it always did";
}

// A relay that fails is in glplog.txt at the default LogLevel, with the account and why.
TEST_F(SMTPProxyFormTest, AFailedRelayIsLoggedAtTheDefaultLevel) {
    GLP_REQUIRE_PEERS(PeerProgram::Swaks);
    // Points the account at a port where nothing accepts, so the relay fails on connecting.
    const RefusingPort nobody;
    writeAccount(nobody.port());
    ASSERT_TRUE(startProxy());
    // Asserting level 0 first proves the failure line below is written at the default level, not
    // because a test raised it.
    ASSERT_EQ(logs::LogLevel(), 0);
    const CommandResult run = RunSwaks(port, "alice@example.test", "bob@example.test");
    EXPECT_FALSE(run.ok());
    EXPECT_TRUE(allEnded());
    EXPECT_TRUE(logHas("SMTP proxy could not relay the mail of alice@example.test: 421 4.4.1 Connection to the SMTP "
                       "server failed"))
        << programLog();
}

TEST_F(SMTPProxyFormTest, TwoMessagesInOneSessionArriveByteForByte) {
    GLP_REQUIRE_PEERS(PeerProgram::Aiosmtpd);
    SmtpPeer smtp;
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    writeAccount(smtp.port());
    ASSERT_TRUE(startProxy());
    // The second message also holds a lone-dot line, so stuffing is checked on a transaction that
    // follows another in the same session.
    const QByteArray second = "Subject: two\r\n\r\nsecond\r\n.\r\n";

    const CommandResult run = RunPython(kTwoMessages, {QString::number(port), kTrickyBody.toBase64(), second.toBase64()});
    ASSERT_TRUE(run.ok()) << run.describe();
    ASSERT_TRUE(smtp.waitForTransactions(2));
    const QList<SmtpTransaction> list = smtp.transactions();
    EXPECT_EQ(list[0].data, kTrickyBody);
    EXPECT_EQ(list[0].rcptTos, QStringList{"carol@example.test"});
    EXPECT_EQ(list[1].data, second);
    EXPECT_EQ(list[1].rcptTos, (QStringList{"dave@example.test", "Erin@Example.test"}));
    EXPECT_EQ(list[1].ehlo, "pc.example.test");
    EXPECT_TRUE(allEnded());
    // Both transactions share one session, and approval records lowercase addresses while the
    // server, at list[1], still receives the mixed-case original.
    EXPECT_EQ(started, 1);
    EXPECT_EQ(approved, (std::vector<std::string>{"carol@example.test", "dave@example.test", "erin@example.test"}));
}

TEST_F(SMTPProxyFormTest, RelaysATwentyMegabyteMessage) {
    GLP_REQUIRE_PEERS(PeerProgram::Aiosmtpd);
    SmtpPeer smtp;
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    writeAccount(smtp.port());
    ASSERT_TRUE(startProxy());
    QByteArray message = "Subject: big\r\n\r\n";
    // 997 bytes plus CRLF makes 999, within SMTP's 1000-byte line limit; the dotted line is also 1
    // + 996 + 2 = 999 bytes.
    const QByteArray line = QByteArray(997, 'x') + "\r\n";
    const QByteArray dotted = "." + QByteArray(996, 'y') + "\r\n";
    // Every hundredth line starts with a dot so stuffing is exercised throughout; the loop stops
    // at the first size at or past 20 MiB, which is 20971520 bytes.
    for (int i = 0; message.size() < 20 * 1024 * 1024; ++i) message += i % 100 == 0 ? dotted : line;

    // 120 s client deadline, far above the default, for moving 20 MiB through the proxy.
    const CommandResult run =
        SendWithSmtplib(port, {"alice@example.test", {"big@example.test"}, message}, 120000);
    // The failure text is cut to 2000 characters to keep the report short.
    ASSERT_TRUE(run.ok()) << run.describe().substr(0, 2000);
    ASSERT_TRUE(smtp.waitForTransactions(1, 30000));
    const QByteArray got = smtp.transactions()[0].data;
    EXPECT_EQ(got.size(), message.size());
    // A plain comparison here, so a mismatch does not print 20 MiB of message.
    EXPECT_TRUE(got == message);
    EXPECT_TRUE(allEnded());
}

TEST_F(SMTPProxyFormTest, RsetReachesOnlyAConnectedServer) {
    GLP_REQUIRE_PEERS(PeerProgram::Python);
    // The scripted server expects only one RSET, after MAIL, and records a fault for any line it
    // did not expect.
    ScriptedPeer server(
        "sendline 220 scripted ready\nexpect EHLO pc.test\nsendline 250 scripted\n"
        "expect MAIL FROM:<alice@example.test>\nsendline 250 sender ok\nexpect RSET\nsendline 250 reset\n"
        "expect QUIT\nsendline 221 bye\nclose\n");
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    writeAccount(server.port());
    ASSERT_TRUE(startProxy());

    RawClient client;
    ASSERT_TRUE(client.open(port));
    // The greeting is the proxy's own, sent before any server is contacted.
    EXPECT_EQ(client.reply(), "220 glimmerpost ESMTP\r\n");
    // The first RSET comes before any MAIL, while no server connection exists, and gets the
    // proxy's own "250 flushed". MAIL opens the connection, so the second RSET is forwarded and
    // gets the server's "250 reset".
    const std::pair<QByteArray, QByteArray> steps[] = {
        {"EHLO pc.test\r\n", "250-glimmerpost\r\n250-PIPELINING\r\n250 8BITMIME\r\n"},
        {"RSET\r\n", "250 flushed\r\n"},
        {"MAIL FROM:<alice@example.test>\r\n", "250 sender ok\r\n"},
        {"RSET\r\n", "250 reset\r\n"},
        {"QUIT\r\n", "221 closing transmission channel\r\n"},
    };
    for (const auto& [line, reply] : steps) {
        client.send(line);
        EXPECT_EQ(client.reply(), reply) << line.toStdString();
    }
    EXPECT_TRUE(client.waitClosed());
    ASSERT_TRUE(server.waitForClosed(1));
    // The server's list lacks the first RSET, proving the proxy never forwarded it.
    EXPECT_EQ(server.received(1), (QList<QByteArray>{"EHLO pc.test", "MAIL FROM:<alice@example.test>", "RSET", "QUIT"}));
    EXPECT_TRUE(server.faults().isEmpty()) << server.faults().join('\n').toStdString();
    EXPECT_TRUE(allEnded());
}

TEST_F(SMTPProxyFormTest, SenderThatIsNoAccountIsRefusedAndNothingIsRelayed) {
    GLP_REQUIRE_PEERS(PeerProgram::Aiosmtpd);
    SmtpPeer smtp;
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    writeAccount(smtp.port());
    ASSERT_TRUE(startProxy());

    // The sender matches no configured account, so the proxy answers 550; nothing reaches the
    // server and no recipient is approved.
    const CommandResult run = SendWithSmtplib(port, {"mallory@example.test", {"victim@example.test"}, kTrickyBody});
    EXPECT_FALSE(run.ok());
    EXPECT_TRUE(run.err.contains("550")) << run.describe();
    EXPECT_TRUE(allEnded());
    EXPECT_TRUE(smtp.transactions().isEmpty());
    EXPECT_TRUE(approved.empty());
}

TEST_F(SMTPProxyFormTest, ServerThatCannotBeReachedGetsThe421) {
    GLP_REQUIRE_PEERS(PeerProgram::Python);
    const RefusingPort nobody;
    writeAccount(nobody);
    // Level 1 is needed for the socket error line checked at the end.
    logs::SetLogLevel(1);
    ASSERT_TRUE(startProxy());

    const CommandResult run = SendWithSmtplib(port, {"alice@example.test", {"bob@example.test"}, kTrickyBody});
    EXPECT_FALSE(run.ok());
    EXPECT_TRUE(run.err.contains("421")) << run.describe();
    EXPECT_TRUE(allEnded());
    EXPECT_NE(programLog().find("SMTP proxy remote socket error 1:0 Err:"), std::string::npos);
}

TEST_F(SMTPProxyFormTest, ServerThatNeverGreetsTimesOut) {
    GLP_REQUIRE_PEERS(PeerProgram::Python);
    // The scripted server accepts and then sends nothing, not even a greeting.
    ScriptedPeer server("stall\n");
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    writeAccount(server.port());
    ASSERT_TRUE(startProxy());

    RawClient client;
    ASSERT_TRUE(client.open(port));
    client.reply();
    // EHLO and MAIL go in one write; MAIL is what makes the proxy connect to the server.
    client.send("EHLO pc\r\nMAIL FROM:<alice@example.test>\r\n");
    client.reply();
    // Connected: the timer now guards the greeting.
    ASSERT_TRUE(WaitFor([this] {
        const platform::TimerControl* t = proxy->serverTimer(1);
        return t != nullptr && t->armed() && t->interval() == SMTPProxyForm::kGreetingTimeOutMs;
    }));
    ASSERT_TRUE(proxy->serverTimer(1)->fire());
    EXPECT_EQ(client.reply(), "421 4.4.1 Connection to the SMTP server failed\r\n");
    EXPECT_TRUE(client.waitClosed());
    // Besides the 421 to the client, the user sees exactly one prompt naming server 1.
    EXPECT_EQ(prompts, std::vector<std::string>{"SMTP Server 1 connection timed out"});
    EXPECT_TRUE(allEnded());
    EXPECT_TRUE(server.waitForClosed(1));
}

// Another user's processes hear nothing, and are logged at the default level: the
// first at once, those after it within the interval as one line with their count when
// the interval is over, even when no other comes after them.
TEST_F(SMTPProxyFormTest, OtherUsersRefusedMeanwhileAreLoggedWhenTheIntervalIsOver) {
    GLP_REQUIRE_PEERS(PeerProgram::Python);
    // runuser needs root to run a command as the temporary user, so the test is skipped otherwise.
    if (::geteuid() != 0) GTEST_SKIP() << "making a second user needs root";
    const TemporaryUser other;
    ASSERT_FALSE(other.name().isEmpty()) << other.error();
    // The port is only needed to write an account; the other user's connections are refused before
    // any relay.
    writeAccount(RefusingPort().port());
    ASSERT_TRUE(startProxy());
    // A 3 s interval keeps the summary line due well within the 8 s wait below.
    proxy->setForeignReportIntervalMs(3000);
    // Prints repr of the first bytes received, so b'' means the proxy closed the connection
    // without sending a greeting.
    const QString firstBytes = QStringLiteral(R"PY(
import socket, sys
with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5) as s:
    s.settimeout(5)
    print(repr(s.recv(64)))
)PY");
    // Three refused connections: the first is logged at once, and the other two fall in the
    // interval and are summed as 2 once it ends, even though no fourth connection follows.
    for (int i = 0; i < 3; ++i) {
        const CommandResult theirs =
            RunCommand("runuser", {"-u", other.name(), "--", "/usr/bin/python3", "-c", firstBytes, QString::number(port)});
        ASSERT_TRUE(theirs.ok()) << theirs.describe();
        EXPECT_EQ(theirs.out.trimmed(), "b''") << "closed without a byte";
    }
    EXPECT_TRUE(logHas("SMTP proxy Error! Refused 1 connections from processes of other users")) << programLog();
    EXPECT_TRUE(WaitFor([&] { return logHas("SMTP proxy Error! Refused 2 connections from processes of other users"); },
                        8000))
        << programLog();
}

}  // namespace
}  // namespace smtp_proxy_test
