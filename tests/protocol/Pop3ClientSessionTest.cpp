// The collector's POP3 protocol as transcripts: what the server says, what the session
// sends back, and what it asks of its owner.
#include "protocol/Pop3ClientSession.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/util/Log.h"
#include "core/TempFolder.h"

using namespace protocol;

namespace {

constexpr const char* kAccount = "me@home.test";

// The owner: verdicts by message number (Accept unless set), stores that fail.
struct FakeOwner : Pop3SessionHandler {
    // Message numbers start at 1. A number missing from the map is classified Accept.
    std::map<int, FilterVerdict> verdicts;
    std::set<int> failingStores;
    bool commitWorks = true;
    std::vector<std::string> headers;  // TOP data as handed over
    // Keyed by message number. The stored text is exactly what the session handed over, including
    // dot-stuffed lines.
    std::map<int, std::string> stored;
    std::vector<std::string> points;
    int commits = 0;

    // Records the TOP data in arrival order and answers with the configured verdict, or Accept.
    // The reason text is fixed because no test reads it.
    Classified classify(int number, std::string data) override {
        headers.push_back(std::move(data));
        const auto it = verdicts.find(number);
        return {it == verdicts.end() ? FilterVerdict::Accept : it->second, "reason"};
    }
    bool store(int number, const Classified&, std::string message) override {
        if (failingStores.count(number)) return false;
        stored[number] = std::move(message);
        return true;
    }
    bool commit() override {
        ++commits;
        return commitWorks;
    }
    void checkpoint(std::string_view point) override { points.emplace_back(point); }
    // The messages that cannot be collected: met, known before, still there.
    std::vector<UncollectableMessage> met, known;
    std::optional<std::vector<UncollectableMessage>> present;
    void uncollectable(const UncollectableMessage& m) override { met.push_back(m); }
    // Feeds the session the messages a previous session left behind. The session matches them
    // against the server's UIDL or LIST answer.
    std::vector<UncollectableMessage> knownUncollectable() override { return known; }
    void stillOnServer(std::vector<UncollectableMessage> p) override { present = std::move(p); }
};

std::string topData(int n) {
    return "From: s" + std::to_string(n) + "@there.test\r\nSubject: m" + std::to_string(n) + "\r\n\r\n";
}
std::string messageData(int n) { return topData(n) + "body " + std::to_string(n) + "\r\n..stuffed\r\n"; }

// A session and the commands it sent, one per entry, "<end>" when it ended.
class Transcript {
public:
    // The session settings are built from the account, the user and password that appear as
    // USER/PASS arguments, and the STLS switch.
    explicit Transcript(FakeOwner& owner, bool startTls = false)
        : session_({kAccount, "alice", "secret", startTls}, owner) {}

    // The server's bytes, fed in pieces of `piece` (0: at once).
    void server(const std::string& bytes, std::size_t piece = 0) {
        // Piece size 0 means all bytes at once. Otherwise the last piece may be shorter, because
        // substr clamps at the end.
        if (piece == 0) piece = bytes.size();
        // The actions returned for each piece are recorded before the next piece is fed, so the
        // command order matches what the session emitted.
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            take(session_.received(std::string_view(bytes).substr(at, piece)));
    }
    // End becomes "<end>" and StartTls becomes "<starttls>". Any other action is command bytes
    // with their final two characters, the CRLF, cut off, so "USER alice\r\n" becomes "USER
    // alice".
    void take(const std::vector<Pop3Action>& actions) {
        for (const Pop3Action& a : actions)
            sent_.push_back(a.kind == Pop3Action::Kind::End        ? "<end>"
                            : a.kind == Pop3Action::Kind::StartTls ? "<starttls>"
                                                                   : a.bytes.substr(0, a.bytes.size() - 2));
    }
    // The commands sent since the last call.
    std::vector<std::string> sent() {
        // Copies from the first unread entry to the end, then moves the read mark. Each command is
        // therefore returned by exactly one call.
        std::vector<std::string> out(sent_.begin() + static_cast<long>(read_), sent_.end());
        read_ = sent_.size();
        return out;
    }
    std::string last() { return sent_.empty() ? "" : sent_.back(); }
    Pop3ClientSession& session() { return session_; }

