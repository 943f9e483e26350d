// The collector against Debian's dovecot: what is stored, what is left on the server
// after QUIT, and what the registration traffic changes.
#include <gtest/gtest.h>

#include <pwd.h>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "CollectorPeerFixture.h"
#include "core/util/Log.h"
#include "core/program/InstallationSecret.h"
#include "core/program/ServiceAddresses.h"
#include "engines/OwnMails.h"
#include "protocol/OwnMailSignature.h"
#include "platform/WindowHelpers.h"

using namespace testing_support;

// Adds two helpers over alice's maildir at the dovecot peer: one writes a message of any size
// without filling the disk, the other lists what is left by file name alone, so checks on huge
// messages never read them.
class CollectorDovecotTest : public CollectorDovecotFixture {
protected:
    // A message of `size` octets whose body is one sparse run of NUL bytes: no disk
    // and no time to write, whatever its size.
    void deliverSparse(const std::string& name, const std::string& head, std::uintmax_t size) {
        // The peer keeps alice's mail in a maildir under its home; both helpers build the same
        // path.
        const std::filesystem::path maildir = peer->home().toStdString() + "/mail/alice/Maildir";
        const std::filesystem::path temporary = maildir / "tmp" / name;
        // The size comes out exact: the head plus a newline, then a run of zero bytes up to size -
        // 5, then the 5 bytes of "\nend\n". For 300'000'000 the file is resized to 299'999'995 and
        // ends at 300'000'000. The head must be shorter than size - 5, or the resize cuts into it.
        WriteFile(temporary, head + "\n");
        std::filesystem::resize_file(temporary, size - 5);
        // Append mode puts the tail after the zero run that resize_file added.
        std::FILE* f = std::fopen(temporary.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::fputs("\nend\n", f);
        std::fclose(f);
        // The file gets the uid and gid of the system's mail account; both the lookup and the
        // chown are asserted, so the test stops where it may not change owners.
        const struct passwd* mail = ::getpwnam("mail");
        ASSERT_NE(mail, nullptr);
        ASSERT_EQ(::chown(temporary.c_str(), mail->pw_uid, mail->pw_gid), 0);
        // Writing in tmp and renaming into new is the maildir way to deliver: the message shows up
        // whole, never half written.
        std::filesystem::rename(temporary, maildir / "new" / name);
    }
    // The names of the files left in alice's maildir, without reading them.
    std::vector<std::string> leftNames() {
        // With an error_code, a missing new or cur folder adds no names instead of throwing.
        std::vector<std::string> names;
        const std::filesystem::path maildir = peer->home().toStdString() + "/mail/alice/Maildir";
        for (const char* leaf : {"new", "cur"}) {
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(maildir / leaf, ec))
                names.push_back(entry.path().filename().string().substr(0, entry.path().filename().string().find(':')));
        }
        // Sorted, so a test can compare against a fixed list whatever order the directory gives.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// One message for each verdict: approved, blocked, unknown, and approved but caught by a rule.
TEST_F(CollectorDovecotTest, AMixedMailboxIsFiledByItsVerdicts) {
    GLP_REQUIRE_PEERS(PeerProgram::Dovecot);
    // Switched on so the stranger's message queues a registration request (checked below).
    setOption("AutoSendRegRequests", "1");
    openLists();
    senders->SetStatus("", "friend@there.test", SenderStatus::Approved, "r");
    senders->SetStatus("", "pest@there.test", SenderStatus::Blocked, "r");
    // A rule whose subject pattern makes the collector leave matching messages on the server.
    auto keep = std::make_shared<CRule>();
    keep->Name("keep");
    keep->SubjectPattern("keep on server");
    keep->Action(RuleAction::LeaveOnServer);
    // Both adding and saving must succeed, or the session would run without the rule.
    ASSERT_TRUE(rules->Add(keep) && rules->SaveRules());

    deliver(Mail("Friend <friend@there.test>", "from a friend"));
    deliver(Mail("pest@there.test", "from a pest"));
    deliver(Mail("Stranger <stranger@there.test>", "from a stranger"));
    // An approved sender, yet the rule wins: this message is neither stored nor deleted.
    deliver(Mail("friend@there.test", "please keep on server"));
    ASSERT_TRUE(collect());

    // The session reports 2 new messages: the friend's in InBox and the stranger's in WaitingAuth.
    // The blocked one is deleted and the kept one left.
    EXPECT_EQ(ended, std::vector<std::int32_t>{2});
    EXPECT_EQ(leftSubjects(), std::vector<std::string>{"please keep on server"});
    const auto inbox = storedIn("InBox"), waiting = storedIn("WaitingAuth");
    ASSERT_EQ(inbox.size(), 1u);
    ASSERT_EQ(waiting.size(), 1u);
    // rfind from position 0 is a prefix test: stored file names begin with the sender's address
    // and a space.
    EXPECT_EQ(inbox[0].rfind("friend@there.test ", 0), 0u);
    EXPECT_EQ(waiting[0].rfind("stranger@there.test ", 0), 0u);
    // The store keys messages by account and folder joined with backslashes.
    EXPECT_NE(store->Find(kMe + "\\MailDir\\InBox\\" + inbox[0]), nullptr);
    EXPECT_NE(store->Find(kMe + "\\MailDir\\WaitingAuth\\" + waiting[0]), nullptr);
    // The stranger is listed as Unknown and keeps the display name from its From line.
    EXPECT_EQ(senders->StatusOf("stranger@there.test"), SenderStatus::Unknown);
    EXPECT_EQ(senders->NameOf("stranger@there.test"), "Stranger");
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].type, MessageType::RegistrationRequest);
    EXPECT_EQ(queued[0].recipient, "Stranger <stranger@there.test>");
    EXPECT_EQ(queued[0].subject, "from a stranger");

