// What a stranger who can mail the user, who received a genuine request himself and
// who reads the source can do with registration replies, bounces and copies of the
// program's own mails, against the real collector and a private dovecot: nothing that
// admits him, lifts his limit, grows the settings or blocks a friend.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include "CollectorPeerFixture.h"
#include "core/program/InstallationSecret.h"
#include "core/program/ProgramFiles.h"
#include "core/program/ServiceAddresses.h"
#include "core/util/Log.h"
#include "engines/OwnMails.h"
#include "protocol/OwnMailSignature.h"

using namespace testing_support;

namespace {

const std::string kService = std::string(ServiceAddresses::ServiceSenderAddress);

// A registration reply as the approval service mails it: the right (public) code for
// the sender, and the token of our link when `token` is true.
std::string Reply(const std::string& from, bool token, const std::string& name = "Eve",
                  const std::string& reason = "trust me") {
    std::string body = "AuthRequestName: " + name + "\r\nAuthRequestReason: " + reason +
                       "\r\nAuthRequestCode: " + RegCodeFor(from, kMe) + "\r\nAuthRequestFrom: " + from +
                       "\r\nAuthRequestTime: now\r\n";
    if (token)
        body += "AuthRequestToken: " + protocol::OwnMailSignature::ApprovalToken(InstallationSecret::Key(), from, kMe) +
                "\r\n";
    return Mail("Approval <" + kService + ">", "Registration", body);
}

// One of this installation's registration requests from `account` to `to`, signed,
// header block and body as they go out.
std::string OwnRequest(const std::string& account, const std::string& to) {
    GeneratedMail mail;
    OwnMails::GenerateFromTexts(MessageType::RegistrationRequest, to, account, std::nullopt, "http://approval.test",
                                mail);
    const OwnMails::MailHead head{MessageType::RegistrationRequest, "Me", account, to, "hi",
                                  "0123456789ABCDEF0123456789ABCDEF", "host.test", OwnMails::NewBoundary(),
                                  InstallationSecret::Key()};
    return OwnMails::ComposeMessage(head, mail);
}

std::string HeadOf(const std::string& message) { return message.substr(0, message.find("\r\n\r\n") + 2); }

}  // namespace

class CollectorForgeryTest : public CollectorDovecotFixture {
protected:
    void SetUp() override {
        CollectorDovecotFixture::SetUp();
        logs::SetLogLevel(3);
    }
    std::vector<std::string> replyFiles() const {
        std::vector<std::string> files;
        for (const std::string& name : storedIn("InBox"))
            if (name.ends_with(".rrm")) files.push_back(name);
        return files;
    }
    std::size_t confirmations() const {
        return static_cast<std::size_t>(std::count_if(queued.begin(), queued.end(), [](const QueuedMail& q) {
            return q.type == MessageType::Confirmation;
        }));
    }
    std::size_t heldOf(const std::string& sender, const std::string& leaf = "WaitingAuth") const {
        const auto held = storedIn(leaf);
        return static_cast<std::size_t>(std::count_if(held.begin(), held.end(), [&](const std::string& name) {
            return name.rfind(sender + " ", 0) == 0;
        }));
    }
};

// With a limit of 2 held messages, a reply without our token used to put its sender
// among those waiting for approval, whose mail is held without limit: his 6 mails
// were all held while an honest stranger was blocked at his third.
TEST_F(CollectorForgeryTest, AReplyWithoutTheTokenNeverLiftsTheHeldMailLimit) {
    GLP_REQUIRE_PEERS(PeerProgram::Dovecot);
    setAccountKey(kMe, "UnAuthSenderMaxMessageCount", "2");
    setOption("ShowRegDialogs", "");
    openLists();
    deliver(Mail("spam@there.test", "offer 1"));
    deliver(Reply("spam@there.test", false));
    deliver(Mail("honest@there.test", "hello 1"));
    ASSERT_TRUE(collect());
    EXPECT_EQ(senders->StatusOf("spam@there.test"), SenderStatus::Unknown);
    EXPECT_EQ(replyFiles().size(), 1u) << "offered to the user, his mail being held";

    // One of each per session: a session classifies all its messages before it stores any.
    for (int i = 2; i <= 6; ++i) {
        deliver(Mail("spam@there.test", "offer " + std::to_string(i)));
        if (i <= 3) deliver(Mail("honest@there.test", "hello " + std::to_string(i)));
        ASSERT_TRUE(collectAgain());
    }
    EXPECT_EQ(senders->StatusOf("spam@there.test"), SenderStatus::Blocked);
    EXPECT_EQ(senders->StatusOf("honest@there.test"), SenderStatus::Blocked);
    // Blocking moved what each had held to Recycled: two apiece, the rest deleted unread.
    EXPECT_TRUE(storedIn("WaitingAuth").empty());
    EXPECT_EQ(heldOf("spam@there.test", "Recycled"), 2u);
    EXPECT_EQ(heldOf("honest@there.test", "Recycled"), 2u);
    EXPECT_EQ(confirmations(), 0u);
}

