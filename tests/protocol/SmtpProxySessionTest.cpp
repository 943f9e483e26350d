// The SMTP proxy's protocol, as transcripts: bytes from the client and the server in,
// the bytes the session sends either way out.
#include "protocol/SmtpProxySession.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/util/Log.h"
#include "core/TempFolder.h"

namespace {

using protocol::SmtpProxyText::ServerAddress;

// Records every request the session makes of its sink: bytes each way are appended to strings,
// server connections are kept in order, drops and TLS upgrades are counted, and clientBacklogged
// reports whatever a test sets in backlogged.
struct FakeSink : protocol::SmtpProxySession::Sink {
    void toClient(std::string_view bytes) override { client += bytes; }
    void toServer(std::string_view bytes) override { server += bytes; }
    void connectServer(const ServerAddress& address) override { connects.push_back(address); }
    void dropServer() override { ++drops; }
    void startServerTls() override { ++upgrades; }
    bool clientBacklogged() const override { return backlogged; }

    std::string client, server;
    int upgrades = 0;
    std::vector<ServerAddress> connects;
    int drops = 0;
    bool backlogged = false;
};

// Swaps the collected bytes out and leaves the source empty, so each check sees only what was
// produced since the previous Take.
std::string Take(std::string& bytes) {
    std::string taken;
    taken.swap(bytes);
    return taken;
}

// The EHLO reply the proxy gives on its own, with no server involved; several tests compare client
// output against it whole.
const std::string kEhloReply = "250-glimmerpost\r\n250-PIPELINING\r\n250 8BITMIME\r\n";

// Each test gets a temp folder from TempFolderTest; dir() is where the accounts.ini that shapes
// the session's answers is written.
class SmtpProxySessionTest : public testing_support::TempFolderTest {
protected:
    // Four accounts: alice with host and port 2525, bob with a host padded by spaces and no port,
    // nohost with an empty server, and badport with port 99999, which is above 65535.
    void SetUp() override {
        TempFolderTest::SetUp();
        testing_support::WriteFile(dir() / "accounts.ini",
                                   "[alice@example.test]\r\nSMTPServer=127.0.0.1\r\nSMTPServerPort=2525\r\n"
                                   "[bob@example.test]\r\nSMTPServer= smtp.bob.test \r\n"
                                   "[nohost@example.test]\r\nSMTPServer=\r\n"
                                   "[badport@example.test]\r\nSMTPServer=h.test\r\nSMTPServerPort=99999\r\n");
        // start() sends the greeting; SetUp takes it here so each test's first client() call
        // returns only the replies to its own lines.
        session.start();
        EXPECT_EQ(Take(sink.client), "220 glimmerpost ESMTP\r\n");
    }

    // Feeds client bytes and returns whatever the session sent to the client because of them; the
    // bytes sent to the server stay in sink.server for the test to Take.
    std::string client(std::string_view bytes) {
        session.clientBytes(bytes);
        return Take(sink.client);
    }
    // Server bytes can also produce client output (forwarded replies), so this too returns what
    // reached the client.
    std::string server(std::string_view bytes) {
        session.serverBytes(bytes);
        return Take(sink.client);
    }
    // EHLO, MAIL FROM for alice and the server's set-up, up to the 250 for MAIL.
    void openTransaction() {
        // The proxy answers EHLO at once; the MAIL FROM makes it connect for alice and hold the
        // line until the server is ready.
        ASSERT_EQ(client("EHLO pc.test\r\nMAIL FROM:<alice@example.test>\r\n"), kEhloReply);
        // The upstream greeting yields nothing for the client; it lets the proxy send the client's
        // stored EHLO.
        ASSERT_EQ(server("220 upstream\r\n"), "");
        // The 250 to that EHLO lets the held MAIL FROM go out, so both lines are in sink.server
        // when it is taken next.
        ASSERT_EQ(server("250 upstream\r\n"), "");
        ASSERT_EQ(Take(sink.server), "EHLO pc.test\r\nMAIL FROM:<alice@example.test>\r\n");
        // Only the reply to MAIL FROM is passed on to the client; the greeting and the EHLO reply
        // were consumed by the proxy.
        ASSERT_EQ(server("250 2.1.0 sender ok\r\n"), "250 2.1.0 sender ok\r\n");
    }