    const std::string log = messageLog();
    EXPECT_NE(log.find("Message from Friend <friend@there.test> Accepted because Sender is approved"), std::string::npos);
    EXPECT_NE(log.find("Message from pest@there.test deleted from server because Sender is blocked"), std::string::npos);
    EXPECT_NE(log.find("Message from Stranger <stranger@there.test> Downloaded for storage because Sender is unknown"),
              std::string::npos);
    EXPECT_NE(log.find("Message from friend@there.test left on server because Rule(s): keep;"), std::string::npos);
    EXPECT_NE(programLog().find("POP3 Collector Session ended 2 new messages for me@home.test"), std::string::npos);
    EXPECT_EQ(started, 1);
    // After the session the busy count is back to zero, the socket is closed and the pull timer
    // runs again at its tick.
    EXPECT_EQ(platform::BusyCounter(), 0);
    EXPECT_EQ(form->POP3ClientSocket(1)->state(), platform::SocketControl::kClosed);
    EXPECT_TRUE(form->PullTimer(1)->enabled());
    EXPECT_EQ(form->PullTimer(1)->interval(), POP3CollectorForm::kTickMs);
}

TEST_F(CollectorDovecotTest, DotStuffedBodiesAreStoredAsTheWireCarriesThem) {
    GLP_REQUIRE_PEERS(PeerProgram::Dovecot);
    openLists();
    senders->SetStatus("", "friend@there.test", SenderStatus::Approved, "r");
    // A line of a lone dot and lines that begin with dots test the dot-stuffing path.
    const std::string message = Mail("friend@there.test", "dots", "first\r\n.\r\n..two\r\n.three\r\nlast\r\n");
    deliver(message);
    ASSERT_TRUE(collect());
    const auto inbox = storedIn("InBox");
    ASSERT_EQ(inbox.size(), 1u);
    // The stored file holds the stuffed form as it came over the wire, not the unstuffed message.
    EXPECT_EQ(storedText("InBox", inbox[0]), Stuffed(message));
    EXPECT_TRUE(leftSubjects().empty());
}