    // Answers the greeting, USER and PASS. The session then has sent USER, PASS and STAT, and
    // sent() discards them, so a test's next step is the reply to STAT.
    void login() {
        server("+OK ready\r\n");
        server("+OK\r\n");
        server("+OK\r\n");
        sent();
    }

    // Answers every command like a well-behaved server until the session ends;
    // `refuse` holds the commands that get "-ERR".
    std::vector<std::string> serveUntilEnd(const std::set<std::string>& refuse = {}) {
        // Replies only to the newest command, then checks again. The 1000-step guard stops a
        // session that never ends.
        std::vector<std::string> commands;
        for (int guard = 0; guard < 1000 && !session_.ended(); ++guard) {
            const std::string command = last();
            commands.push_back(command);
            // TOP n and RETR n get the matching multi-line data with its ".\r\n" terminator. Every
            // other command, including DELE, LIST, UIDL and QUIT, gets a bare "+OK".
            if (refuse.count(command)) server("-ERR refused\r\n");
            else if (command.rfind("TOP ", 0) == 0) server("+OK\r\n" + topData(std::stoi(command.substr(4))) + ".\r\n");
            else if (command.rfind("RETR ", 0) == 0)
                server("+OK\r\n" + messageData(std::stoi(command.substr(5))) + ".\r\n");
            else server("+OK\r\n");
        }
        // The loop records each command before answering it. This final push adds the "<end>" the
        // last reply produced, so the list runs from the command pending at the call to "<end>".
        commands.push_back(last());
        return commands;
    }

private:
    Pop3ClientSession session_;
    std::vector<std::string> sent_;
    std::size_t read_ = 0;
};

using Commands = std::vector<std::string>;

}  // namespace

class Pop3ClientSessionTest : public testing_support::TempFolderTest {};

// Each reply draws exactly one command. With "+OK 0 0" to STAT, no TOP or RETR is sent before
// QUIT.
TEST_F(Pop3ClientSessionTest, LogsInCountsAndQuitsAnEmptyMailbox) {
    FakeOwner owner;
    Transcript t(owner);
    t.server("+OK dovecot ready.\r\n");
    EXPECT_EQ(t.sent(), Commands{"USER alice"});
    t.server("+OK\r\n");
    EXPECT_EQ(t.sent(), Commands{"PASS secret"});
    t.server("+OK Logged in.\r\n");
    EXPECT_EQ(t.sent(), Commands{"STAT"});
    t.server("+OK 0 0\r\n");
    EXPECT_EQ(t.sent(), Commands{"QUIT"});
    t.server("+OK Logging out.\r\n");
    EXPECT_EQ(t.sent(), Commands{"<end>"});
    EXPECT_EQ(t.session().outcome().end, Pop3End::Quit);
    EXPECT_TRUE(t.session().outcome().errorLine.empty());
}