    // Members are built in declaration order, so sink exists before session is handed it; the 1 is
    // the id that shows up in the log as #1 and <-1.
    FakeSink sink;
    protocol::SmtpProxySession session{1, sink};
};

// ---------------------------------------------------------------- replies of its own

TEST_F(SmtpProxySessionTest, AnswersWithoutAServerWhatNeedsNone) {
    // Each line is sent to a session that has not had start() called, so fresh.client holds only
    // the reply to that one line.
    struct Case { const char* line; const char* reply; };
    const Case cases[] = {
        {"HELO pc.test\r\n", "250 glimmerpost\r\n"},
        {"ehlo pc.test\r\n", "250-glimmerpost\r\n250-PIPELINING\r\n250 8BITMIME\r\n"},
        {"RSET\r\n", "250 flushed\r\n"},
        {"NOOP\r\n", "250 OK\r\n"},
        {"RCPT TO:<x@example.test>\r\n", "503 5.5.1 Bad sequence of commands\r\n"},
        {"DATA\r\n", "503 5.5.1 Bad sequence of commands\r\n"},
        {"STARTTLS\r\n", "502 5.5.1 Command not implemented\r\n"},
        {"XYZZY\r\n", "500 5.5.2 Command not recognized\r\n"},
        {"MAIL FROM:alice@example.test\r\n", "501 5.5.4 Syntax: MAIL FROM:<address>\r\n"},
        {"MAIL FROM:<alice@example.test>\r\n", "503 5.5.1 Send HELO or EHLO first\r\n"},
    };
    for (const Case& c : cases) {
        FakeSink fresh;
        protocol::SmtpProxySession s(1, fresh);
        s.clientBytes(c.line);
        EXPECT_EQ(fresh.client, c.reply) << c.line;
        // None of these lines may connect anywhere or send a byte upstream, including a
        // well-formed MAIL FROM sent before any HELO or EHLO.
        EXPECT_TRUE(fresh.server.empty() && fresh.connects.empty()) << c.line;
        EXPECT_FALSE(s.finished()) << c.line;
    }
}

TEST_F(SmtpProxySessionTest, QuitIsAnsweredAndEndsTheSession) {
    // The NOOP pipelined behind QUIT in the same chunk gets no reply: once QUIT is answered,
    // nothing more is read.
    EXPECT_EQ(client("QUIT\r\nNOOP\r\n"), "221 closing transmission channel\r\n");
    EXPECT_TRUE(session.finished());
    // Bytes arriving after the session has finished are dropped without a reply.
    EXPECT_EQ(client("NOOP\r\n"), "");
}

// ---------------------------------------------------------------- the road of a message

TEST_F(SmtpProxySessionTest, PipelinedCommandsWaitForTheServerAndGoInLockStep) {
    // Five pipelined lines, yet the client hears only the EHLO reply; the MAIL FROM picks alice's
    // server from accounts.ini and everything behind it waits.
    EXPECT_EQ(client("EHLO pc.test\r\nMAIL FROM:<alice@example.test>\r\nRCPT TO:<Carol@Example.test>\r\n"
                     "RCPT TO:<dave@example.test>\r\nDATA\r\n"),
              kEhloReply);
    ASSERT_EQ(sink.connects.size(), 1u);
    EXPECT_EQ(sink.connects[0].host, "127.0.0.1");
    EXPECT_EQ(sink.connects[0].port, 2525);
    EXPECT_EQ(session.sender(), "alice@example.test");
    // No line is sent upstream before the server's greeting, even though the connection was
    // requested.
    EXPECT_EQ(sink.server, "") << "nothing goes out before the server greets";

    EXPECT_EQ(server("220-upstream\r\n220 ready\r\n"), "");
    EXPECT_EQ(Take(sink.server), "EHLO pc.test\r\n") << "the client's own EHLO line";
    // Although the server offers PIPELINING, the proxy keeps one command in flight: each reply
    // releases exactly the next held line.
    EXPECT_EQ(server("250-upstream\r\n250 PIPELINING\r\n"), "");
    EXPECT_EQ(Take(sink.server), "MAIL FROM:<alice@example.test>\r\n");
    EXPECT_EQ(server("250 sender ok\r\n"), "250 sender ok\r\n");
    EXPECT_EQ(Take(sink.server), "RCPT TO:<Carol@Example.test>\r\n");
    EXPECT_EQ(server("250 one\r\n"), "250 one\r\n");
    EXPECT_EQ(Take(sink.server), "RCPT TO:<dave@example.test>\r\n");
    EXPECT_EQ(server("250 two\r\n"), "250 two\r\n");
    EXPECT_EQ(Take(sink.server), "DATA\r\n");
    EXPECT_EQ(server("354 go ahead\r\n"), "354 go ahead\r\n");
    EXPECT_TRUE(session.inMessageText());
    EXPECT_EQ(session.state(), protocol::SmtpProxySession::RemoteState::InData);
    EXPECT_EQ(session.takeApprovedRecipients(), (std::vector<std::string>{"carol@example.test", "dave@example.test"}));
}

// A bare CR would end the line for a server that reads it as a line end: the rest
// would reach it as a command of its own (a MAIL FROM of a stranger after an RSET).
TEST_F(SmtpProxySessionTest, ACommandLineHoldingACrOrNulIsRefusedAndGoesNowhere) {
    // Built with an explicit length of 36 because the literal holds a NUL, at which a plain
    // char-pointer constructor would stop reading.
    const std::string nul("RSET\0MAIL FROM:<stranger@far.test>\r\n", 36);
    for (const std::string& line : {std::string("RSET\rMAIL FROM:<stranger@far.test>\r\n"), nul,
                                    std::string("NOOP\r\r\n")}) {
        SCOPED_TRACE(line);
        FakeSink fresh;
        protocol::SmtpProxySession s(1, fresh);
        // The refused line carries an EHLO; the check below shows that EHLO was not stored,
        // because the EHLO later sent upstream comes from the well-formed line.
        s.clientBytes("EHLO pc.test\rMAIL FROM:<stranger@far.test>\r\n");
        EXPECT_EQ(fresh.client, "501 5.5.2 Syntax error: bare CR or NUL in the command line\r\n");
        fresh.client.clear();
        s.clientBytes("EHLO pc.test\r\nMAIL FROM:<alice@example.test>\r\n");
        s.serverBytes("220 up\r\n");
        s.serverBytes("250 up\r\n");
        EXPECT_EQ(fresh.server, "EHLO pc.test\r\nMAIL FROM:<alice@example.test>\r\n") << "the stored EHLO line";
        s.serverBytes("250 ok\r\n");
        fresh.client.clear();
        fresh.server.clear();
        // Refused mid-transaction too, including a CR placed right before the CR LF; the session
        // answers 501 and stays open.
        s.clientBytes(line);
        EXPECT_EQ(fresh.client, "501 5.5.2 Syntax error: bare CR or NUL in the command line\r\n");
        EXPECT_EQ(fresh.server, "") << "nothing of it reaches the server";
        EXPECT_FALSE(s.finished());
    }
}

// The proxy offers 8BITMIME, so the server must hear BODY=8BITMIME; parameters the
// server does not offer are left out rather than refused by it.
TEST_F(SmtpProxySessionTest, TheClientsMailParametersGoOnTheProxysMailFrom) {
    // The client's MAIL parameters are BODY, SIZE and RET; each case's EHLO reply decides which of
    // them survive onto the proxy's own MAIL FROM.
    struct Case { const char* ehlo; const char* proxyMail; };
    const Case cases[] = {
        {"250-up\r\n250-8BITMIME\r\n250-SIZE 1000000\r\n250 DSN\r\n",
         "MAIL FROM:<alice@example.test> BODY=8BITMIME SIZE=1234 RET=HDRS\r\n"},
        {"250-up\r\n250 SIZE 1000000\r\n", "MAIL FROM:<alice@example.test> SIZE=1234\r\n"},
        {"250 up\r\n", "MAIL FROM:<alice@example.test>\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ehlo);
        FakeSink fresh;
        protocol::SmtpProxySession s(1, fresh);
        s.clientBytes("EHLO pc.test\r\nMAIL FROM:<alice@example.test> BODY=8BITMIME SIZE=1234 RET=HDRS\r\n");
        s.serverBytes("220 up\r\n");
        // Clears the forwarded EHLO so that only the MAIL FROM sent after the EHLO reply is
        // compared.
        fresh.server.clear();
        s.serverBytes(c.ehlo);
        EXPECT_EQ(fresh.server, c.proxyMail);
    }
}

// Both streams are cut into pieces of 1, 2, 3, 5 or 7 bytes; a cut falling inside a CR LF or a
// multiline reply must give the same result as whole lines.
TEST_F(SmtpProxySessionTest, PiecesAreReassembledWhereverTheyAreCut) {
    const std::string fromClient = "EHLO pc.test\r\nMAIL FROM:<alice@example.test>\r\n";
    const std::string fromServer = "220-up\r\n220 ready\r\n250-up\r\n250-SIZE 100\r\n250 HELP\r\n";
    for (const std::size_t piece : {1u, 2u, 3u, 5u, 7u}) {
        FakeSink cut;
        protocol::SmtpProxySession s(1, cut);
        for (std::size_t i = 0; i < fromClient.size(); i += piece) s.clientBytes(fromClient.substr(i, piece));
        // The server's bytes arrive only after all the client's, so the client lines wait on the
        // connection until the greeting is complete.
        for (std::size_t i = 0; i < fromServer.size(); i += piece) s.serverBytes(fromServer.substr(i, piece));
        EXPECT_EQ(cut.client, kEhloReply) << piece;
        EXPECT_EQ(cut.connects.size(), 1u) << piece;
        EXPECT_EQ(cut.server, "EHLO pc.test\r\nMAIL FROM:<alice@example.test>\r\n") << piece;
    }
}

// Message text must be forwarded byte for byte until the end marker CR LF dot CR LF, however it is
// split.
TEST_F(SmtpProxySessionTest, MessageTextPassesUntouchedUpToItsEnd) {
    // Lines a command parser would take for commands, stuffed dots, and near-ends.
    const std::string text =
        std::string("Subject: t\r\n\r\nQUIT\r\nRSET\r\n..\r\n.. two\r\n. \r\n\n.\n\r\n.x\r\n\xff") + '\0' + "\r\n.\r\n";
    for (const std::size_t piece : {1u, 2u, 3u, 4u, 64u}) {
        SCOPED_TRACE(piece);
        FakeSink cut;
        protocol::SmtpProxySession s(1, cut);
        s.clientBytes("EHLO pc\r\nMAIL FROM:<alice@example.test>\r\nRCPT TO:<c@example.test>\r\nDATA\r\n");
        // The greeting, then the replies to EHLO, MAIL and RCPT, in that order.
        for (const char* reply : {"220 up\r\n", "250 up\r\n", "250 ok\r\n", "250 ok\r\n"}) s.serverBytes(reply);
        s.serverBytes("354 go\r\n");
        cut.server.clear();
        cut.client.clear();
        const std::string all = text + "QUIT\r\n";  // a pipelined QUIT behind the final dot
        for (std::size_t i = 0; i < all.size(); i += piece) s.clientBytes(all.substr(i, piece));
        // The server receives the text exactly as sent, stuffed dots included, so the proxy does
        // no dot-unstuffing on the way.
        EXPECT_EQ(cut.server, text);
        EXPECT_EQ(cut.client, "") << "QUIT waits for the reply to the message";
        s.serverBytes("250 queued\r\n");
        // Once the message is answered, the held QUIT is handled: the proxy replies 221 to the
        // client itself and also sends QUIT upstream.
        EXPECT_EQ(cut.client, "250 queued\r\n221 closing transmission channel\r\n");
        EXPECT_EQ(cut.server, text + "QUIT\r\n");
        EXPECT_TRUE(s.finished());
    }
}

// DATA with RSET and a dot pipelined behind it, all sent before the server's 354.
TEST_F(SmtpProxySessionTest, TextSentBeforeThe354IsStillMessageText) {
    openTransaction();
    client("RCPT TO:<c@example.test>\r\n");
    server("250 ok\r\n");
    Take(sink.server);
    // Only DATA goes upstream; the lines behind it wait, because they cannot be sorted into
    // commands or text before the 354.
    EXPECT_EQ(client("DATA\r\nRSET\r\n.\r\n"), "");
    EXPECT_EQ(Take(sink.server), "DATA\r\n");
    EXPECT_EQ(server("354 go\r\n"), "354 go\r\n");
    // After the 354 they go as message text, so RSET is not taken as a command.
    EXPECT_EQ(Take(sink.server), "RSET\r\n.\r\n");
}

TEST_F(SmtpProxySessionTest, SecondMessageAndAnotherAccountInOneSession) {
    openTransaction();
    client("RCPT TO:<c@example.test>\r\n");
    server("250 ok\r\n");
    client("DATA\r\n");
    server("354 go\r\n");
    client("one\r\n.\r\n");
    EXPECT_EQ(server("250 queued\r\n"), "250 queued\r\n");
    // After the message is queued the transaction is over and the state falls back to Greeted,
    // ready for another MAIL FROM.
    EXPECT_EQ(session.state(), protocol::SmtpProxySession::RemoteState::Greeted);
    Take(sink.server);

    // The same account goes on through the open connection.
    EXPECT_EQ(client("mail FROM:<Alice@example.test>\r\n"), "");
    EXPECT_EQ(Take(sink.server), "mail FROM:<Alice@example.test>\r\n");
    EXPECT_EQ(server("250 ok\r\n"), "250 ok\r\n");
    EXPECT_EQ(session.state(), protocol::SmtpProxySession::RemoteState::MailSent);
    // With a server connected, RSET is forwarded and answered by the server instead of getting the
    // proxy's own reply.
    EXPECT_EQ(client("RSET\r\n"), "");
    EXPECT_EQ(Take(sink.server), "RSET\r\n") << "RSET reaches a connected server";
    EXPECT_EQ(server("250 reset\r\n"), "250 reset\r\n");
    EXPECT_EQ(session.state(), protocol::SmtpProxySession::RemoteState::Greeted);

    // Another account sends through its own server.
    client("MAIL FROM:<bob@example.test>\r\n");
    EXPECT_EQ(Take(sink.server), "QUIT\r\n");
    EXPECT_EQ(sink.drops, 1);
    ASSERT_EQ(sink.connects.size(), 2u);
    EXPECT_EQ(sink.connects[1].host, "smtp.bob.test");
    // bob's host is trimmed of its spaces, and with no port set the port is 25.
    EXPECT_EQ(sink.connects[1].port, 25);
    EXPECT_EQ(session.sender(), "bob@example.test");
}

// ---------------------------------------------------------------- refusals and limits

TEST_F(SmtpProxySessionTest, SendersThatAreNotAccountsAreRefused) {
    struct Case { const char* sender; const char* reply; };
    // An empty sender is refused like a stranger; nohost and badport are accounts with no usable
    // server and get 421 instead of 550.
    const Case cases[] = {
        {"stranger@example.test", "550 5.7.1 Relaying denied: the sender is not one of the accounts\r\n"},
        {"", "550 5.7.1 Relaying denied: the sender is not one of the accounts\r\n"},
        {"nohost@example.test", "421 4.3.5 No SMTP server is set for this account\r\n"},
        {"badport@example.test", "421 4.3.5 No SMTP server is set for this account\r\n"},
    };
    for (const Case& c : cases) {
        FakeSink fresh;
        protocol::SmtpProxySession s(1, fresh);
        // The RCPT behind each refused MAIL FROM gets no reply at all, because the refusal ends
        // the session.
        s.clientBytes("HELO pc\r\nMAIL FROM:<" + std::string(c.sender) + ">\r\nRCPT TO:<c@example.test>\r\n");
        EXPECT_EQ(fresh.client, "250 glimmerpost\r\n" + std::string(c.reply)) << c.sender;
        EXPECT_TRUE(s.finished()) << c.sender;
        EXPECT_TRUE(fresh.connects.empty()) << c.sender;
        EXPECT_TRUE(s.takeApprovedRecipients().empty()) << c.sender;
    }
}

TEST_F(SmtpProxySessionTest, LinesOverTheCapEndTheSession) {
    // Five bytes of NOOP and a space, 993 x's and CR LF make exactly 1000 bytes, which is still
    // accepted.
    const std::string fits = "NOOP " + std::string(993, 'x') + "\r\n";  // 1000 bytes with CR LF
    EXPECT_EQ(client(fits), "250 OK\r\n");
    // The first 999 bytes of fits end in its CR, so the first line is 1002 bytes with a bare CR
    // inside, and the reply shows length is judged first; the second is 1001 bytes with no line
    // end at all.
    for (const std::string& tooLong : {fits.substr(0, 999) + "y\r\n", std::string(1001, 'z')}) {
        FakeSink fresh;
        protocol::SmtpProxySession s(1, fresh);
        s.clientBytes(tooLong);
        EXPECT_EQ(fresh.client, "500 5.5.2 Line too long\r\n");
        EXPECT_TRUE(s.finished());
    }
}

TEST_F(SmtpProxySessionTest, ErrorsEndTheSessionAfterTheLimit) {
    std::string replies;
    // kMaxBadCommands unknown commands in a row; the replies are joined so the 421 can be found
    // among them.
    for (int i = 0; i < protocol::SmtpProxySession::kMaxBadCommands; ++i) replies += client("junk\r\n");
    EXPECT_TRUE(session.finished());
    EXPECT_NE(replies.find("421 4.7.0 Too many errors"), std::string::npos);
}

// Only errors in a row count: the proxy's own good answers and the server's good
// replies start the count afresh; the server's 500 and 502 count like the proxy's.
TEST_F(SmtpProxySessionTest, OnlyErrorsInARowEndTheSession) {
    const int n = protocol::SmtpProxySession::kMaxBadCommands;
    // One short of the limit, then a good local answer that starts the count over.
    for (int i = 0; i < n - 1; ++i) ASSERT_EQ(client("junk\r\n"), "500 5.5.2 Command not recognized\r\n");
    EXPECT_EQ(client("NOOP\r\n"), "250 OK\r\n");
    // Another run one short of the limit, replies unchecked; the good replies in openTransaction
    // start the count over again.
    for (int i = 0; i < n - 1; ++i) client("VRFY x\r\n");
    openTransaction();
    for (int i = 0; i < n - 1; ++i) {
        // Unknown commands are forwarded once a server is connected, so the client hears only the
        // server's 502, which counts as an error.
        ASSERT_EQ(client("XTND\r\n"), "");
        ASSERT_EQ(server("502 not here\r\n"), "502 not here\r\n");
    }
    // A forwarded NOOP answered with 250 by the server also starts the count over.
    client("NOOP\r\n");
    EXPECT_EQ(server("250 fine\r\n"), "250 fine\r\n");
    for (int i = 0; i < n - 1; ++i) {
        client("XTND\r\n");
        server("500 what\r\n");
    }
    EXPECT_FALSE(session.finished());
    // The nth 500 in a row: the server's reply is passed on first, and the proxy's 421 follows in
    // the same output.
    client("XTND\r\n");
    EXPECT_EQ(server("500 what\r\n"), "500 what\r\n421 4.7.0 Too many errors, closing transmission channel\r\n")
        << "the last one is answered, then the session ends";
    EXPECT_TRUE(session.finished());
}

TEST_F(SmtpProxySessionTest, RandomBytesGetOnlyWellFormedReplies) {
    // A fixed seed, so every run feeds the same bytes.
    std::mt19937 random(20240611);
    const std::string pieces[] = {"\r\n", "\n", ".", "EHLO x\r\n", "MAIL FROM:<", ">", "RCPT TO:<a@b.test>\r\n"};
    for (int round = 0; round < 200; ++round) {
        FakeSink fuzz;
        protocol::SmtpProxySession s(1, fuzz);
        for (int chunk = 0; chunk < 40 && !s.finished(); ++chunk) {
            std::string bytes;
            // Up to 199 bytes per chunk; one addition in eight is a protocol fragment, the rest
            // random bytes, for at most 40 chunks or until the session finishes.
            for (int i = random() % 200; i > 0; --i) {
                if (random() % 8 == 0) bytes += pieces[random() % std::size(pieces)];
                else bytes += static_cast<char>(random() % 256);
            }
            s.clientBytes(bytes);
        }
        std::size_t start = 0;
        // Every reply must be a complete CR LF line of at least four bytes starting with three
        // digits, with no half-written reply left at the end.
        while (start < fuzz.client.size()) {
            const std::size_t end = fuzz.client.find("\r\n", start);
            ASSERT_NE(end, std::string::npos);
            const std::string line = fuzz.client.substr(start, end - start);
            ASSERT_GE(line.size(), 4u) << line;
            EXPECT_TRUE(isdigit(line[0]) && isdigit(line[1]) && isdigit(line[2])) << line;
            start = end + 2;
        }
    }
}

TEST_F(SmtpProxySessionTest, HoldsItsRepliesWhileTheClientIsBacklogged) {
    // While the client is backlogged the session holds its own replies instead of writing them.
    sink.backlogged = true;
    EXPECT_EQ(client("NOOP\r\nNOOP\r\n"), "");
    sink.backlogged = false;
    // resume() releases the held replies in order once the client can take bytes again.
    session.resume();
    EXPECT_EQ(Take(sink.client), "250 OK\r\n250 OK\r\n");

    // While the server owes a reply, lines wait; past the cap the client is held back.
    client("EHLO pc\r\nMAIL FROM:<alice@example.test>\r\n");
    std::string many;
    while (many.size() <= protocol::SmtpProxySession::kMaxBacklog) many += "NOOP\r\n";
    client(many);
    EXPECT_FALSE(session.wantsClientInput());
}

// ---------------------------------------------------------------- the server's faults

TEST_F(SmtpProxySessionTest, ServerFailuresAnswerTheWaitingClientAndEnd) {
    struct Case { const char* name; std::vector<std::string> replies; bool failConnection; const char* last; };
    const Case cases[] = {
        {"no connection", {}, true, "421 4.4.1 Connection to the SMTP server failed\r\n"},
        {"refusing greeting", {"554 go away\r\n"}, false, "421 4.4.0 SMTP server not ready: 554 go away\r\n"},
        {"neither EHLO nor HELO", {"220 up\r\n", "502 no\r\n", "502 no\r\n"}, false,
         "421 4.4.0 SMTP server not ready: 502 no\r\n"},
        {"over-long reply", {"220 up\r\n", "250-" + std::string(5000, 'x')}, false,
         "421 4.4.0 Bad reply from the SMTP server\r\n"},
    };
    // Log level 1 must still record the failed connection that the check after the loop looks for.
    logs::SetLogLevel(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSink fresh;
        protocol::SmtpProxySession s(1, fresh);
        // DATA and the lines before it wait on the server, so a client is waiting when the server
        // fails and must be answered.
        s.clientBytes("EHLO pc\r\nMAIL FROM:<alice@example.test>\r\nRCPT TO:<c@example.test>\r\nDATA\r\n");
        fresh.client.clear();
        for (const std::string& reply : c.replies) s.serverBytes(reply);
        if (c.failConnection) s.serverFailed();
        EXPECT_EQ(fresh.client, c.last);
        EXPECT_TRUE(s.finished());
        // Each failure ends the session and drops the server exactly once.
        EXPECT_EQ(fresh.drops, 1);
    }
    EXPECT_NE(programLog().find("REmoteSMTP socket is not connected"), std::string::npos);
}

TEST_F(SmtpProxySessionTest, ServerWithoutEhloIsGreetedWithHelo) {
    client("EHLO pc.test\r\nMAIL FROM:<alice@example.test>\r\n");
    server("220 up\r\n");
    server("502 5.5.1 EHLO not implemented\r\n");
    // After a 502 to EHLO the proxy retries with HELO, reusing the name from the client's EHLO.
    EXPECT_EQ(Take(sink.server), "EHLO pc.test\r\nHELO pc.test\r\n");
    server("250 up\r\n");
    EXPECT_EQ(Take(sink.server), "MAIL FROM:<alice@example.test>\r\n");
}

TEST_F(SmtpProxySessionTest, LosingTheServerMidMessageEndsButBetweenMessagesDoesNot) {
    openTransaction();
    // Losing the server with no command awaiting a reply does not end the session.
    session.serverFailed();
    EXPECT_FALSE(session.finished()) << "no command was waiting";
    EXPECT_FALSE(session.serverInUse());
    client("MAIL FROM:<alice@example.test>\r\n");
    // The next MAIL FROM simply connects again, making a second connection.
    EXPECT_EQ(sink.connects.size(), 2u);

    FakeSink other;
    protocol::SmtpProxySession mid(2, other);
    mid.clientBytes("EHLO pc\r\nMAIL FROM:<alice@example.test>\r\nDATA\r\n");
    for (const char* reply : {"220 up\r\n", "250 up\r\n", "250 ok\r\n", "354 go\r\n"}) mid.serverBytes(reply);
    // Half a line of message text is pending when the server goes, so the client is told the
    // connection was lost and the session ends.
    mid.clientBytes("half a mess");
    other.client.clear();
    mid.serverFailed();
    EXPECT_EQ(other.client, "421 4.4.2 Connection to the SMTP server was lost\r\n");
    EXPECT_TRUE(mid.finished());
}

TEST_F(SmtpProxySessionTest, LosingTheServerInTheMiddleOfAuthEndsTheSession) {
    openTransaction();
    // The server's 334 leaves the client expecting to answer an AUTH challenge when the server is
    // lost.
    client("AUTH LOGIN\r\n");
    server("334 VXNlcm5hbWU6\r\n");
    Take(sink.server);
    session.serverFailed();
    EXPECT_EQ(Take(sink.client), "421 4.4.2 Connection to the SMTP server was lost\r\n");
    EXPECT_TRUE(session.finished());
    // The client's answer to the 334 must not be sent anywhere, since there is no server left to
    // hear it.
    client("YWxpY2U=\r\n");
    EXPECT_EQ(sink.server, "") << "the answer to the 334 goes nowhere";
}

TEST_F(SmtpProxySessionTest, IdleTimeOutSaysGoodbyeToBoth) {
    openTransaction();
    Take(sink.server);
    // An idle client gets a 421 timeout, the server gets QUIT, and the session ends.
    session.clientIdle();
    EXPECT_EQ(Take(sink.client), "421 4.4.2 Timeout, closing transmission channel\r\n");
    EXPECT_EQ(Take(sink.server), "QUIT\r\n");
    EXPECT_TRUE(session.finished());
}

// A security value nobody can read is no plain text: no connection for the mail, and
// the log names the key, what it holds and what it may hold, whatever LogLevel says.
TEST_F(SmtpProxySessionTest, AnUnknownSecurityValueMakesNoConnection) {
    // Log level 0, yet the fault must still be logged.
    logs::SetLogLevel(0);
    struct Case {
        const char* keys;
        const char* fault;
    } const cases[] = {
        {"SMTPSecurity=STARTTLS\r\n", "SMTPSecurity holds \"STARTTLS\"; it may hold 0 (None), 1 (STARTTLS) or 2 (SSL/TLS)"},
        {"SMTPRequiresAuth=1\r\nSMTPAuthType=1\r\nPOP3Server=127.0.0.1\r\nPOP3Security=yes\r\n",
         "POP3Security holds \"yes\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // accounts.ini is rewritten for each case before carol's session is made, with carol's
        // server set and the case's keys added.
        testing_support::WriteFile(dir() / "accounts.ini", std::string("[carol@example.test]\r\nSMTPServer=127.0.0.1\r\n") +
                                                                   "SMTPServerPort=2525\r\n" + c.keys);
        FakeSink other;
        protocol::SmtpProxySession carol(2, other);
        carol.start();
        carol.clientBytes("EHLO pc.test\r\nMAIL FROM:<carol@example.test>\r\n");
        // The greeting and EHLO reply arrive as usual; the 421 comes only at MAIL FROM, when the
        // account's settings are read, and no connection is made.
        EXPECT_EQ(other.client, "220 glimmerpost ESMTP\r\n" + kEhloReply +
                                    "421 4.7.0 The account's security setting is not valid\r\n");
        EXPECT_TRUE(other.connects.empty());
        EXPECT_TRUE(carol.finished());
        EXPECT_TRUE(logHas("SMTP proxy could not relay the mail of carol@example.test: " + std::string(c.fault)))
            << programLog();
    }
}

// ---------------------------------------------------------------- the log

TEST_F(SmtpProxySessionTest, LogsTheTrafficWithPasswordsMaskedAndControlsReplaced) {
    // Level 4 logs the traffic itself, client side as SMTPL and server side as SMTPR.
    logs::SetLogLevel(4);
    openTransaction();
    // An AUTH PLAIN with its credential on the command line, then an AUTH LOGIN whose two answers
    // come as lines of their own.
    client("AUTH PLAIN AGCosOOtRXHhM2JgsP==\r\n");
    server("535 no\r\n");
    client("AUTH LOGIN\r\n");
    server("334 VXNlcm5hbWU6\r\n");
    client("YWxpY2U=\r\n");
    server("334 UGFzc3dvcmQ6\r\n");
    client("c2VjcmV0\r\n");
    server("235 ok\r\n");
    // A control byte and an escape sequence, which the log must show as question marks.
    client("NOOP \x01\x1b[1m\r\n");
    server("250 ok\r\n");
    // However the client spaces the command word, and in whatever case, it is an AUTH.
    client("AUTH\tPLAIN\tdGGrVUIcJ9GfnU==\r\n");
    server("535 no\r\n");
    client(" auth  PLAIN bGVhZC1zZWNyZXQ=\r\n");
    server("535 no\r\n");
    client("\tAuTh\tLOGIN\r\n");
    server("334 VXNlcm5hbWU6\r\n");
    client("dGFiLWxvZ2lu\r\n");
    server("535 no\r\n");
    const std::string log = programLog();
    // None of the credentials may appear anywhere in the log.
    for (const char* secret : {"AGCosOOtRXHhM2JgsP==", "YWxpY2U=", "c2VjcmV0", "dGGrVUIcJ9GfnU==",
                               "bGVhZC1zZWNyZXQ=", "dGFiLWxvZ2lu"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    // A multiline reply is logged as one line joined by spaces; the lines sent upstream are tagged
    // 1:1 and 1:2; AUTH arguments and answer lines appear as ****.
    for (const char* line : {"SMTPL <-1 EHLO pc.test\r\n",
                             "SMTPL ->1 250-glimmerpost 250-PIPELINING 250 8BITMIME\r\n",
                             "Started SMTP session for alice@example.test on proxy socket #1\r\n",
                             "SMTPR <-1 220 upstream\r\n", "SMTPR ->1:1 EHLO pc.test\r\n",
                             "SMTPR ->1:2 MAIL FROM:<alice@example.test>\r\n", "SMTPL <-1 AUTH PLAIN ****\r\n",
                             "SMTPL <-1 ****\r\n", "SMTPL <-1 NOOP ??[1m\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

}  // namespace

// Towards an account that asks for STARTTLS: EHLO even after the client's HELO, the
// upgrade on the server's 220, nothing read from the plain stream after it, EHLO
// again, and only then the proxy's MAIL FROM. Without STARTTLS on offer, or when the
// handshake fails, the client hears 421 and the server gets no MAIL FROM.
TEST_F(SmtpProxySessionTest, StartTlsTowardsTheServerComesBeforeTheTransaction) {
    // SMTPSecurity=1 makes alice's server require STARTTLS before the transaction.
    testing_support::WriteFile(dir() / "accounts.ini",
                               "[alice@example.test]\r\nSMTPServer=127.0.0.1\r\nSMTPServerPort=2525\r\n"
                               "SMTPSecurity=1\r\n");
    // The client said HELO, yet the proxy must still send EHLO upstream to learn whether STARTTLS
    // is offered.
    ASSERT_EQ(client("HELO pc.test\r\nMAIL FROM:<alice@example.test>\r\n"), "250 glimmerpost\r\n");
    ASSERT_EQ(sink.connects.size(), 1u);
    // The security value is passed with the address for the sink to use.
    EXPECT_EQ(sink.connects[0].security, 1);
    EXPECT_EQ(server("220 upstream\r\n"), "");
    EXPECT_EQ(Take(sink.server), "EHLO pc.test\r\n");
    EXPECT_EQ(server("250-upstream\r\n250 STARTTLS\r\n"), "");
    EXPECT_EQ(Take(sink.server), "STARTTLS\r\n");
    // The 220 to STARTTLS asks the sink for the upgrade; the 250 behind it in the same chunk is
    // plain-stream data and is ignored.
    EXPECT_EQ(server("220 go ahead\r\n250 injected\r\n"), "");
    EXPECT_EQ(sink.upgrades, 1);
    // Further plain bytes before the handshake completes are ignored too, and nothing is sent.
    EXPECT_EQ(server("250 2.1.0 injected sender ok\r\n"), "");
    EXPECT_EQ(Take(sink.server), "");
    // Once TLS is up, EHLO is sent again, and only its reply lets the MAIL FROM go out.
    session.serverTlsStarted();
    EXPECT_EQ(Take(sink.server), "EHLO pc.test\r\n");
    EXPECT_EQ(server("250-upstream\r\n250 8BITMIME\r\n"), "");
    EXPECT_EQ(Take(sink.server), "MAIL FROM:<alice@example.test>\r\n");
    EXPECT_EQ(server("250 2.1.0 sender ok\r\n"), "250 2.1.0 sender ok\r\n");

    // Two failures: the server does not offer STARTTLS, or it offers it and the handshake then
    // fails.
    for (const bool offered : {false, true}) {
        SCOPED_TRACE(offered ? "handshake fails" : "not offered");
        FakeSink other;
        protocol::SmtpProxySession s{2, other};
        s.start();
        s.clientBytes("EHLO pc.test\r\nMAIL FROM:<alice@example.test>\r\n");
        s.serverBytes("220 upstream\r\n");
        s.serverBytes(offered ? "250-upstream\r\n250 STARTTLS\r\n" : "250-upstream\r\n250 AUTH PLAIN\r\n");
        if (offered) {
            s.serverBytes("220 go ahead\r\n");
            s.serverTlsFailed("the certificate of 127.0.0.1 was refused: self-signed");
        }
        EXPECT_TRUE(s.finished());
        // Either way the client hears a 421 4.7.0, the session ends, and no MAIL FROM goes
        // upstream.
        EXPECT_NE(other.client.find("421 4.7.0"), std::string::npos) << other.client;
        EXPECT_EQ(other.server.find("MAIL FROM"), std::string::npos) << other.server;
    }
}