TEST_F(CollectorDovecotTest, ARefusedPasswordLeavesEverythingAndRearmsTheTimer) {
    GLP_REQUIRE_PEERS(PeerProgram::Dovecot);
    // Logging is turned down to level 1, and the session error must still be logged.
    logs::SetLogLevel(1);
    addAccount(kMe, peer->port(), "alice", "wrong");
    openLists();
    deliver(Mail("friend@there.test", "still here"));
    ASSERT_TRUE(collect());
    EXPECT_EQ(ended, std::vector<std::int32_t>{0});
    const std::string log = programLog();
    // If the end line were missing, end would be npos and the EXPECT_LT below would fail, so that
    // check also proves the end line is there.
    const std::size_t end = log.find("POP3 Collector Session ended 0 new messages for me@home.test");
    const std::size_t error = log.find("POP3 Error! User me@home.test:-ERR ");
    ASSERT_NE(error, std::string::npos) << log;
    EXPECT_LT(end, error) << "the error follows the session end";
    // The wrong password is the literal "wrong", so any copy of it in the log would be found.
    EXPECT_EQ(log.find("wrong"), std::string::npos) << "no password in the log";
    EXPECT_EQ(leftSubjects(), std::vector<std::string>{"still here"});
    EXPECT_TRUE(form->PullTimer(1)->enabled());
    EXPECT_EQ(form->Tick(1), 0);
}

// One reply carries the code the rule gives for Bob and this account; the other, from eve, carries
// "1".
TEST_F(CollectorDovecotTest, RegistrationRepliesWithGoodAndBadCodes) {
    GLP_REQUIRE_PEERS(PeerProgram::Dovecot);
    logs::SetLogLevel(3);
    setOption("ShowRegDialogs", "1");
    openLists();
    const std::string service = std::string(ServiceAddresses::ServiceSenderAddress);
    // Each reply is signed with this installation's key for its own From address, so only the code
    // decides.
    const auto reply = [&](const std::string& from, const std::string& code) {
        return Mail("Approval <" + service + ">", "Registration",
                    "AuthRequestName: \"Bob\"\r\nAuthRequestReason: we met\r\nAuthRequestCode: " + code +
                        "\r\nAuthRequestFrom: " + from + "\r\nAuthRequestTime: now\r\nAuthRequestToken: " +
                        protocol::OwnMailSignature::ApprovalToken(InstallationSecret::Key(), from, kMe) + "\r\n");
    };
    deliver(reply("Bob <bob@there.test>", RegCodeFor("Bob <bob@there.test>", kMe)));
    deliver(reply("eve@there.test", "1"));
    ASSERT_TRUE(collect());
    EXPECT_TRUE(leftSubjects().empty()) << "both replies are handled and deleted";
    const auto inbox = storedIn("InBox");
    // With ShowRegDialogs on, Bob's reply is not applied at once. It becomes a .rrm file in InBox
    // for the user, written without the code.
    ASSERT_EQ(inbox.size(), 1u) << "one reply file, no stored reply";
    EXPECT_TRUE(inbox[0].ends_with(".rrm"));
    CIniFile file((folder(kMe, "InBox") / inbox[0]).string());
    EXPECT_EQ(file.Value("RegRequest", "AuthRequestFrom"), "Bob <bob@there.test>");
    EXPECT_EQ(file.Value("RegRequest", "AuthRequestName"), "Bob");
    EXPECT_EQ(file.Value("RegRequest", "AuthRequestCode"), "");
    EXPECT_NE(programLog().find("Received incorect RegCode from eve@there.test"), std::string::npos);
    // A wrong code changes nothing: eve stays off the list.
    EXPECT_EQ(senders->StatusOf("eve@there.test"), SenderStatus::NotListed);

    // With dialogs off, the same reply from Bob approves him, stores the reason he gave and queues
    // a Confirmation.
    setOption("ShowRegDialogs", "");
    deliver(reply("Bob <bob@there.test>", RegCodeFor("Bob <bob@there.test>", kMe)));
    ASSERT_TRUE(collectAgain());
    EXPECT_EQ(senders->StatusOf("bob@there.test"), SenderStatus::Approved);
    EXPECT_EQ(senders->ReasonOf("bob@there.test"), "we met");
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].type, MessageType::Confirmation);
    EXPECT_EQ(queued[0].account, kMe);
    EXPECT_EQ(queued[0].recipient, "Bob <bob@there.test>");
    EXPECT_EQ(queued[0].subject, "Thank you for registering");
    EXPECT_NE(programLog().find("Registration: Sending confirmation to bob@there.test"), std::string::npos);
}