// STLS (RFC 2595 4): the upgrade comes before USER; what the server sent after its
// +OK and before the handshake ended is never read as a reply (RFC 3207 4.2).
TEST_F(Pop3ClientSessionTest, StlsComesBeforeUserAndWhatCameBeforeTheHandshakeIsDropped) {
    FakeOwner owner;
    Transcript t(owner, true);
    t.server("+OK ready\r\n");
    EXPECT_EQ(t.sent(), Commands{"STLS"});
    // An attacker's reply rides along with the +OK, and more comes during the handshake.
    t.server("+OK Begin TLS negotiation\r\n+OK\r\n");
    EXPECT_EQ(t.sent(), Commands{"<starttls>"});
    // Bytes arriving while the handshake runs draw no command.
    t.server("+OK\r\n");
    EXPECT_TRUE(t.sent().empty());
    // The session continues only once told the handshake finished, and its next action is USER.
    t.take(t.session().tlsStarted());
    EXPECT_EQ(t.sent(), Commands{"USER alice"});
    t.server("+OK\r\n");
    EXPECT_EQ(t.sent(), Commands{"PASS secret"});

    struct Case {
        const char* name;
        std::function<void(Transcript&)> fault;
        const char* failure;
    };
    // One case refuses STLS. The other accepts it, then reports a handshake failure through
    // tlsFailed with the text that must appear in outcome().failure.
    const Case cases[] = {
        {"refused", [](Transcript& s) { s.server("-ERR Unknown command\r\n"); }, "does not offer STLS"},
        {"handshake failed",
         [](Transcript& s) {
             s.server("+OK\r\n");
             s.take(s.session().tlsFailed("the certificate of pop.example was refused: expired"));
         },
         "the certificate of pop.example was refused: expired"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeOwner o;
        Transcript f(o, true);
        f.server("+OK ready\r\n");
        f.sent();
        c.fault(f);
        const Commands sent = f.sent();
        EXPECT_EQ(sent.back(), "<end>");
        // In both failures no USER is ever sent, the session ends, and quitSent stays false.
        for (const std::string& command : sent) EXPECT_EQ(command.rfind("USER", 0), std::string::npos);
        EXPECT_NE(f.session().outcome().failure.find(c.failure), std::string::npos) << f.session().outcome().failure;
        EXPECT_FALSE(f.session().outcome().quitSent);
    }
}

// Every message gets a TOP first. The verdicts then decide the second pass: LeaveOnServer sends
// nothing, DeleteFromServer sends DELE without RETR, and the other verdicts send RETR then DELE.
TEST_F(Pop3ClientSessionTest, TheVerdictsDecideTheSecondPass) {
    using V = FilterVerdict;
    const struct {
        std::vector<V> verdicts;
        Commands second;
    } cases[] = {
        {{V::Accept, V::LeaveOnServer, V::DeleteFromServer}, {"RETR 1", "DELE 1", "DELE 3", "QUIT"}},
        {{V::LeaveOnServer, V::LeaveOnServer, V::LeaveOnServer}, {"QUIT"}},
        {{V::Accept, V::LeaveOnServer, V::LeaveOnServer}, {"RETR 1", "DELE 1", "QUIT"}},
        {{V::LeaveOnServer, V::UnknownSender, V::LeaveOnServer}, {"RETR 2", "DELE 2", "QUIT"}},
        {{V::ServiceMessage, V::RegistrationReply, V::HoldUnregistered},
         {"RETR 1", "DELE 1", "RETR 2", "DELE 2", "RETR 3", "DELE 3", "QUIT"}},
    };
    for (const auto& c : cases) {
        FakeOwner owner;
        // Verdicts are listed for messages 1 to 3 in order, so index i belongs to message i + 1.
        for (std::size_t i = 0; i < c.verdicts.size(); ++i) owner.verdicts[static_cast<int>(i) + 1] = c.verdicts[i];
        Transcript t(owner);
        t.login();
        t.server("+OK 3 300\r\n");
        Commands expected{"TOP 1 0", "TOP 2 0", "TOP 3 0"};
        expected.insert(expected.end(), c.second.begin(), c.second.end());
        expected.push_back("<end>");
        EXPECT_EQ(t.serveUntilEnd(), expected);
        // Commit happens exactly once however many messages were stored, including when none were.
        EXPECT_EQ(owner.commits, 1) << "the stores are committed once, before QUIT";
    }
}

TEST_F(Pop3ClientSessionTest, AMessageThatCannotBeStoredStaysAndTheRestGoOn) {
    FakeOwner owner;
    owner.failingStores = {2};
    Transcript t(owner);
    t.login();
    t.server("+OK 3 300\r\n");
    // Message 2 is retrieved, but its store fails, so it gets no DELE. Messages 1 and 3 are
    // handled as usual and the session still quits.
    EXPECT_EQ(t.serveUntilEnd(), (Commands{"TOP 1 0", "TOP 2 0", "TOP 3 0", "RETR 1", "DELE 1", "RETR 2", "RETR 3",
                                           "DELE 3", "QUIT", "<end>"}));
    EXPECT_EQ(t.session().outcome().end, Pop3End::Quit);
}

TEST_F(Pop3ClientSessionTest, ACommitThatFailsEndsWithoutQuit) {
    FakeOwner owner;
    owner.commitWorks = false;
    Transcript t(owner);
    t.login();
    t.server("+OK 1 100\r\n");
    // No QUIT follows a failed commit. Under POP3, DELE marks only take effect once the server
    // gets QUIT, so message 1 stays on the server.
    EXPECT_EQ(t.serveUntilEnd(), (Commands{"TOP 1 0", "RETR 1", "DELE 1", "<end>"}));
    EXPECT_FALSE(t.session().outcome().quitSent);
    EXPECT_EQ(t.session().outcome().end, Pop3End::Failed);
    EXPECT_NE(t.session().outcome().errorLine.find("Error in POP3Client::DataArrival() "), std::string::npos);
    EXPECT_EQ(owner.points, (std::vector<std::string>{"after-retr", "after-save", "after-dele"}));
}

TEST_F(Pop3ClientSessionTest, RefusalsOfOneMessageLeaveOnlyThatMessage) {
    logs::SetLogLevel(1);
    FakeOwner owner;
    Transcript t(owner);
    t.login();
    t.server("+OK 3 300\r\n");
    // The refused TOP leaves message 2 without a classify call. The refused RETR leaves message 1
    // unstored and without DELE. The refused DELE still lets the session quit.
    const Commands commands = t.serveUntilEnd({"TOP 2 0", "RETR 1", "DELE 3"});
    EXPECT_EQ(commands, (Commands{"TOP 1 0", "TOP 2 0", "TOP 3 0", "RETR 1", "RETR 3", "DELE 3", "QUIT", "<end>"}));
    EXPECT_EQ(t.session().decisions().at(1).verdict, FilterVerdict::LeaveOnServer);
    // Only messages 1 and 3 reach classify. The "-ERR" answer to TOP 2 is not parsed as headers.
    EXPECT_EQ(owner.headers.size(), 2u) << "a refused TOP is never taken for a header block";
    EXPECT_EQ(owner.stored.count(1), 0u);
    EXPECT_EQ(t.session().outcome().end, Pop3End::Quit);
    // The error line joins the account and the server's "-ERR" line.
    EXPECT_NE(programLog().find("POP3 Error! User me@home.test:-ERR refused"), std::string::npos);
}

TEST_F(Pop3ClientSessionTest, ANegativeReplyBeforeTheDataEndsTheSession) {
    const struct {
        int answered;  // positive replies before the negative one
        const char* lastCommand;
    } cases[] = {{0, ""}, {1, "USER alice"}, {2, "PASS secret"}, {3, "STAT"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastCommand);
        FakeOwner owner;
        Transcript t(owner);
        for (int i = 0; i < c.answered; ++i) t.server("+OK\r\n");
        EXPECT_EQ(t.last(), c.lastCommand);
        t.sent();
        t.server("-ERR [AUTH] Authentication failed.\r\n");
        EXPECT_EQ(t.sent(), Commands{"<end>"}) << "no QUIT, no further command";
        EXPECT_EQ(t.session().outcome().end, Pop3End::Negative);
        EXPECT_EQ(t.session().outcome().errorLine, "POP3 Error! User me@home.test:-ERR [AUTH] Authentication failed.");
        EXPECT_FALSE(t.session().outcome().errorFirst);
    }
}

TEST_F(Pop3ClientSessionTest, RepliesSplitByteByByteGiveTheSameSession) {
    // Feeding all bytes at once, one at a time, and five at a time must give the same commands,
    // headers and stored text. Status lines and data are therefore assembled across reads.
    for (std::size_t piece : {0u, 1u, 5u}) {
        SCOPED_TRACE(piece);
        FakeOwner owner;
        // Message 2 is marked for deletion, so it gets DELE 2 without RETR.
        owner.verdicts[2] = FilterVerdict::DeleteFromServer;
        Transcript t(owner);
        t.server("+OK ready\r\n", piece);
        t.server("+OK\r\n", piece);
        t.server("+OK\r\n", piece);
        t.server("+OK 2 320\r\n", piece);
        t.server("+OK\r\n" + topData(1) + ".\r\n", piece);
        t.server("+OK\r\n" + topData(2) + ".\r\n", piece);
        t.server("+OK 120 octets\r\n" + messageData(1) + ".\r\n", piece);
        t.server("+OK\r\n", piece);
        t.server("+OK\r\n", piece);
        t.server("+OK bye\r\n", piece);
        EXPECT_EQ(t.sent(), (Commands{"USER alice", "PASS secret", "STAT", "TOP 1 0", "TOP 2 0", "RETR 1", "DELE 1",
                                      "DELE 2", "QUIT", "<end>"}));
        EXPECT_EQ(owner.headers, (std::vector<std::string>{topData(1), topData(2)}));
        EXPECT_EQ(owner.stored.at(1), messageData(1)) << "the wire form, dot-stuffing kept";
    }
}

TEST_F(Pop3ClientSessionTest, EndsWithoutQuitWhenTheServerFails) {
    {
        SCOPED_TRACE("the server closes in the middle of RETR");
        FakeOwner owner;
        Transcript t(owner);
        t.login();
        t.server("+OK 1 100\r\n+OK\r\n" + topData(1) + ".\r\n");
        // The RETR data is cut short and the connection closes. Nothing partial is stored, and the
        // end is ServerClosed rather than Failed.
        t.server("+OK\r\nFrom: s1@there.test\r\nSub");
        t.take(t.session().closed());
        EXPECT_EQ(t.last(), "<end>");
        EXPECT_TRUE(owner.stored.empty());
        EXPECT_EQ(t.session().outcome().end, Pop3End::ServerClosed);
        EXPECT_FALSE(t.session().outcome().quitSent);
    }
    {
        SCOPED_TRACE("a status line without an end, past its cap");
        FakeOwner owner;
        Transcript t(owner);
        t.login();
        t.server("+OK 1 100\r\n+OK ");
        // The status line passes its cap by one byte with no CRLF. The session ends TooLong
        // without waiting for the rest, and classify is never called.
        t.server(std::string(Pop3ClientSession::kMaxStatusLine + 1, 'x'));
        EXPECT_EQ(t.last(), "<end>");
        EXPECT_EQ(t.session().outcome().end, Pop3End::TooLong);
        EXPECT_TRUE(owner.headers.empty());
    }
    {
        SCOPED_TRACE("an unreadable STAT reply");
        FakeOwner owner;
        Transcript t(owner);
        t.login();
        // STAT must answer with a count. "many" is not one, so the session ends Failed and quotes
        // the reply.
        t.server("+OK many\r\n");
        EXPECT_EQ(t.sent(), Commands{"<end>"});
        EXPECT_EQ(t.session().outcome().end, Pop3End::Failed);
        EXPECT_EQ(t.session().outcome().errorLine,
                  "Error in POP3Client::DataArrival() unreadable STAT reply: +OK many");
    }
    {
        SCOPED_TRACE("no reply in time, and a socket error first in the log");
        FakeOwner owner;
        Transcript t(owner);
        // A timeout ends the session at once, and the error line names the account.
        t.take(t.session().timedOut("no reply for 120 seconds"));
        EXPECT_EQ(t.sent(), Commands{"<end>"});
        EXPECT_EQ(t.session().outcome().errorLine, "POP3 Error! User me@home.test:no reply for 120 seconds");
        // A second session shares the same owner. A socket error is logged as "Winsock Error: #" +
        // code + tab + text and marked errorFirst.
        Transcript u(owner);
        u.take(u.session().socketError(10061, "Connection refused"));
        EXPECT_EQ(u.session().outcome().errorLine, "Winsock Error: #10061\tConnection refused");
        EXPECT_TRUE(u.session().outcome().errorFirst);
    }
}

TEST_F(Pop3ClientSessionTest, CheckpointsComeInSessionOrder) {
    FakeOwner owner;
    Transcript t(owner);
    t.login();
    t.server("+OK 1 100\r\n");
    t.serveUntilEnd();
    // This is the full order for one collected message: the store comes after RETR, the DELE after
    // the store, and the checkpoints around QUIT come last.
    EXPECT_EQ(owner.points,
              (std::vector<std::string>{"after-retr", "after-save", "after-dele", "before-quit", "after-quit"}));
}

TEST_F(Pop3ClientSessionTest, ThePasswordNeverReachesTheLog) {
    // At this level each command is logged with a "> " prefix.
    logs::SetLogLevel(Pop3ClientSession::kTranscriptLogLevel);
    FakeOwner owner;
    Transcript t(owner);
    t.login();
    const std::string log = programLog();
    EXPECT_NE(log.find("> USER alice"), std::string::npos);
    // PASS appears in the log with its argument masked, and the password text appears nowhere in
    // it.
    EXPECT_NE(log.find("> PASS ********"), std::string::npos);
    EXPECT_EQ(log.find("secret"), std::string::npos);
}

TEST_F(Pop3ClientSessionTest, AHugeMessageCountIsHandledAPartAtATime) {
    FakeOwner owner;
    Transcript t(owner);
    t.login();
    // The count from STAT is capped at kMaxMessagesPerSession, and collection starts at message 1
    // as usual.
    t.server("+OK 99999999 1\r\n");
    EXPECT_EQ(t.session().count(), Pop3ClientSession::kMaxMessagesPerSession);
    EXPECT_EQ(t.sent(), Commands{"TOP 1 0"});
}

// A message over the caps (anyone can send one) is left on the server, logged once
// with its number, size and why, and the others are collected as if it were not there.
TEST_F(Pop3ClientSessionTest, AMessageThatCannotBeCollectedIsLeftAndTheOthersAreCollected) {
    FakeOwner owner;
    Transcript t(owner);
    t.login();
    t.server("+OK 3 900\r\n");
    EXPECT_EQ(t.sent(), Commands{"TOP 1 0"});
    t.server("+OK\r\n" + topData(1) + ".\r\n");
    EXPECT_EQ(t.sent(), Commands{"TOP 2 0"});
    // A header line far over its cap, in pieces.
    t.server("+OK\r\nSubject: ");
    // The header line grows to 16 × kMaxHeaderLine/4 = 4 × kMaxHeaderLine bytes. Its headers are
    // never classified; instead LIST 2 and UIDL 2 ask for its size and unique-id.
    for (int i = 0; i < 16; ++i) t.server(std::string(Pop3ClientSession::kMaxHeaderLine / 4, 'x'));
    t.server("\r\n\r\n.\r\n");
    EXPECT_EQ(t.sent(), Commands{"LIST 2"});
    t.server("+OK 2 1048600\r\n");
    EXPECT_EQ(t.sent(), Commands{"UIDL 2"});
    t.server("+OK 2 uid-two\r\n");
    EXPECT_EQ(t.sent(), Commands{"TOP 3 0"});
    t.server("+OK\r\n" + topData(3) + ".\r\n");
    // Message 2 gets no RETR in the second pass, so RETR 1 follows TOP 3.
    EXPECT_EQ(t.sent(), Commands{"RETR 1"});
    // The body over its cap, announced: nothing of it is kept.
    t.server("+OK 300000000 octets\r\n" + topData(1) + std::string(5000, 'b') + "\r\n.\r\n");
    EXPECT_EQ(t.sent(), Commands{"LIST 1"});
    t.server("-ERR no LIST here\r\n");
    t.server("-ERR no UIDL here\r\n");
    // Refused LIST and UIDL answers record the message with size 0 and an empty unique-id, and
    // collection goes on with RETR 3.
    EXPECT_EQ(t.sent(), (Commands{"UIDL 1", "RETR 3"}));
    EXPECT_EQ(t.serveUntilEnd(), (Commands{"RETR 3", "DELE 3", "QUIT", "<end>"}));
    EXPECT_EQ(t.session().outcome().end, Pop3End::Quit);
    EXPECT_EQ(owner.headers.size(), 2u);
    EXPECT_EQ(owner.stored.size(), 1u);
    // Uncollectable messages are reported in the order met: message 2 during the TOP pass, then
    // message 1 during the RETR pass.
    EXPECT_EQ(owner.met, (std::vector<UncollectableMessage>{{2, 1048600, "uid-two"}, {1, 0, ""}}));
    EXPECT_EQ(t.session().outcome().uncollectable, 2);
    EXPECT_EQ(t.session().outcome().uncollectableText, "2 messages cannot be collected and stay on the server");
    // The log is the file glplog.txt inside the temporary folder.
    const std::string log = testing_support::ReadFile(dir() / "glplog.txt");
    EXPECT_NE(log.find("  # POP3 Collector left message 2 (1048600 octets) of me@home.test on the server: it cannot be "
                       "collected, its headers pass the size limit"), std::string::npos) << log;
    // The size logged for message 1 is the octets actually received, not the announced 300000000:
    // topData(1).size() + 5000 'b' + CRLF = topData(1).size() + 5002.
    EXPECT_NE(log.find("POP3 Collector left message 1 (" + std::to_string(topData(1).size() + 5002) +
                       " octets) of me@home.test on the server: it cannot be collected, it passes the size limit"),
              std::string::npos) << log;
}

// Later sessions find the known ones by unique-id, or by number and size when the
// server has none, and leave them without a TOP; the ones gone are forgotten.
TEST_F(Pop3ClientSessionTest, KnownUncollectableMessagesAreLeftWithoutReadingThem) {
    // Each reply answers the command sent last, and `listings` records which command that was. A
    // refused UIDL makes the session fall back to LIST.
    const struct {
        const char* name;
        std::vector<UncollectableMessage> known;
        std::vector<std::string> replies;  // to UIDL, then LIST when sent
        Commands listings;
        Commands tops;
        std::vector<UncollectableMessage> present;
    } cases[] = {
        {"by unique-id, renumbered", {{5, 1000, "uid-b"}}, {"+OK\r\n1 uid-a\r\n2 uid-b\r\n3 uid-c\r\n.\r\n"},
         {"UIDL"}, {"TOP 1 0", "TOP 3 0"}, {{2, 1000, "uid-b"}}},
        {"by number and size without UIDL", {{1, 500, ""}}, {"-ERR no UIDL\r\n", "+OK\r\n1 500\r\n2 20\r\n3 30\r\n.\r\n"},
         {"UIDL", "LIST"}, {"TOP 2 0", "TOP 3 0"}, {{1, 500, ""}}},
        {"gone from the server", {{2, 1000, "uid-x"}}, {"+OK\r\n1 uid-a\r\n2 uid-b\r\n3 uid-c\r\n.\r\n"}, {"UIDL"},
         {"TOP 1 0", "TOP 2 0", "TOP 3 0"}, {}},
        {"every one of them", {{1, 10, "a"}, {2, 20, "b"}, {3, 30, "c"}}, {"+OK\r\n1 a\r\n2 b\r\n3 c\r\n.\r\n"},
         {"UIDL"}, {}, {{1, 10, "a"}, {2, 20, "b"}, {3, 30, "c"}}},
        // A server's listing that names one of them at several numbers, or one number
        // twice, leaves that message once: the rest are collected, and what is kept
        // never grows past what was known.
        {"a unique-id listed twice", {{5, 1000, "uid-b"}}, {"+OK\r\n1 uid-b\r\n2 uid-b\r\n3 uid-b\r\n.\r\n"},
         {"UIDL"}, {"TOP 2 0", "TOP 3 0"}, {{1, 1000, "uid-b"}}},
        {"a number listed twice", {{1, 500, ""}}, {"-ERR no UIDL\r\n", "+OK\r\n1 500\r\n1 500\r\n2 20\r\n3 30\r\n.\r\n"},
         {"UIDL", "LIST"}, {"TOP 2 0", "TOP 3 0"}, {{1, 500, ""}}},
        {"kept twice", {{1, 10, "a"}, {4, 10, "a"}}, {"+OK\r\n1 a\r\n2 b\r\n3 c\r\n.\r\n"},
         {"UIDL"}, {"TOP 2 0", "TOP 3 0"}, {{1, 10, "a"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeOwner owner;
        owner.known = c.known;
        Transcript t(owner);
        t.login();
        t.server("+OK 3 900\r\n");
        Commands listings;
        // The replies are fed one by one, each to the command the previous reply drew.
        for (const std::string& reply : c.replies) {
            listings.push_back(t.last());
            t.server(reply);
        }
        EXPECT_EQ(listings, c.listings);
        const Commands served = t.serveUntilEnd();
        Commands tops;
        for (const std::string& command : served)
            if (command.rfind("TOP ", 0) == 0) tops.push_back(command);
        EXPECT_EQ(tops, c.tops);
        EXPECT_EQ(served.back(), "<end>");
        EXPECT_EQ(t.session().outcome().end, Pop3End::Quit);
        ASSERT_TRUE(owner.present.has_value());
        EXPECT_EQ(*owner.present, c.present);
        // Every message not still on the server as a known one is collected and stored, so stored
        // plus present equals the three messages.
        EXPECT_EQ(owner.stored.size(), 3 - c.present.size());
        // Known messages that are skipped are not counted as uncollectable again in this session.
        EXPECT_EQ(t.session().outcome().uncollectable, 0);
    }
    FakeOwner owner;
    owner.known = {{1, 10, "a"}};
    Transcript t(owner);
    t.login();
    // With no messages, neither UIDL nor LIST is sent. stillOnServer still gets an empty list, so
    // none of the known messages is reported as still there.
    t.server("+OK 0 0\r\n");
    EXPECT_EQ(t.sent(), Commands{"QUIT"}) << "an empty mailbox is not listed";
    ASSERT_TRUE(owner.present.has_value());
    EXPECT_TRUE(owner.present->empty());
}
