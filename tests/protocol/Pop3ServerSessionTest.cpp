// Sessions of the local POP3 server read as transcripts, without sockets; its count of
// bad commands in a row, and its logged states.
#include "protocol/Pop3ServerSession.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Pop3SessionFixture.h"
#include "core/model/CMessages.h"
#include "core/util/Log.h"
#include "core/util/Scramble.h"
#include "core/TempFolder.h"

using pop3test::Mail;
using pop3test::Transcript;

namespace {

// Tests drive the local POP3 server session through in-memory transcripts: a fixture Transcript
// wraps a session over the shared CMessages index, keeps its greeting, and returns what each send
// or login produces. Large answers come out in pieces: TakeOutput empties the buffered output, and
// while Sending() is true each ContinueSending call adds the next piece. The first fixture adds
// two accounts and stores mail files. The second writes accounts.ini itself over an empty index
// and drives bare sessions with Converse. kTitle is the server name that the expected greetings
// embed.
const std::string kTitle = "glimmerpost POP3 Server Ver.1.0";

// Fixture with two accounts. Alice's is stored in mixed case so that logins can be checked against
// the stored spelling.
class Pop3SessionTest : public pop3test::Pop3ServerTest {
protected:
    void SetUp() override {
        Pop3ServerTest::SetUp();
        addAccount("Alice@Example.test", "secret");
        addAccount("bob@example.test", "hunter2");
    }
    // Three messages in Alice's InBox; their sizes.
    void storeThree() {
        // Bodies of 100, 200 and 300 x's give each message a different size. sizes[i-1] records
        // the full byte count of message i, headers included, so expected STAT, LIST and RETR
        // answers can be built from it.
        for (int i = 1; i <= 3; ++i) {
            const std::string bytes = Mail("m" + std::to_string(i), std::string(100 * i, 'x') + "\r\n");
            store("Alice@Example.test", "a@example.test m" + std::to_string(i) + ".eml", bytes);
            sizes.push_back(bytes.size());
        }
    }
    // Rebuilds the file name storeThree gives message i, for checks with stored() and inbox().
    std::string name(int i) const { return "a@example.test m" + std::to_string(i) + ".eml"; }
    // Filled only by storeThree, in storage order. The tests read it as the listing order.
    std::vector<std::size_t> sizes;
};

// A client at the Transcript's default address gets the +OK greeting and stays connected. The
// second Transcript is given another address.
TEST_F(Pop3SessionTest, GreetsOnlyAClientAtTheLocalAddress) {
    Transcript local(*messages);
    EXPECT_EQ(local.greeting, "+OK " + kTitle + " Ready\r\n");
    EXPECT_FALSE(local.session.Ended());

    Transcript remote(*messages, "127.0.0.2");
    EXPECT_EQ(remote.greeting, "-ERR " + kTitle + " can not be accessed from the network\r\n");
    EXPECT_TRUE(remote.session.Ended());
    EXPECT_EQ(remote.send("USER bob@example.test\r\n"), "");
}

// PASS before USER is refused. USER matches the account whatever the case, but echoes the client's
// spelling while Account() keeps the stored one. A wrong password leaves the session open for
// another try, and a second USER after login is refused.
TEST_F(Pop3SessionTest, LoginTakesTheAccountsOwnSpellingAndScrambledPassword) {
    storeThree();
    Transcript t(*messages);
    EXPECT_EQ(t.send("PASS secret\r\n"), "-ERR User first\r\n");
    EXPECT_EQ(t.send("user alice@example.TEST\r\n"), "+OK alice@example.TEST is welcome here\r\n");
    EXPECT_EQ(t.session.Account(), "Alice@Example.test");
    EXPECT_EQ(t.send("PASS wrong\r\n"), "-ERR invalid usercode or password, please try again\r\n");
    EXPECT_FALSE(t.session.Ended()) << "a wrong password may be tried again";
    // A successful PASS answers with the message count and the total octets of all three files.
    const std::size_t octets = sizes[0] + sizes[1] + sizes[2];
    EXPECT_EQ(t.send("PASS secret\r\n"), "+OK 3 " + std::to_string(octets) + "\r\n");
    EXPECT_EQ(t.session.CurrentState(), protocol::Pop3ServerSession::State::Transaction);
    EXPECT_EQ(t.send("USER bob@example.test\r\n"), "-ERR already logged in\r\n");
}

// A partial name, an unknown address and an empty name all get -ERR echoing the name, and the
// session ends. For the empty name the reply has two blanks after -ERR.
TEST_F(Pop3SessionTest, UnknownUserEndsTheSession) {
    for (const std::string user : {"Alice", "nobody@example.test", ""}) {
        SCOPED_TRACE(user);
        Transcript t(*messages);
        EXPECT_EQ(t.send("USER " + user + "\r\n"), "-ERR " + user + " is not a user here.\r\n");
        EXPECT_TRUE(t.session.Ended());
    }
}

// An account whose stored password is empty (the options dialog saves one for an
// account it keeps disabled) is not served, whatever is sent as its password.
TEST_F(Pop3SessionTest, AnEmptyStoredPasswordOpensNoMailbox) {
    // The account is also marked disabled in accounts.ini, as the comment above describes.
    addAccount("empty@example.test", "");
    CIniFile(ProgramFiles::AccountsIniPath().string()).Value("empty@example.test", "AccountEnabled", "0");
    // The empty password, a lone blank and any other text each get the welcome and then the
    // refusal, and the session stays in Authorization.
    for (const char* password : {"", " ", "anything"}) {
        Transcript t(*messages);
        EXPECT_EQ(t.login("empty@example.test", password),
                  "+OK empty@example.test is welcome here\r\n-ERR invalid usercode or password, please try again\r\n")
            << '"' << password << '"';
        EXPECT_EQ(t.session.CurrentState(), protocol::Pop3ServerSession::State::Authorization);
    }
}

TEST_F(Pop3SessionTest, PasswordNeverReachesTheLog) {
    // The log level is raised so that the session writes the lines the test then searches,
    // including the Servicing line.
    logs::SetLogLevel(4);
    Transcript t(*messages);
    t.login("bob@example.test", "hunter2");
    // The argument of PASS is replaced by four stars in the recorded client packet.
    EXPECT_EQ(t.session.LastClientPacket(), "PASS ****");
    t.login("bob@example.test", "n0tright");
    // Secrecy goes by the command word, however it is spaced and in whatever case.
    for (const char* line : {" PASS lead-blank", "PASS\tafter-tab", "\tpass\tboth ", "PaSs  two-blanks"}) {
        t.send(std::string(line) + "\r\n");
        // The stars must end the packet. This holds with a leading blank, a tab, mixed case or two
        // blanks as the separator.
        EXPECT_EQ(t.session.LastClientPacket().find("****"), t.session.LastClientPacket().size() - 4) << line;
    }
    // AUTH arguments, whether separated by blanks or tabs, must stay out of the log too. QUIT ends
    // the session.
    t.send("AUTH PLAIN c2VjcmV0\r\nAUTH\tPLAIN\tdGFi\r\nQUIT\r\n");
    const std::string log = programLog();
    EXPECT_NE(log.find("Servicing bob@example.test on socket #1"), std::string::npos) << log;
    // Every password and AUTH argument sent above is searched for in the whole program log.
    for (const std::string secret : {"hunter2", "n0tright", "c2VjcmV0", "lead-blank", "after-tab", "both",
                                     "two-blanks", "dGFi"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
}

TEST_F(Pop3SessionTest, CommandsSplitAcrossPiecesAreJoined) {
    Transcript t(*messages);
    std::string out;
    // Pieces split words and the CRLF itself. "SS hunter2\n" ends with a bare LF, which is still
    // taken as a line end.
    for (const char* piece : {"US", "ER bob@exa", "mple.test\r", "\nPA", "SS hunter2\n", "ST", "AT\r\n"})
        out += t.send(piece);
    // The login of the empty mailbox answers "+OK 0 0", while STAT answers "+OK 0 0 " with a
    // trailing blank, as EmptyMailboxListsNothing also expects.
    EXPECT_EQ(out, "+OK bob@example.test is welcome here\r\n+OK 0 0\r\n+OK 0 0 \r\n");
}

TEST_F(Pop3SessionTest, PipelinedCommandsAreAnsweredInOrder) {
    storeThree();
    Transcript t(*messages);
    // All seven commands arrive in one send and are answered in order. Each RETR is "+OK n
    // octets", then the file as stored, then ".\r\n". The stored files end in CRLF, so the
    // terminator follows directly.
    const std::string out =
        t.send("USER Alice@Example.test\r\nPASS secret\r\nRETR 1\r\nLIST 2\r\nNOOP\r\nRETR 3\r\nQUIT\r\n");
    const std::string expected = "+OK Alice@Example.test is welcome here\r\n+OK 3 " +
                                 std::to_string(sizes[0] + sizes[1] + sizes[2]) + "\r\n" + "+OK " +
                                 std::to_string(sizes[0]) + " octets\r\n" +
                                 testing_support::ReadFile(inbox("Alice@Example.test") / name(1)) + ".\r\n" +
                                 "+OK 2 " + std::to_string(sizes[1]) + "\r\n+OK\r\n" + "+OK " +
                                 std::to_string(sizes[2]) + " octets\r\n" +
                                 testing_support::ReadFile(inbox("Alice@Example.test") / name(3)) + ".\r\n" +
                                 "+OK POP3 server signing off (maildrop empty)\r\n";
    EXPECT_EQ(out, expected);
    // QUIT closes the session after the pipelined answers.
    EXPECT_TRUE(t.session.Ended());
}

TEST_F(Pop3SessionTest, OverLongLineEndsTheSession) {
    // A line of exactly kMaxLineBytes bytes, not counting CRLF, is still read. As an unknown
    // command it gets a bare "-ERR", and the session goes on.
    const std::string limit(protocol::Pop3ServerSession::kMaxLineBytes, 'N');
    Transcript fits(*messages);
    EXPECT_EQ(fits.send(limit + "\r\n"), "-ERR\r\n");
    EXPECT_FALSE(fits.session.Ended());

    Transcript over(*messages);
    // One byte more ends the session. The NOOP behind it is never answered.
    EXPECT_EQ(over.send(limit + "N\r\nNOOP\r\n"), "-ERR line too long\r\n");
    EXPECT_TRUE(over.session.Ended());

    // A line already over the limit ends the session before its end arrives.
    Transcript partial(*messages);
    // "USER " plus the limit already exceeds it without a line end. The session ends at once, and
    // InputRoom drops to 0.
    EXPECT_EQ(partial.send("USER " + limit), "-ERR line too long\r\n");
    EXPECT_TRUE(partial.session.Ended());
    EXPECT_EQ(partial.session.InputRoom(), 0u);
}

TEST_F(Pop3SessionTest, BadCommandsEndTheSessionAtTheLimit) {
    // junk is indexed up to kMaxBadCommands, so the test needs the limit to be at most the ten
    // entries here. Before login, the PASS and NOOP entries count as bad; their replies are the
    // two checked below.
    const std::string junk[] = {std::string("\0\x01\xff", 3), "HELO x", "CAPA", "PASS a", "RSET", "XTND",
                                "\x16\x03\x01", "NOOP", "    ", "LOGIN bob"};
    Transcript t(*messages);
    t.send("USER bob@example.test\r\n");
    std::string out;
    for (int i = 0; i < protocol::Pop3ServerSession::kMaxBadCommands; ++i) {
        // The session must still be open before each bad command, so it is the last one that ends
        // it.
        ASSERT_FALSE(t.session.Ended()) << "after " << i << " bad commands";
        out += t.send(junk[i] + "\r\n");
    }
    EXPECT_TRUE(t.session.Ended());
    // Once the session has ended, even a valid PASS gets no reply.
    EXPECT_EQ(t.send("PASS hunter2\r\n"), "") << "nothing is read after the end";
    EXPECT_NE(out.find("-ERR invalid usercode or password"), std::string::npos);
    EXPECT_NE(out.find("-ERR User first"), std::string::npos);
}

TEST_F(Pop3SessionTest, CommandsBeforeLoginAreRefused) {
    struct Case { const char* command; const char* reply; bool ends; };
    // All commands are sent after USER but before PASS. STAT, NOOP and UIDL answer "User first",
    // yet only STAT ends the session. LIST, RETR, DELE and TOP answer "User was not found" and end
    // it.
    const Case cases[] = {
        {"STAT", "-ERR User first\r\n", true},         {"LIST", "-ERR User was not found\r\n", true},
        {"RETR 1", "-ERR User was not found\r\n", true}, {"DELE 1", "-ERR User was not found\r\n", true},
        {"TOP 1 0", "-ERR User was not found\r\n", true}, {"NOOP", "-ERR User first\r\n", false},
        {"UIDL", "-ERR User first\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Each case gets a fresh session, so one case's ending cannot affect the next.
        Transcript t(*messages);
        t.send("USER bob@example.test\r\n");
        EXPECT_EQ(t.send(std::string(c.command) + "\r\n"), c.reply);
        EXPECT_EQ(t.session.Ended(), c.ends);
    }
}

// RFC 1939 7: the unique-id listing and the single answer; ids of unmarked messages only.
TEST_F(Pop3SessionTest, UidlGivesEveryMessageAnIdOfItsBytes) {
    // Fourth message, copy.eml, is stored after the three.
    storeThree();
    // The same Mail arguments as message 2, so copy.eml holds the same bytes. The test expects its
    // id to be message 2's id plus the suffix "-2".
    store("Alice@Example.test", "copy.eml", Mail("m2", std::string(200, 'x') + "\r\n"));  // the bytes of m2
    Transcript t(*messages);
    t.login("Alice@Example.test", "secret");
    const std::string listing = t.send("UIDL\r\n");
    ASSERT_TRUE(listing.starts_with("+OK\r\n") && listing.ends_with("\r\n.\r\n")) << listing;
    std::vector<std::string> ids;
    // at = 5 skips "+OK\r\n". Each loop step checks that a line starts with "n ", cuts out the id
    // up to CRLF, and moves past it.
    std::size_t at = 5;
    for (int n = 1; n <= 4; ++n) {
        const std::string prefix = std::to_string(n) + " ";
        ASSERT_EQ(listing.compare(at, prefix.size(), prefix), 0) << listing;
        const std::size_t end = listing.find("\r\n", at);
        ids.push_back(listing.substr(at + prefix.size(), end - at - prefix.size()));
        at = end + 2;
    }
    for (const std::string& id : ids) {
        // Each id has 1 to 70 characters of lowercase hex digits and hyphens.
        EXPECT_GE(id.size(), 1u);
        EXPECT_LE(id.size(), 70u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;
    }
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 4u) << "unique in the mailbox";
    EXPECT_EQ(ids[3], ids[1] + "-2") << "the same bytes twice";
    EXPECT_EQ(t.send("UIDL 2\r\n"), "+OK 2 " + ids[1] + "\r\n");
    // After DELE 2, UIDL 2 is refused. The full listing leaves message 2 out but keeps the numbers
    // 1, 3 and 4.
    t.send("DELE 2\r\n");
    EXPECT_EQ(t.send("UIDL 2\r\n"), "-ERR message 2 already deleted\r\n");
    EXPECT_EQ(t.send("UIDL 9\r\n"), "-ERR message not found\r\n");
    EXPECT_EQ(t.send("UIDL\r\n"), "+OK\r\n1 " + ids[0] + "\r\n3 " + ids[2] + "\r\n4 " + ids[3] + "\r\n.\r\n");
}

// The id belongs to the message: a later session, a move to another folder and back
// (which may rename the file) keep it; a new message stored under the name of a
// deleted one gets a new one.
TEST_F(Pop3SessionTest, UidlIdsStayWithTheirMessages) {
    storeThree();
    // Each call logs in afresh, asks for one id, and quits without deleting. The id is the text
    // after the last blank of "+OK n id".
    const auto idOf = [&](int n) {
        Transcript t(*messages);
        t.login("Alice@Example.test", "secret");
        const std::string answer = t.send("UIDL " + std::to_string(n) + "\r\n");
        t.send("QUIT\r\n");
        return answer.substr(answer.rfind(' ') + 1);
    };
    const std::string first = idOf(1), third = idOf(3);
    // A later session sees the same id for the same message.
    EXPECT_EQ(idOf(1), first);

    const std::string key = MessageKeys::MakeKey("Alice@Example.test", MessageKeys::kInBox, name(1));
    // Message 1 goes to WaitingAuth and back to the InBox. It is then listed after messages 2 and
    // 3, so number 3 now yields its id.
    ASSERT_TRUE(messages->MoveMessage(key, MessageKeys::kWaitingAuth));
    ASSERT_TRUE(messages->MoveMessage(MessageKeys::MakeKey("Alice@Example.test", MessageKeys::kWaitingAuth, name(1)),
                                      MessageKeys::kInBox));
    EXPECT_EQ(idOf(3), first) << "moved back, it is listed last";

    // name(3) is now message 2. Once removed, new bytes stored under the same name are listed
    // last, as number 3. Their id must differ both from name(3)'s old id and from name(1)'s.
    ASSERT_TRUE(messages->RemoveMessage(MessageKeys::MakeKey("Alice@Example.test", MessageKeys::kInBox, name(3))));
    store("Alice@Example.test", name(3), Mail("another", "different\r\n"));
    const std::string reused = idOf(3);
    EXPECT_NE(reused, third);
    EXPECT_NE(reused, first);
}

TEST_F(Pop3SessionTest, DeleMarksRsetClearsQuitRemoves) {
    storeThree();
    Transcript t(*messages);
    t.login("Alice@Example.test", "secret");
    EXPECT_EQ(t.send("DELE 2\r\n"), "+OK message 2 deleted\r\n");
    // DELE only marks the message: its file stays on disk until QUIT.
    EXPECT_TRUE(stored("Alice@Example.test", name(2))) << "DELE only marks";
    EXPECT_EQ(t.send("DELE 2\r\n"), "-ERR message 2 already deleted\r\n");
    EXPECT_EQ(t.send("RETR 2\r\n"), "-ERR message 2 already deleted\r\n");
    EXPECT_EQ(t.send("TOP 2 0\r\n"), "-ERR message 2 already deleted\r\n");
    // STAT and LIST leave out marked messages, but LIST keeps each message's original number, so
    // the listing jumps from 1 to 3.
    EXPECT_EQ(t.send("STAT\r\n"), "+OK 2 " + std::to_string(sizes[0] + sizes[2]) + "\r\n");
    EXPECT_EQ(t.send("LIST\r\n"), "+OK 2 " + std::to_string(sizes[0] + sizes[2]) + "\r\n1 " +
                                      std::to_string(sizes[0]) + "\r\n3 " + std::to_string(sizes[2]) + "\r\n.\r\n");
    // RSET clears all marks. Its answer counts all three messages and their octets again.
    EXPECT_EQ(t.send("RSET\r\n"), "+OK maildrop has 3 messages (" +
                                      std::to_string(sizes[0] + sizes[1] + sizes[2]) + " octets)\r\n");
    EXPECT_EQ(t.send("LIST 2\r\n"), "+OK 2 " + std::to_string(sizes[1]) + "\r\n");
    t.send("DELE 1\r\nDELE 3\r\n");
    // The index still holds all three messages until QUIT.
    EXPECT_EQ(messages->Count(), 3u);
    EXPECT_EQ(t.send("QUIT\r\n"), "+OK POP3 server signing off (maildrop empty)\r\n");
    // QUIT removes the files and index entries of messages 1 and 3, leaving message 2, so
    // RemovedCount is 2.
    EXPECT_FALSE(stored("Alice@Example.test", name(1)));
    EXPECT_TRUE(stored("Alice@Example.test", name(2)));
    EXPECT_FALSE(stored("Alice@Example.test", name(3)));
    EXPECT_EQ(messages->Count(), 1u);
    EXPECT_EQ(t.session.RemovedCount(), 2u);
}

TEST_F(Pop3SessionTest, SessionEndingWithoutQuitDeletesNothing) {
    storeThree();
    // Three ways to end without QUIT: dropping the connection, a timeout, and 600 bytes with no
    // line end, which the test expects to exceed the line limit. In every case, the marks of
    // messages 1 and 2 are lost.
    for (int how = 0; how < 3; ++how) {
        SCOPED_TRACE(how);
        Transcript t(*messages);
        t.login("Alice@Example.test", "secret");
        t.send("DELE 1\r\nDELE 2\r\n");
        if (how == 0) t.session.Drop();
        if (how == 1) t.session.TimeOut();
        if (how == 2) t.send(std::string(600, 'z'));
        EXPECT_TRUE(t.session.Ended());
        EXPECT_EQ(messages->Count(), 3u);
        for (int i = 1; i <= 3; ++i) EXPECT_TRUE(stored("Alice@Example.test", name(i)));
    }
    Transcript idle(*messages);
    // A session that times out before any command still gets the timeout answer, collected by
    // drain.
    idle.session.TimeOut();
    EXPECT_EQ(idle.drain(), "-ERR POP3 server session timed out\r\n");
}

TEST_F(Pop3SessionTest, MessageNumbersAreChecked) {
    storeThree();
    Transcript t(*messages);
    t.login("Alice@Example.test", "secret");
    // Numbers above the count answer "message not found", however large. DELE 70000 is found to be
    // absent, not invalid.
    for (const char* command : {"RETR 4", "LIST 9", "DELE 70000", "TOP 4 1"}) {
        EXPECT_EQ(t.send(std::string(command) + "\r\n"), "-ERR message not found\r\n") << command;
    }
    // A missing number, 0, a negative or non-digit number, trailing letters, and a number too
    // large for an integer all answer "invalid message number".
    for (const char* command : {"RETR", "RETR 0", "RETR -1", "DELE x", "LIST 1a", "RETR 99999999999999999999"}) {
        EXPECT_EQ(t.send(std::string(command) + "\r\n"), "-ERR invalid message number\r\n") << command;
    }
    EXPECT_EQ(t.send("TOP 1\r\n"), "-ERR invalid line count\r\n");
    // A "message not found" answer resets the run of bad commands, as the second fixture's cases
    // show. Only the seven invalid commands after it run together, and the test relies on seven
    // staying under kMaxBadCommands.
    EXPECT_FALSE(t.session.Ended());
}

TEST_F(Pop3SessionTest, FileRemovedUnderTheSessionAnswersErr) {
    storeThree();
    Transcript t(*messages);
    t.login("Alice@Example.test", "secret");
    // The file goes from disk while the session still lists it.
    std::filesystem::remove(inbox("Alice@Example.test") / name(2));
    EXPECT_EQ(t.send("RETR 2\r\n"), "-ERR message not found\r\n");
    EXPECT_EQ(t.send("TOP 2 0\r\n"), "-ERR message not found\r\n");
    EXPECT_FALSE(t.session.Ended());
    // The other messages can still be retrieved.
    EXPECT_EQ(t.send("RETR 3\r\n").substr(0, 4), "+OK ");
}

TEST_F(Pop3SessionTest, StoredFilesGoOutAsTheyAreWithOneTerminator) {
    struct Case { const char* file; const char* sent; };
    // Files go out byte for byte: dots are not doubled again, and ".." stays "..". A file without
    // a final CRLF gets one before the terminator. The octet count is always the file's own size.
    const Case cases[] = {
        {"A: b\r\n\r\nbody\r\n", "A: b\r\n\r\nbody\r\n.\r\n"},
        {"A: b\r\n\r\nno end", "A: b\r\n\r\nno end\r\n.\r\n"},
        {"A: b\r\n\r\n..\r\n..leading dot\r\n", "A: b\r\n\r\n..\r\n..leading dot\r\n.\r\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Bob's mailbox keeps the files of earlier cases, so file n is fetched as message n, the
        // newest one listed.
        const std::string file = "case" + std::to_string(++n) + ".eml";
        store("bob@example.test", file, c.file);
        Transcript t(*messages);
        t.login("bob@example.test", "hunter2");
        EXPECT_EQ(t.send("RETR " + std::to_string(n) + "\r\n"),
                  "+OK " + std::to_string(std::string_view(c.file).size()) + " octets\r\n" + c.sent);
    }
}

TEST_F(Pop3SessionTest, TopSendsTheHeaderAndTheAskedBodyLines) {
    // Header of two lines, a blank line, and three body lines, the second starting with a doubled
    // dot.
    const std::string file = "A: 1\r\nB: 2\r\n\r\none\r\n..two\r\nthree\r\n";
    store("bob@example.test", "t.eml", file);
    // TOP sends the header and the blank line, then as many body lines as asked for; 0 sends none.
    // A count past the end sends the whole body. The octet count in the +OK line is always the
    // whole file's size.
    const std::pair<const char*, const char*> cases[] = {
        {"TOP 1 0", "A: 1\r\nB: 2\r\n\r\n.\r\n"},
        {"TOP 1 2", "A: 1\r\nB: 2\r\n\r\none\r\n..two\r\n.\r\n"},
        {"TOP 1 99999999", "A: 1\r\nB: 2\r\n\r\none\r\n..two\r\nthree\r\n.\r\n"},
    };
    for (const auto& [command, body] : cases) {
        Transcript t(*messages);
        t.login("bob@example.test", "hunter2");
        EXPECT_EQ(t.send(std::string(command) + "\r\n"), "+OK " + std::to_string(file.size()) + " octets\r\n" + body) << command;
    }
}

TEST_F(Pop3SessionTest, EmptyMailboxListsNothing) {
    Transcript t(*messages);
    EXPECT_EQ(t.login("bob@example.test", "hunter2"), "+OK bob@example.test is welcome here\r\n+OK 0 0\r\n");
    EXPECT_EQ(t.send("STAT\r\nLIST\r\n"), "+OK 0 0 \r\n+OK 0 0\r\n.\r\n");
    EXPECT_FALSE(t.session.Ended());
}

TEST_F(Pop3SessionTest, MailboxIsFixedAtLoginAndHoldsOnlyTheAccountsInBox) {
    storeThree();
    store("bob@example.test", "a@example.test bob.eml", Mail("bob's", "x\r\n"));
    // The file is written into Alice's WaitingAuth folder and indexed there.
    testing_support::WriteFile(dir() / "accounts/Alice@Example.test/MailDir/WaitingAuth/w.eml", Mail("w", "w\r\n"));
    ASSERT_TRUE(messages->AddMessage("Alice@Example.test", "w.eml", MessageKeys::kWaitingAuth));
    // This file lies in the InBox but is never added to the index.
    testing_support::WriteFile(inbox("Alice@Example.test") / "unindexed.eml", Mail("u", "u\r\n"));

    Transcript t(*messages);
    t.login("Alice@Example.test", "secret");
    // Only the three indexed InBox files are listed. Bob's file, the WaitingAuth message and the
    // unindexed file are all left out.
    EXPECT_EQ(t.session.MessageCount(), 3u);
    // Stored after login, this file is absent from the current session's STAT and RETR, but the
    // next session lists it.
    store("Alice@Example.test", "later.eml", Mail("later", "y\r\n"));
    EXPECT_EQ(t.send("STAT\r\n"), "+OK 3 " + std::to_string(sizes[0] + sizes[1] + sizes[2]) + "\r\n");
    EXPECT_EQ(t.send("RETR 4\r\n"), "-ERR message not found\r\n");
    Transcript next(*messages);
    next.login("Alice@Example.test", "secret");
    EXPECT_EQ(next.session.MessageCount(), 4u);
}

TEST_F(Pop3SessionTest, QuitReportsMessagesItCouldNotRemove) {
    storeThree();
    Transcript t(*messages);
    t.login("Alice@Example.test", "secret");
    t.send("DELE 1\r\nDELE 2\r\n");
    // The main window moved message 1 away meanwhile.
    ASSERT_TRUE(messages->MoveMessage("Alice@Example.test\\MailDir\\InBox\\" + name(1), MessageKeys::kRecycled));
    EXPECT_EQ(t.send("QUIT\r\n"), "-ERR some deleted messages not removed\r\n");
    EXPECT_FALSE(stored("Alice@Example.test", name(2)));
    EXPECT_EQ(t.session.RemovedCount(), 1u);
}

TEST_F(Pop3SessionTest, LargeMessageIsProducedInPieces) {
    std::string big = "Subject: big\r\n\r\n";
    while (big.size() < 1000000) big += std::string(998, 'b') + "\r\n";
    store("bob@example.test", "big.eml", big);
    Transcript t(*messages);
    t.login("bob@example.test", "hunter2");
    t.session.Receive("RETR 1\r\nNOOP\r\n");
    std::string out = t.session.TakeOutput();
    // The first output holds the +OK line and at most one piece of the file. The 64 bytes allow
    // for that line.
    EXPECT_LE(out.size(), protocol::Pop3ServerSession::kPieceBytes + 64);
    std::size_t pieces = 1;
    // Each ContinueSending adds one more piece, of at most kPieceBytes plus 16 bytes, until
    // Sending() turns false.
    while (t.session.Sending()) {
        t.session.ContinueSending();
        const std::string piece = t.session.TakeOutput();
        EXPECT_LE(piece.size(), protocol::Pop3ServerSession::kPieceBytes + 16);
        out += piece;
        ++pieces;
    }
    EXPECT_GE(pieces, big.size() / protocol::Pop3ServerSession::kPieceBytes);
    // The NOOP's "+OK" comes only after the terminator, never in the middle of the message.
    EXPECT_EQ(out, "+OK " + std::to_string(big.size()) + " octets\r\n" + big + ".\r\n+OK\r\n")
        << "the NOOP waited for the message";
}

// A file that grows, shrinks, is rewritten at its size or is replaced while RETR or TOP
// sends it ends the session without the terminating line: the mail program sees a
// failed download, never a cut or mixed message taken for a whole one. A file moved
// away meanwhile (the main window recycled it) went out whole and ends as usual.
TEST_F(Pop3SessionTest, AFileThatChangesWhileItGoesOutEndsTheSessionWithoutTheTerminator) {
    std::string big = "Subject: big\r\n\r\n";
    while (big.size() < 3 * protocol::Pop3ServerSession::kPieceBytes) big += std::string(98, 'b') + "\r\n";
    const std::size_t cut = big.rfind("\r\n", 2 * protocol::Pop3ServerSession::kPieceBytes) + 2;
    std::string sameSize = big;
    // A changed byte near the end keeps the size, so only the content differs.
    sameSize[big.size() - 10] = 'c';
    enum class Change { Rewrite, Replace, MoveAway };
    const struct {
        const char* name;
        std::string command;
        Change change;
        std::string now;
        bool whole;
    } cases[] = {
        {"grown", "RETR", Change::Rewrite, big + "one more line\r\n", false},
        {"shrunk", "RETR", Change::Rewrite, big.substr(0, cut), false},
        {"rewritten at its size", "RETR", Change::Rewrite, sameSize, false},
        {"replaced", "RETR", Change::Replace, big, false},
        {"TOP of a shrunk file", "TOP", Change::Rewrite, big.substr(0, cut), false},
        {"moved away", "RETR", Change::MoveAway, "", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = "changing" + std::to_string(++n) + ".eml";
        const std::string key = store("bob@example.test", file, big);
        const std::filesystem::path path = inbox("bob@example.test") / file;
        // Stored a while ago: a rewrite gets another time stamp, however coarse the clock.
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::seconds(10));
        Transcript t(*messages);
        t.login("bob@example.test", "hunter2");
        // A count of 100000 lines makes TOP send the whole body, just as RETR would.
        const std::string arguments = std::to_string(n) + (c.command == "TOP" ? " 100000" : "");
        t.session.Receive(c.command + " " + arguments + "\r\nNOOP\r\n");
        std::string out = t.session.TakeOutput();
        // The change must happen while the message is only partly sent.
        ASSERT_TRUE(t.session.Sending());
        if (c.change == Change::Rewrite) {
            testing_support::WriteFile(path, c.now);  // the same file, rewritten
        } else if (c.change == Change::Replace) {
            // The new file gets the old path by a rename, so the path now names a different file.
            testing_support::WriteFile(dir() / "restored.eml", c.now);
            std::filesystem::rename(dir() / "restored.eml", path);
        } else {
            ASSERT_TRUE(messages->MoveMessage(key, MessageKeys::kRecycled));
        }
        out += t.drain();
        const std::string head = "+OK " + std::to_string(big.size()) + " octets\r\n";
        ASSERT_EQ(out.substr(0, head.size()), head);
        // The moved file is sent whole, followed by the NOOP's answer, and the session stays open.
        if (c.whole) {
            EXPECT_EQ(out, head + big + ".\r\n+OK\r\n");
            EXPECT_FALSE(t.session.Ended());
            continue;
        }
        // In the other cases, the session ends and the NOOP is never answered. The program log
        // records the change.
        EXPECT_TRUE(t.session.Ended());
        EXPECT_EQ(out.find("\r\n.\r\n"), std::string::npos) << "no terminator";
        EXPECT_EQ(out.find("+OK\r\n", head.size()), std::string::npos) << "nothing after the cut message";
        EXPECT_NE(programLog().find("changed while it was sent"), std::string::npos);
    }
}

// A session that listed M1 must not delete M2, which another session's QUIT and a
// collection put under M1's freed name meanwhile (same sender, same Message-ID, other
// bytes): QUIT leaves it and answers -ERR, RETR does not hand it out under M1's
// number, and the other messages marked are removed as usual.
TEST_F(Pop3SessionTest, AStaleSessionRemovesOnlyTheFilesItListed) {
    storeThree();
    Transcript stale(*messages);
    // Both sessions list the three files at login.
    stale.login("Alice@Example.test", "secret");
    Transcript other(*messages);
    other.login("Alice@Example.test", "secret");
    EXPECT_EQ(other.send("DELE 1\r\nQUIT\r\n"), "+OK message 1 deleted\r\n+OK POP3 server signing off (maildrop empty)\r\n");
    ASSERT_FALSE(stored("Alice@Example.test", name(1)));
    const std::string m2 = Mail("m1", "other bytes under the same name\r\n");
    // Message 1's name gets new content, stored after the other session removed the original.
    store("Alice@Example.test", name(1), m2);

    // RETR refuses the file under the stale session's number 1, although a file of that name
    // exists.
    EXPECT_EQ(stale.send("RETR 1\r\n"), "-ERR message not found\r\n");
    // DELE 1 is still accepted as a mark. At QUIT the new file is left in place, message 2 is
    // removed, and the answer is -ERR.
    EXPECT_EQ(stale.send("DELE 1\r\nDELE 2\r\nQUIT\r\n"),
              "+OK message 1 deleted\r\n+OK message 2 deleted\r\n-ERR some deleted messages not removed\r\n");
    EXPECT_EQ(testing_support::ReadFile(inbox("Alice@Example.test") / name(1)), m2);
    EXPECT_TRUE(messages->Find(MessageKeys::MakeKey("Alice@Example.test", MessageKeys::kInBox, name(1))));
    EXPECT_FALSE(stored("Alice@Example.test", name(2)));
    EXPECT_TRUE(stored("Alice@Example.test", name(3)));
    EXPECT_EQ(stale.session.RemovedCount(), 1u);

    Transcript next(*messages);
    next.login("Alice@Example.test", "secret");
    // The next session lists the new file and message 3.
    EXPECT_EQ(next.session.MessageCount(), 2u) << "M2 and message 3 are there for the next session";
}

TEST_F(Pop3SessionTest, PipelinedRetrievalsDoNotPileUpOutput) {
    const std::string mail = Mail("m", std::string(20000, 'q') + "\r\n");
    store("bob@example.test", "m.eml", mail);
    Transcript t(*messages);
    t.login("bob@example.test", "hunter2");
    std::string commands;
    for (int i = 0; i < 200; ++i) commands += "RETR 1\r\n";
    t.session.Receive(commands);
    // After 200 RETRs arrive at once, the buffered output holds at most one message plus one piece
    // and 64 bytes. The commands behind wait instead of being answered at once.
    EXPECT_LE(t.session.OutputSize(), protocol::Pop3ServerSession::kPieceBytes + mail.size() + 64);
    EXPECT_TRUE(t.session.Sending());
    const std::string out = t.session.TakeOutput() + t.drain();
    const std::string one = "+OK " + std::to_string(mail.size()) + " octets\r\n" + mail + ".\r\n";
    // Draining still produces all 200 answers in full, each exactly one.
    EXPECT_EQ(out.size(), 200 * one.size());
}

TEST_F(Pop3SessionTest, InputBeyondTheRoomEndsTheSession) {
    std::string big = "Subject: big\r\n\r\n" + std::string(400000, 'b') + "\r\n";
    store("bob@example.test", "big.eml", big);
    Transcript t(*messages);
    t.login("bob@example.test", "hunter2");
    t.session.Receive("RETR 1\r\n");
    ASSERT_TRUE(t.session.Sending());
    // While a long RETR is still going out, InputRoom gives how many more bytes of input can be
    // queued.
    const std::size_t room = t.session.InputRoom();
    std::string flood;
    while (flood.size() <= room) flood += "NOOP\r\n";
    t.session.Receive(flood);
    EXPECT_TRUE(t.session.Ended());
}

}  // namespace

namespace {

// Fixture without Transcript: accounts.ini holds bob with a scrambled password, and the message
// index starts empty.
class Pop3ServerBadCommands : public testing_support::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        testing_support::WriteFile(dir() / "accounts.ini",
                                   "[bob@example.test]\r\nPOP3Password=" + MiscFuncs::ScrambleText("hunter2") + "\r\n");
        messages = std::make_unique<CMessages>(CMessages::Start::Empty);
    }
    void TearDown() override {
        // The index is destroyed first, while its temporary folder still exists.
        messages.reset();
        TempFolderTest::TearDown();
    }
    std::unique_ptr<CMessages> messages;
};

// Sends each line in turn; the replies, one a line (multi-line answers whole).
std::vector<std::string> Converse(protocol::Pop3ServerSession& session, const std::vector<std::string>& lines) {
    std::vector<std::string> replies;
    for (const std::string& line : lines) {
        // Stops at the first line after the session has ended. replies then has fewer entries than
        // lines, which some tests check.
        if (session.Ended()) break;
        session.Receive(line + "\r\n");
        std::string out = session.TakeOutput();
        // Drains every piece, so a long answer counts as a single reply.
        while (session.Sending()) {
            session.ContinueSending();
            out += session.TakeOutput();
        }
        replies.push_back(out);
    }
    return replies;
}

std::vector<std::string> Repeat(const std::string& line, int times) { return std::vector<std::string>(times, line); }

// Concatenates the line lists in order, building one conversation.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace

TEST_F(Pop3ServerBadCommands, OnlyBadCommandsInARowEndTheSession) {
    // n is the limit on bad commands in a row, and logins the limit on wrong passwords.
    const int n = protocol::Pop3ServerSession::kMaxBadCommands;
    const int logins = protocol::Pop3ServerSession::kMaxLoginFailures;
    const struct {
        const char* name;
        std::vector<std::string> lines;
        bool ends;
    } cases[] = {
        {"one short of the limit", Join({{"USER bob@example.test"}, Repeat("XTND", n - 1)}), false},
        {"a good command between resets the count",
         Join({{"USER bob@example.test"}, Repeat("XTND", n - 1), {"USER bob@example.test"},
               Repeat("XTND", n - logins), Repeat("PASS wrong", logins - 1), {"PASS hunter2"},
               Repeat("RETR x", n - 1), {"RETR 99"}, Repeat("CAPA", n - 1)}),
         false},
        {"the limit in a row", Join({{"USER bob@example.test"}, Repeat("CAPA", n)}), true},
        {"a wrong password counts as a bad command",
         Join({{"USER bob@example.test"}, Repeat("XTND", n - 1), {"PASS wrong"}}), true},
        {"one wrong password short of the login limit",
         Join({{"USER bob@example.test"}, Repeat("PASS wrong", logins - 1)}), false},
        {"the login limit, a good command between",
         Join({{"USER bob@example.test"}, {"PASS wrong"}, {"USER bob@example.test"}, Repeat("PASS wrong", logins - 1)}),
         true},
        {"after login, bad arguments count", Join({{"USER bob@example.test", "PASS hunter2"}, Repeat("DELE x", n)}),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A bare session is built on the fixture's index, with socket number 1. It is opened for a
        // local client, and its greeting is thrown away.
        protocol::Pop3ServerSession session(*messages, 1, "test");
        ASSERT_TRUE(session.Open("127.0.0.1", "127.0.0.1"));
        session.TakeOutput();
        const std::vector<std::string> replies = Converse(session, c.lines);
        // Where the session ends, it ends at the last line, so every line is read and answered.
        ASSERT_EQ(replies.size(), c.lines.size()) << "every line was read";
        EXPECT_EQ(session.Ended(), c.ends);
        if (c.ends) EXPECT_EQ(replies.back().substr(0, 4), "-ERR") << "the last bad command is answered";
    }
}

TEST_F(Pop3ServerBadCommands, StateChangesAreLoggedAtTheDetailLevel) {
    logs::SetLogLevel(protocol::Pop3ServerSession::kStateLogLevel);
    protocol::Pop3ServerSession session(*messages, 7, "test");
    ASSERT_TRUE(session.Open("127.0.0.1", "127.0.0.1"));
    Converse(session, {"USER bob@example.test", "PASS hunter2", "QUIT"});
    EXPECT_TRUE(session.Ended());
    const std::string log = programLog();
    // The socket number given to the constructor, 7, appears in each logged state change.
    EXPECT_NE(log.find("POP3Server socket #7 state authorization -> transaction"), std::string::npos) << log;
    EXPECT_NE(log.find("POP3Server socket #7 state transaction -> ended"), std::string::npos) << log;
}

// The answer to a PASS waits for the carrier, and so does every line behind it: the
// server form answers a wrong password only after its delay.
TEST_F(Pop3ServerBadCommands, TheAnswerToAPassWaitsForTheCarrier) {
    const struct {
        const char* password;
        protocol::Pop3ServerSession::Login pending;
        const char* answer;
    } cases[] = {
        {"wrong", protocol::Pop3ServerSession::Login::Failed, "-ERR invalid usercode or password, please try again\r\n"},
        {"hunter2", protocol::Pop3ServerSession::Login::Passed, "+OK 0 0\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        protocol::Pop3ServerSession session(*messages, 1, "test");
        ASSERT_TRUE(session.Open("127.0.0.1", "127.0.0.1"));
        session.TakeOutput();
        // The USER reply comes at once. The PASS is decided, as PendingLogin shows, but its answer
        // and the NOOP behind it are held back while Sending() is true.
        session.Receive(std::string("USER bob@example.test\r\nPASS ") + c.password + "\r\nNOOP\r\n");
        EXPECT_EQ(session.TakeOutput(), "+OK bob@example.test is welcome here\r\n");
        EXPECT_EQ(session.PendingLogin(), c.pending);
        EXPECT_TRUE(session.Sending());
        session.Receive("NOOP\r\n");
        // Lines received while the answer waits are queued, not answered.
        EXPECT_EQ(session.TakeOutput(), "") << "the lines behind the PASS wait";
        // ContinueSending releases the PASS answer, followed by both NOOP answers in order. Before
        // login, a NOOP answers "User first".
        session.ContinueSending();
        EXPECT_EQ(session.PendingLogin(), protocol::Pop3ServerSession::Login::None);
        const std::string noop = c.pending == protocol::Pop3ServerSession::Login::Passed ? "+OK\r\n" : "-ERR User first\r\n";
        EXPECT_EQ(session.TakeOutput(), c.answer + noop + noop);
        EXPECT_FALSE(session.Ended());
    }
}

TEST_F(Pop3ServerBadCommands, TheThirdWrongPasswordIsAnsweredAndEndsTheSession) {
    // At this low log level, the error line about too many failed logins is still written.
    logs::SetLogLevel(1);
    protocol::Pop3ServerSession session(*messages, 3, "test");
    ASSERT_TRUE(session.Open("127.0.0.1", "127.0.0.1"));
    session.TakeOutput();
    const std::vector<std::string> replies =
        Converse(session, {"USER bob@example.test", "PASS a", "PASS b", "USER bob@example.test", "PASS c", "PASS hunter2"});
    ASSERT_EQ(replies.size(), 5u) << "nothing is read after the third failure";
    EXPECT_EQ(replies[4], "-ERR invalid usercode or password, please try again\r\n");
    EXPECT_TRUE(session.Ended());
    EXPECT_EQ(session.LoginFailures(), protocol::Pop3ServerSession::kMaxLoginFailures);
    EXPECT_NE(programLog().find("POP3Server Error! Too many failed logins on socket #3"), std::string::npos);
}
