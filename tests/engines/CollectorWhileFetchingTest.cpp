// A collection from dovecot (behind a proxy that slows its replies) while a mail
// program, poplib, polls the local POP3 server every half second and takes what it
// finds: the collector's files are served at once, taken and deleted, or moved to the
// InBox by a registration reply, all before the session's commit. Every message must
// reach the mail program exactly once, and the collection must still succeed.
#include <gtest/gtest.h>

#include <QProcess>
#include <QtTest/QTest>

#include <map>

#include "CollectorPeerFixture.h"
#include "core/program/InstallationSecret.h"
#include "core/program/ServiceAddresses.h"
#include "engines/POP3ServerForm.h"
#include "protocol/OwnMailSignature.h"
#include "support/PeerInternals.h"

using namespace testing_support;

namespace {

// Polls every half second: RETR and DELE of everything, QUIT; prints "GOT <subject>"
// per message and "POLL" per session. When standard input closes it polls once more
// and ends. A QUIT that is refused, or any other failure, ends it with an error.
const char kMailProgram[] = R"PY(
import poplib, select, sys
port, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3]
def poll():
    c = poplib.POP3("127.0.0.1", port, timeout=30)
    c.user(user); c.pass_(password)
    for n in range(1, c.stat()[0] + 1):
        lines = c.retr(n)[1]
        subject = next((l[9:].decode() for l in lines if l.startswith(b"Subject: ")), "?")
        print("GOT", subject, flush=True)
        c.dele(n)
    c.quit()
    print("POLL", flush=True)
last = False
while True:
    poll()
    if last:
        break
    if select.select([sys.stdin], [], [], 0.5)[0]:
        sys.stdin.buffer.read()
        last = True
)PY";

// The proxy of tests/peers/slow_proxy.py in front of a port.
class SlowProxy : public PeerProcess {
public:
    SlowProxy() : PeerProcess("slow_proxy") {}
    bool start(quint16 upstream, int delayMs) {
        return launch("slow_proxy.py", {"--upstream-port", QString::number(upstream), "--delay-ms", QString::number(delayMs)},
                      kPeerStartDeadlineMs);
    }
};

}  // namespace

class CollectorWhileFetchingTest : public CollectorDovecotFixture {
protected:
    // The collector collects through the proxy; the local server serves kMe.
    void SetUp() override {
        CollectorDovecotFixture::SetUp();
        if (!peer) return;
        ASSERT_TRUE(proxy.start(peer->port(), 15)) << proxy.error().toStdString();
        addAccount(kMe, proxy.port());
        openLists();
        server = std::make_unique<POP3ServerForm>(*store);
        serverPort = ListenOnFreePort([&](quint16 free) { return server->Form_Load(std::to_string(free)); });
        ASSERT_NE(serverPort, 0);
    }
    void TearDown() override {
        if (mailProgram.state() != QProcess::NotRunning) {
            mailProgram.kill();
            mailProgram.waitForFinished(5000);
        }
        server.reset();
        CollectorDovecotFixture::TearDown();
        proxy.stop();
    }

    void startMailProgram() {
        mailProgram.start(detail::kPython, {"-c", kMailProgram, QString::number(serverPort), QString::fromStdString(kMe), "secret"});
        ASSERT_TRUE(mailProgram.waitForStarted(5000));
    }
    // Lets it poll once more and end; how often it got each subject.
    std::map<std::string, int> stopMailProgram() {
        mailProgram.closeWriteChannel();
        EXPECT_TRUE(QTest::qWaitFor([&] { return mailProgram.state() == QProcess::NotRunning; }, 30000));
        const QByteArray out = mailProgram.readAllStandardOutput();
        EXPECT_EQ(mailProgram.exitCode(), 0) << mailProgram.readAllStandardError().toStdString();
        std::map<std::string, int> got;
        for (const QByteArray& line : out.split('\n')) {
            if (line.startsWith("GOT ")) ++got[line.mid(4).trimmed().toStdString()];
            if (line == "POLL") ++polls;
        }
        return got;
    }
    // The collection succeeded: no failure, nothing left at the provider, no failed commit.
    void expectCollected() {
        EXPECT_EQ(form->LastFailure(1), "");
        EXPECT_EQ(leftCount(), 0u);
        EXPECT_EQ(programLog().find("could not be written to disk"), std::string::npos) << programLog();
    }