// Replies without our token for addresses that never wrote, each with a long name and
// reason, and many for one who did: senders.ini does not change, and one reply file
// waits, for the one whose mail is held.
TEST_F(CollectorForgeryTest, AFloodOfRepliesWithoutTheTokenGrowsNeitherSendersIniNorTheReplyFiles) {
    GLP_REQUIRE_PEERS(PeerProgram::Dovecot);
    setOption("ShowRegDialogs", "1");
    openLists();
    senders->SetStatus("", "friend@there.test", SenderStatus::Approved, "r");
    deliver(Mail("eve@there.test", "Lunch?"));
    ASSERT_TRUE(collect());
    const std::string before = ReadFile(ProgramFiles::SendersIniPath());
    const std::string longText(1000, 'x');
    for (int i = 0; i < 12; ++i) deliver(Reply("third" + std::to_string(i) + "@there.test", false, longText, longText));
    for (int i = 0; i < 6; ++i) deliver(Reply("eve@there.test", false));
    ASSERT_TRUE(collectAgain());
    EXPECT_TRUE(leftSubjects().empty()) << "every reply is handled and deleted";
    EXPECT_EQ(ReadFile(ProgramFiles::SendersIniPath()), before);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(senders->StatusOf("third" + std::to_string(i) + "@there.test"), SenderStatus::NotListed);
    EXPECT_EQ(senders->StatusOf("eve@there.test"), SenderStatus::Unknown);
    const auto files = replyFiles();
    ASSERT_EQ(files.size(), 1u);
    CIniFile file((folder(kMe, "InBox") / files[0]).string());
    EXPECT_EQ(file.Value("RegRequest", "AuthRequestFrom"), "eve@there.test");
    EXPECT_EQ(file.Value("RegRequest", "AuthRequestVerified"), "0");
    EXPECT_EQ(confirmations(), 0u);

    // His genuine reply takes the place of the unverified one.
    deliver(Reply("eve@there.test", true));
    ASSERT_TRUE(collectAgain());
    const auto now = replyFiles();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(CIniFile((folder(kMe, "InBox") / now[0]).string()).Value("RegRequest", "AuthRequestVerified"), "1");
}

// The user blocked a sender; the sender posts his old link's form again, or his
// genuine reply is replayed: he stays blocked and nobody is thanked. An approved
// sender's replayed reply changes nothing and sends nothing; the thank-you mail goes
// out once, on the change to approved.
TEST_F(CollectorForgeryTest, AGenuineReplyReplayedChangesNoStandingTheUserGave) {
    GLP_REQUIRE_PEERS(PeerProgram::Dovecot);
    openLists();
    senders->SetStatus("", "bob@there.test", SenderStatus::Blocked, "Blocked because pest");
    senders->SetStatus("", "friend@there.test", SenderStatus::Approved, "r");
    for (const char* dialogs : {"", "1"}) {
        setOption("ShowRegDialogs", dialogs);
        deliver(Reply("Bob <bob@there.test>", true, "Bob", "let me in"));
        deliver(Reply("friend@there.test", true, "Friend", "again"));
        ASSERT_TRUE(ended.empty() ? collect() : collectAgain());
        EXPECT_EQ(senders->StatusOf("bob@there.test"), SenderStatus::Blocked) << dialogs;
        EXPECT_EQ(senders->ReasonOf("bob@there.test"), "Blocked because pest");
        EXPECT_EQ(senders->StatusOf("friend@there.test"), SenderStatus::Approved);
        EXPECT_TRUE(replyFiles().empty()) << dialogs;
        EXPECT_EQ(confirmations(), 0u) << dialogs;
    }
    deliver(Mail("bob@there.test", "still me"));
    ASSERT_TRUE(collectAgain());
    EXPECT_TRUE(storedIn("InBox").empty()) << "his mail is still deleted unread";

    setOption("ShowRegDialogs", "");
    deliver(Reply("carl@there.test", true, "Carl", "we met"));
    deliver(Reply("carl@there.test", true, "Carl", "we met"));
    ASSERT_TRUE(collectAgain());
    EXPECT_EQ(senders->StatusOf("carl@there.test"), SenderStatus::Approved);
    EXPECT_EQ(confirmations(), 1u) << "one thank-you mail for two copies of his reply";
    EXPECT_NE(programLog().find("Registration reply ignored for the blocked sender bob@there.test"), std::string::npos);
}