// The code follows a published rule, so anyone can write a reply with the right one:
// without our token (or with one changed by a character) it approves nobody, thanks
// nobody, releases nothing and changes no standing; it is only offered to the user,
// as an unverified reply file, since the sender's mail is held.
TEST_F(CollectorDovecotTest, AForgedReplyWithTheRightCodeApprovesNobody) {
    GLP_REQUIRE_PEERS(PeerProgram::Dovecot);
    logs::SetLogLevel(3);
    setOption("ShowRegDialogs", "");
    openLists();
    const std::string service = std::string(ServiceAddresses::ServiceSenderAddress);
    // A valid token for eve with one character swapped: an 'a' becomes 'b', anything else becomes
    // 'a', so the result always differs.
    std::string changed = protocol::OwnMailSignature::ApprovalToken(InstallationSecret::Key(), "eve@there.test", kMe);
    changed[5] = changed[5] == 'a' ? 'b' : 'a';
    const struct {
        std::string from;
        std::string tokenLine;
    } forged[] = {
        {"eve@there.test", ""},
        {"mallory@there.test", "AuthRequestToken: " + changed + "\r\n"},
        {"trent@there.test", "AuthRequestToken: " +
                                 protocol::OwnMailSignature::ApprovalToken(InstallationSecret::Key(), "other@there.test", kMe) +
                                 "\r\n"},
    };
    for (const auto& f : forged) {
        // Each forger first sends an ordinary mail, so it is listed Unknown with "Lunch?" as its
        // reason, and that mail is held in WaitingAuth.
        deliver(Mail(f.from, "Lunch?"));
        deliver(Mail("Approval <" + service + ">", "Registration",
                     "AuthRequestName: Eve\r\nAuthRequestReason: trust me\r\nAuthRequestCode: " +
                         RegCodeFor(f.from, kMe) + "\r\nAuthRequestFrom: " + f.from + "\r\n" + f.tokenLine));
    }
    ASSERT_TRUE(collect());
    EXPECT_TRUE(leftSubjects().empty());
    for (const auto& f : forged) {
        EXPECT_EQ(senders->StatusOf(f.from), SenderStatus::Unknown) << f.from;
        EXPECT_NE(programLog().find("Registration reply without a valid token from " + f.from), std::string::npos);
    }
    EXPECT_EQ(senders->NameOf("eve@there.test"), "");
    EXPECT_EQ(senders->ReasonOf("eve@there.test"), "Lunch?");
    for (const QueuedMail& q : queued) EXPECT_NE(q.type, MessageType::Confirmation) << "nobody is thanked";
    const auto inbox = storedIn("InBox");
    // Each forged reply only yields a .rrm file marked unverified, and all three held mails stay
    // in WaitingAuth.
    EXPECT_EQ(inbox.size(), 3u);
    for (const std::string& name : inbox) {
        EXPECT_TRUE(name.ends_with(".rrm")) << "nothing is released: " << name;
        EXPECT_EQ(CIniFile((folder(kMe, "InBox") / name).string()).Value("RegRequest", "AuthRequestVerified"), "0");
    }
    EXPECT_EQ(storedIn("WaitingAuth").size(), 3u);
}