    SlowProxy proxy;
    std::unique_ptr<POP3ServerForm> server;
    quint16 serverPort = 0;
    QProcess mailProgram;
    int polls = 0;
};

TEST_F(CollectorWhileFetchingTest, EveryMessageReachesAMailProgramPollingDuringTheCollectionOnce) {
    GLP_REQUIRE_PEERS(PeerProgram::Dovecot, PeerProgram::Python);
    senders->SetStatus("", "friend@there.test", SenderStatus::Approved, "r");
    constexpr int kMessages = 150;
    std::map<std::string, int> once;
    for (int i = 0; i < kMessages; ++i) {
        const std::string subject = "message " + std::to_string(i);
        deliver(Mail("friend@there.test", subject, std::string(2000, 'a' + i % 26) + "\r\n"));
        once[subject] = 1;
    }
    startMailProgram();
    ASSERT_TRUE(collect());
    const std::map<std::string, int> got = stopMailProgram();
    EXPECT_EQ(got, once);
    EXPECT_GE(polls, 3) << "the mail program polled during the collection";
    expectCollected();
    EXPECT_EQ(ended, std::vector<std::int32_t>{kMessages});
}

// A registration reply in the same session approves a stranger: his held mail moves to
// the InBox (and is taken from there) before the commit. He is thanked once, and his
// mail reaches the mail program once.
TEST_F(CollectorWhileFetchingTest, MailReleasedByARegistrationReplyInTheSessionIsTakenOnceAndThankedOnce) {
    GLP_REQUIRE_PEERS(PeerProgram::Dovecot, PeerProgram::Python);
    setOption("ShowRegDialogs", "");
    senders->SetStatus("", "friend@there.test", SenderStatus::Approved, "r");
    const std::string bob = "Bob <bob@there.test>";
    std::map<std::string, int> once;
    const auto add = [&](const std::string& from, const std::string& subject) {
        deliver(Mail(from, subject, std::string(2000, 'b') + "\r\n"));
        once[subject] = 1;
    };
    for (int i = 0; i < 20; ++i) add(bob, "held " + std::to_string(i));
    for (int i = 0; i < 40; ++i) add("friend@there.test", "before " + std::to_string(i));
    const std::string service = std::string(ServiceAddresses::ServiceSenderAddress);
    deliver(Mail("Approval <" + service + ">", "Registration",
                 "AuthRequestName: \"Bob\"\r\nAuthRequestReason: we met\r\nAuthRequestCode: " + RegCodeFor(bob, kMe) +
                     "\r\nAuthRequestFrom: " + bob + "\r\nAuthRequestTime: now\r\nAuthRequestToken: " +
                     protocol::OwnMailSignature::ApprovalToken(InstallationSecret::Key(), bob, kMe) + "\r\n"));
    for (int i = 0; i < 40; ++i) add("friend@there.test", "after " + std::to_string(i));

    startMailProgram();
    ASSERT_TRUE(collect());
    const std::map<std::string, int> got = stopMailProgram();
    EXPECT_EQ(got, once);
    expectCollected();
    EXPECT_EQ(senders->StatusOf("bob@there.test"), SenderStatus::Approved);
    int thanks = 0;
    for (const QueuedMail& q : queued) thanks += q.type == MessageType::Confirmation;
    EXPECT_EQ(thanks, 1);
    // The next collection finds nothing to store or thank for again.
    ASSERT_TRUE(collectAgain());
    EXPECT_EQ(ended.back(), 0);
    thanks = 0;
    for (const QueuedMail& q : queued) thanks += q.type == MessageType::Confirmation;
    EXPECT_EQ(thanks, 1);
}