// The signature covers the bare, lower-case recipient; a copy of a signed bounce whose
// X-GLP-RCPT line was written another way still verifies. The guard must look up the
// same address the block would hit.
TEST_F(CollectorForgeryTest, ACopiedBounceWithTheRecipientWrittenAnotherWayBlocksNoFriend) {
    GLP_REQUIRE_PEERS(PeerProgram::Dovecot);
    openLists();
    senders->SetStatus("", "friend@there.test", SenderStatus::Approved, "r");
    const auto rewritten = [](const std::string& to, const std::string& as) {
        std::string head = HeadOf(OwnRequest(kMe, to));
        const std::string line = "X-GLP-RCPT: " + to + "\r\n";
        head.replace(head.find(line), line.size(), "X-GLP-RCPT: " + as + "\r\n");
        return "--- returned headers ---\r\n" + head + "\r\n";
    };
    deliver(Mail("MAILER-DAEMON@mx.test", "Undelivered Mail", rewritten("friend@there.test", "<Friend@There.test>")));
    deliver(Mail("MAILER-DAEMON@mx.test", "Undelivered Mail", rewritten("gone@there.test", "Gone <GONE@there.test>")));
    ASSERT_TRUE(collect());
    EXPECT_EQ(senders->StatusOf("friend@there.test"), SenderStatus::Approved);
    EXPECT_EQ(senders->StatusOf("gone@there.test"), SenderStatus::Blocked);
    EXPECT_NE(ReadFile(ProgramFiles::SendersIniPath()).find("[gone@there.test]"), std::string::npos);

    deliver(Mail("friend@there.test", "still friends"));
    ASSERT_TRUE(collectAgain());
    const auto inbox = storedIn("InBox");
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(inbox[0].rfind("friend@there.test ", 0), 0u);
}

// A request of ours from an account no longer listed reaches the filter's own-mail
// test: it is admitted when header block and body are the ones signed. A stranger who
// received one cannot lend its signature to his own From (put after more header than
// the signature reads) nor to his own body.
TEST_F(CollectorForgeryTest, ASignedRequestLendsItsSignatureToNoOtherFromOrBody) {
    GLP_REQUIRE_PEERS(PeerProgram::Dovecot);
    openLists();
    senders->SetStatus("", "former@home.test", SenderStatus::Blocked, "r");
    senders->SetStatus("", "stranger@there.test", SenderStatus::Blocked, "r");
    const std::string genuine = OwnRequest("former@home.test", "stranger@there.test");
    const std::string head = HeadOf(genuine);
    deliver(genuine);
    deliver(head + "\r\nBuy now!\r\n");
    std::string filler;
    while (filler.size() <= protocol::OwnMailSignature::kMaxHeaderBytes) filler += "X-Filler: " + std::string(990, 'f') + "\r\n";
    deliverLarge(head + filler + "From: stranger@there.test\r\nSubject: buy now\r\n\r\nBuy now!\r\n");
    ASSERT_TRUE(collect());
    const auto inbox = storedIn("InBox");
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(storedText("InBox", inbox[0]), Stuffed(genuine)) << "the genuine request is admitted";
    EXPECT_TRUE(storedIn("WaitingAuth").empty());
    EXPECT_TRUE(leftSubjects().empty());
    const std::string log = messageLog();
    EXPECT_NE(log.find("Message from stranger@there.test deleted from server because Sender is blocked"),
              std::string::npos) << log;
    EXPECT_NE(log.find("deleted from server because Sender is blocked"), log.rfind("deleted from server because Sender is blocked"))
        << "the copy with another body is deleted too";
}