// The header block of a registration request this installation sent to `to`, signed, as a
// bounce returns it.
std::string returnedHead(const std::string& to) {
    // The fixed id and host do not matter. The installation key signs the head, so a bounce that
    // returns it counts as ours.
    OwnMails::MailHead head{MessageType::RegistrationRequest, "Me", kMe, to, "hi",
                            "0123456789ABCDEF0123456789ABCDEF", "host.test", OwnMails::NewBoundary(),
                            InstallationSecret::Key()};
    GeneratedMail mail;
    const std::string sent = OwnMails::ComposeMessage(head, mail);
    // find gives the start of the blank line; the + 2 keeps the CRLF that ends the last header
    // line.
    return sent.substr(0, sent.find("\r\n\r\n") + 2);
}

TEST_F(CollectorDovecotTest, ABounceBlocksTheRequestsRecipientAndOtherReportsAreKept) {
    GLP_REQUIRE_PEERS(PeerProgram::Dovecot);
    openLists();
    senders->SetStatus("", "friend@there.test", SenderStatus::Approved, "r");
    const std::string returned = "This is the mail system.\r\n\r\n--- returned headers ---\r\n" +
                                 returnedHead("gone@nowhere.test") + "\r\n";
    deliver(Mail("Mail Delivery System <MAILER-DAEMON@mx.test>", "Undelivered Mail", returned));
    // A signed bounce naming an approved friend, which must not block the friend.
    deliver(Mail("postmaster@mx.test", "Undelivered Mail", "\r\n" + returnedHead("friend@there.test")));
    // A bounce anyone could write: the marker and a recipient, but no signature of ours.
    deliver(Mail("postmaster@mx.test", "Delivery report",
                 "Your mail was delivered.\r\n\r\nX-GLP-RCPT: victim@there.test\r\nX-GLP-MESSAGE: REGREQUEST\r\n"));
    ASSERT_TRUE(collect());
    EXPECT_TRUE(leftSubjects().empty());
    EXPECT_EQ(senders->StatusOf("gone@nowhere.test"), SenderStatus::Blocked);
    EXPECT_EQ(senders->ReasonOf("gone@nowhere.test"), "Registration request message bounced back");
    EXPECT_EQ(senders->StatusOf("friend@there.test"), SenderStatus::Approved) << "a bounce never blocks a friend";
    // NotListed: the unsigned report added nobody to the list at all.
    EXPECT_EQ(senders->StatusOf("victim@there.test"), SenderStatus::NotListed) << "an unsigned bounce blocks nobody";
    const auto inbox = storedIn("InBox");
    // Only the unsigned report is stored, so the session counts 1 new message.
    ASSERT_EQ(inbox.size(), 1u) << "bounces are not stored, the report is";
    EXPECT_NE(storedText("InBox", inbox[0]).find("Your mail was delivered."), std::string::npos);
    EXPECT_EQ(ended, std::vector<std::int32_t>{1});
    const std::string log = messageLog();
    EXPECT_NE(log.find("MAILER-DAEMON@mx.test> inspected and deleted from server because Bounced registration request"),
              std::string::npos);
    EXPECT_NE(log.find("Message from postmaster@mx.test inspected and ccepted because Unknown service message"),
              std::string::npos);
}

// "Automatically delete bounced registration requests" unchecked: the bounce is kept in
// the inbox for the user to read; its recipient is blocked as before.
TEST_F(CollectorDovecotTest, WithAutoDeleteBouncedOffABounceIsKeptInTheInBox) {
    GLP_REQUIRE_PEERS(PeerProgram::Dovecot);
    // With auto delete off, the bounce is still deleted from the server but stored in InBox as
    // well.
    setOption("AutoDeleteBounced", "0");
    openLists();
    deliver(Mail("Mail Delivery System <MAILER-DAEMON@mx.test>", "Undelivered Mail",
                 "--- returned headers ---\r\n" + returnedHead("gone@nowhere.test") + "\r\n"));
    ASSERT_TRUE(collect());
    EXPECT_TRUE(leftSubjects().empty());
    EXPECT_EQ(senders->StatusOf("gone@nowhere.test"), SenderStatus::Blocked);
    const auto inbox = storedIn("InBox");
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_NE(storedText("InBox", inbox[0]).find("X-GLP-RCPT: gone@nowhere.test"), std::string::npos);
    EXPECT_EQ(ended, std::vector<std::int32_t>{1});
    EXPECT_NE(messageLog().find("MAILER-DAEMON@mx.test> inspected and ccepted because Bounced registration request"),
              std::string::npos)
        << messageLog();
}

TEST_F(CollectorDovecotTest, AMessageThatCannotBeSavedStaysOnTheServer) {
    GLP_REQUIRE_PEERS(PeerProgram::Dovecot);
    openLists();
    senders->SetStatus("", "friend@there.test", SenderStatus::Approved, "r");
    senders->SetStatus("", "unreg@there.test", SenderStatus::Unknown, "r");
    // The test stops here where a folder cannot be made read-only.
    ASSERT_TRUE(makeReadOnly(folder(kMe, "InBox"))) << "no read-only folders here";
    deliver(Mail("friend@there.test", "accepted one"));
    deliver(Mail("unreg@there.test", "held one"));
    deliver(Mail("friend@there.test", "accepted two"));
    ASSERT_TRUE(collect());
    // Both approved messages fail to save into the read-only InBox and stay; the held one between
    // them goes to WaitingAuth.
    EXPECT_EQ(leftSubjects(), (std::vector<std::string>{"accepted one", "accepted two"}));
    EXPECT_EQ(storedIn("WaitingAuth").size(), 1u) << "the messages after a failed one are stored";
    EXPECT_EQ(ended, std::vector<std::int32_t>{1});
    // A session that ended well all the same has failed: the user must make room.
    EXPECT_EQ(form->LastFailure(1), "2 message(s) could not be stored and stay on the server");
    logs::SetLogLevel(0);
    EXPECT_TRUE(logHas("# Collecting me@home.test failed: 2 message(s) could not be stored and stay on the server"))
        << programLog();

    // With InBox writable again, the next session stores both. The held message is found already
    // stored, and LastFailure is cleared.
    ASSERT_TRUE(SetFolderReadOnly(folder(kMe, "InBox"), false));
    ASSERT_TRUE(collectAgain());
    EXPECT_TRUE(leftSubjects().empty());
    EXPECT_EQ(storedIn("InBox").size(), 2u);
    EXPECT_EQ(storedIn("WaitingAuth").size(), 1u) << "nothing is stored twice";
    EXPECT_EQ(form->LastFailure(1), "");
}

TEST_F(CollectorDovecotTest, AFiftyMegabyteMessage) {
    GLP_REQUIRE_PEERS(PeerProgram::Dovecot);
    openLists();
    senders->SetStatus("", "friend@there.test", SenderStatus::Approved, "r");
    std::string body;
    // A little over 50 MiB is reserved so the string does not grow in steps as it is built.
    body.reserve(51u << 20);
    const std::string line(76, 'x');
    for (int i = 0; body.size() < (50u << 20); ++i) body += (i % 1000 == 0 ? "." : "") + line + "\r\n";
    const std::string message = Mail("friend@there.test", "big", body);
    deliverLarge(message);
    ASSERT_TRUE(collect());
    const auto inbox = storedIn("InBox");
    ASSERT_EQ(inbox.size(), 1u);
    // EXPECT_TRUE over == keeps a mismatch from printing two 50 MB strings.
    EXPECT_TRUE(storedText("InBox", inbox[0]) == Stuffed(message)) << "stored byte for byte";
    EXPECT_TRUE(leftSubjects().empty());
}

// Anyone can send a message the collector cannot take: a header line of 1 MB, a body
// over the 256 MB a message may have. Each is left on the server, logged once with its
// number and size, and told to the user; every other message arrives, and the next
// session leaves the bad ones without a TOP or RETR (found again by UIDL).
TEST_F(CollectorDovecotTest, MessagesThatCannotBeCollectedStayAndTheOthersArrive) {
    GLP_REQUIRE_PEERS(PeerProgram::Dovecot);
    openLists();
    senders->SetStatus("", "friend@there.test", SenderStatus::Approved, "r");
    // The cap on message data must be below 300'000'000, so the sparse message below passes the
    // cap.
    static_assert(protocol::Pop3ClientSession::kMaxMessageData < 300'000'000u, "the body below passes the cap");
    deliver(Mail("friend@there.test", "good 1"));
    deliver(Mail("friend@there.test", "good 2"));
    // One header line of 1 MiB (1 << 20 bytes) makes this message fail on its headers alone.
    deliverLarge(Mail("friend@there.test", "long header", "x\r\n", "X-Long: " + std::string(1 << 20, 'h') + "\r\n"));
    deliver(Mail("friend@there.test", "good 3"));
    // A 300'000'000-byte message written sparse; its head uses bare LF line ends.
    deliverSparse("huge.glp-peer", "From: friend@there.test\nSubject: huge\nMessage-ID: <huge@test>\n", 300'000'000u);
    deliver(Mail("friend@there.test", "good 4"));
    const std::vector<std::string> bad = leftNames();
    // The time is printed as a figure and not checked.
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(collect());
    std::printf("[ figures ] collecting 4 good messages beside a 1 MB header line and a 300 MB body: %lld ms\n",
                static_cast<long long>(took.elapsed()));
    EXPECT_EQ(ended, std::vector<std::int32_t>{4});
    EXPECT_EQ(storedIn("InBox").size(), 4u);
    // Only the files of the two messages that cannot be collected are left on the server.
    EXPECT_EQ(leftNames(), (std::vector<std::string>{"huge.glp-peer", "large.glp-peer"}));
    EXPECT_EQ(form->LastFailure(1), "2 messages cannot be collected and stay on the server");
    // The search restarts one past each hit, so overlapping hits count too.
    const auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    std::string log = programLog();
    // dovecot numbers the messages by their file names: the order is its own.
    EXPECT_EQ(count(log, "of me@home.test on the server: it cannot be collected, its headers pass the size limit"), 1u);
    EXPECT_EQ(count(log, "octets) of me@home.test on the server: it cannot be collected, it passes the size limit"), 1u);
    EXPECT_EQ(count(log, "POP3 Collector left message"), 2u) << log;
    EXPECT_EQ(count(log, "Collecting me@home.test failed: 2 messages cannot be collected and stay on the server"), 1u);

    // Level 4 logs the commands sent, so the second session's UIDL, TOP and RETR can be counted.
    logs::SetLogLevel(4);
    // The log grows past this offset during the second session, so its lines alone can be taken.
    const std::size_t before = log.size();
    ASSERT_TRUE(collectAgain());
    log = programLog();
    const std::string again = log.substr(before);
    // The second session issues one UIDL and then neither TOP nor RETR: the unique ids alone tell
    // it to leave the two bad messages.
    EXPECT_EQ(count(again, "me@home.test > UIDL"), 1u) << again;
    EXPECT_EQ(count(again, "me@home.test > TOP"), 0u) << again;
    EXPECT_EQ(count(again, "me@home.test > RETR"), 0u) << again;
    // Over the whole log the "left" line still appears twice, once for each bad message in the
    // first session.
    EXPECT_EQ(count(log, "POP3 Collector left message"), 2u) << "logged once";
    // Messages already reported are not reported again as a failure, though both are still on the
    // server.
    EXPECT_EQ(form->LastFailure(1), "");
    EXPECT_EQ(leftNames().size(), 2u);
    EXPECT_EQ(storedIn("InBox").size(), 4u);
}
