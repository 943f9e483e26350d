// The approval service over real HTTP (curl) and real SMTP (aiosmtpd): the form, the
// reply it mails, and what it does with hostile requests.
#include "approval/ApprovalService.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest/QTest>

#include <memory>

#include "ApprovalFixture.h"
#include "approval/ReplyLimits.h"
#include "core/util/Digest.h"
#include "core/util/Scramble.h"
#include "core/util/MiscUtils.h"
#include "protocol/RegistrationReplies.h"

using namespace testing_support;

namespace {

// The account every link in these tests names; each reply is mailed to it alone, and the log may
// show it only masked, as m***@home.test.
constexpr const char* kAccount = "me@home.test";
// Thirty-two lower-case hex characters: the hostile-request test gets 400 for the same token one
// character shorter and for its upper-case form.
const std::string kToken = "0123456789abcdef0123456789abcdef";

// SetUp starts an aiosmtpd relay and a service in front of it on ports the system picks; when the
// peer programs are missing it returns early and leaves both pointers null, and each test opens
// with GLP_REQUIRE_PEERS for the same programs.
class ApprovalServiceTest : public testing::Test {
protected:
    void SetUp() override {
        if (!PeersAvailable({PeerProgram::Aiosmtpd, PeerProgram::Curl})) return;
        relay = std::make_unique<SmtpPeer>();
        ASSERT_TRUE(relay->start()) << relay->error().toStdString();
        // The listen port 0 lets the system choose, and start() returns the choice; the relay's
        // port; the address the replies go out from (MAIL FROM and From); the last field is left
        // empty, and the first test's 200 shows the made-up kToken is then taken.
        service = std::make_unique<approval::ApprovalService>(approval::ServiceOptions{
            {"127.0.0.1", 0}, {"127.0.0.1", relay->port()}, "register@glimmerpost.example", {}});
        // The clock reads the fixture's member through this, so a test moves the service's time
        // just by changing clock, as the limit test does with 3601.
        service->setClock([this] { return clock; });
        // Each log line is appended with its own newline to one string, which the tests search for
        // masked addresses and must not find secrets in.
        service->setLog([this](const std::string& line) { log += line + "\n"; });
        port = service->start();
        // start() gives 0 when it could not listen.
        ASSERT_NE(port, 0);
        base = "http://127.0.0.1:" + std::to_string(port);
    }
    std::string link(const std::string& recipient, const std::string& token = kToken) const {
        return protocol::ApprovalRequest::Link(base, recipient, kAccount, token);
    }
    QString page() const { return QString::fromStdString(base + "/r.asp"); }
    // The d value is taken from the very link the service would have made for this recipient, so
    // the POST carries what a browser following that link would; the token travels separately as
    // the t field.
    HttpAnswer post(const std::string& recipient, const QByteArray& name, const QByteArray& reason,
                    const std::string& token = kToken) {
        const protocol::ApprovalRequest::Fields q = LinkQuery(link(recipient, token));
        return PostForm(page(), {{"d", QByteArray::fromStdString(q.at("d"))},
                                 {"t", QByteArray::fromStdString(token)},
                                 {"name", name},
                                 {"reason", reason}});
    }

    std::unique_ptr<SmtpPeer> relay;
    std::unique_ptr<approval::ApprovalService> service;
    quint16 port = 0;
    std::string base;
    // Adding 3601 to this in the limit test carries it past the hour's window, so the value counts
    // seconds.
    qint64 clock = 1'000'000;
    std::string log;
};

}  // namespace

TEST_F(ApprovalServiceTest, TheLinkShowsAFormAndThePostMailsTheReplyToTheAccount) {
    GLP_REQUIRE_PEERS(PeerProgram::Aiosmtpd, PeerProgram::Curl);
    const std::string recipient = "Tom <tom.cat@there.test>";
    const HttpAnswer form = Curl({QString::fromStdString(link(recipient))});
    ASSERT_EQ(form.status, 200) << form.run.describe();
    // The page shows the bare address; no "<tom.cat" may appear, so the angle-bracketed form from
    // the recipient string never reaches the HTML as it stands.
    EXPECT_NE(form.body.find("you, tom.cat@there.test, are"), std::string::npos) << "the address as text";
    EXPECT_EQ(form.body.find("<tom.cat"), std::string::npos);
    EXPECT_NE(form.body.find("<form method=\"post\" action=\"/r.asp\">"), std::string::npos);
    EXPECT_NE(form.body.find("name=\"name\""), std::string::npos);
    EXPECT_NE(form.body.find("name=\"reason\""), std::string::npos);
    // The hidden t field is how the token from the link comes back in the POST.
    EXPECT_NE(form.body.find("type=\"hidden\" name=\"t\" value=\"" + kToken + "\""), std::string::npos);

    const HttpAnswer sent = post(recipient, "Tom Cat", "We met at the fair");
    ASSERT_EQ(sent.status, 200) << sent.run.describe() << sent.body;
    EXPECT_NE(sent.body.find("Thank you"), std::string::npos);
    // The mail goes out after the answer, so the test waits for the relay to hold it.
    ASSERT_TRUE(relay->waitForTransactions(1));
    const SmtpTransaction mail = relay->transactions()[0];
    EXPECT_EQ(mail.mailFrom, "register@glimmerpost.example");
    EXPECT_EQ(mail.rcptTos, QStringList{kAccount});
    const std::string data = mail.data.toStdString();
    EXPECT_NE(data.find("From: <register@glimmerpost.example>\r\n"), std::string::npos);
    EXPECT_NE(data.find("To: <me@home.test>\r\n"), std::string::npos);
    // BodyOfMail cuts at the first blank line, so only the body is parsed, not the header.
    const protocol::RegistrationReplies::RegistrationReply reply = protocol::RegistrationReplies::ParseReplyBody(BodyOfMail(mail.data));
    EXPECT_EQ(reply.name, "Tom Cat");
    EXPECT_EQ(reply.reason, "We met at the fair");
    EXPECT_EQ(reply.from, "tom.cat@there.test") << "the bare address";
    EXPECT_EQ(reply.token, kToken) << "the service returns the token it was given";
    // The code in the reply must verify for the bare sender and the account, the same pair the
    // link named.
    EXPECT_TRUE(MiscFuncs::VerifyRegCode(reply.from, kAccount, reply.code));
    EXPECT_FALSE(reply.time.empty());
    // The log says what happened without saying about whom, or what he wrote.
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.find("sent to") != std::string::npos; }, 5000));
    EXPECT_NE(log.find("reply for t***@there.test sent to m***@home.test"), std::string::npos) << log;
    // None of the sender's address, his name, his reason, the token, the d value or the account's
    // local part may appear in the log.
    for (const std::string& secret : {std::string("tom.cat"), std::string("Tom Cat"), std::string("fair"), kToken,
                                     LinkQuery(link(recipient)).at("d"), std::string("me@home")})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// Bad links and forms get 400 and nothing is sent; what a sender types can neither
// break a line of the reply nor reach its header.
TEST_F(ApprovalServiceTest, HostileRequestsSendNothing) {
    GLP_REQUIRE_PEERS(PeerProgram::Aiosmtpd, PeerProgram::Curl);
    const std::string recipient = "bob@there.test";
    const std::string good = LinkQuery(link(recipient)).at("d");
    std::string tampered = good;
    // Index 6 becomes '1' when it is '0' and '0' otherwise, so the character always changes; one
    // changed character must make the whole d refused.
    tampered[6] = tampered[6] == '0' ? '1' : '0';
    // Scrambled from the sender alone, this d is expected to be refused as having no account; the
    // next one hides a CR LF and a Bcc line inside the scrambled text.
    const std::string noAccount = MiscFuncs::ScrambleText("bob@there.test");
    const std::string badAccount = MiscFuncs::ScrambleText("bob@there.test:me@home.test\r\nBcc: x@y.test");
    const struct {
        const char* what;
        QString query;
        int status;
    } gets[] = {
        {"a tampered d", QString::fromStdString("d=" + tampered + "&t=" + kToken), 400},
        {"no token", QString::fromStdString("d=" + good), 400},
        {"a token of the wrong form", QString::fromStdString("d=" + good + "&t=" + kToken.substr(1)), 400},
        {"an upper-case token", QString::fromStdString("d=" + good + "&t=0123456789ABCDEF0123456789ABCDEF"), 400},
        {"no d", QString::fromStdString("t=" + kToken), 400},
        {"d without an account", QString::fromStdString("d=" + noAccount + "&t=" + kToken), 400},
        {"d with a line break", QString::fromStdString("d=" + badAccount + "&t=" + kToken), 400},
    };
    // Each bad query is tried as a GET and again as a POST of the same fields plus a name and a
    // reason; both must give the same status.
    for (const auto& g : gets) {
        EXPECT_EQ(Curl({page() + "?" + g.query}).status, g.status) << g.what;
        const protocol::ApprovalRequest::Fields fields =
            protocol::ApprovalRequest::ParseUrlEncoded(g.query.toStdString()).value_or(protocol::ApprovalRequest::Fields{});
        QList<QPair<QString, QByteArray>> form{{"name", "Bob"}, {"reason", "hi"}};
        for (const auto& [k, v] : fields) form.append({QString::fromStdString(k), QByteArray::fromStdString(v)});
        EXPECT_EQ(PostForm(page(), form).status, g.status) << g.what << " (POST)";
    }
    EXPECT_EQ(post(recipient, "", "no name").status, 400) << "the name is required";
    const QString goodFields = QString::fromStdString("d=" + good + "&t=" + kToken + "&name=Bob");
    // "%G1" is not a valid escape, since G is not a hex digit.
    EXPECT_EQ(Curl({"--data-binary", goodFields + "&x=%G1", page()}).status, 400) << "a malformed escape";
    EXPECT_EQ(Curl({"--data-binary", goodFields + "&name=Eve", page()}).status, 400) << "a field given twice";
    // A form without t.
    EXPECT_EQ(PostForm(page(), {{"d", QByteArray::fromStdString(good)}, {"name", "Bob"}}).status, 400);

    // A body far over the limit is refused before it is read whole.
    QTemporaryFile huge;
    ASSERT_TRUE(huge.open());
    huge.write("d=" + QByteArray::fromStdString(good) + "&t=" + QByteArray::fromStdString(kToken) + "&name=Bob&reason=");
    huge.write(QByteArray(1 << 20, 'x'));
    huge.flush();
    const HttpAnswer big = Curl({"--data-binary", "@" + huge.fileName(), page()});
    // When the service closes the connection before curl has finished sending, %{http_code} prints
    // 000 and Curl turns it into 0, so 0 is also accepted.
    EXPECT_TRUE(big.status == 413 || big.status == 0) << big.status;

    // A name with CR LF and NUL stays on its line; nothing reaches the header.
    const HttpAnswer injected = Curl(
        {"--data-binary",
         QString::fromStdString("d=" + good + "&t=" + kToken) +
             "&name=Bob%0D%0ABcc%3A%20victim%40there.test%0D%0AAuthRequestCode%3A%201&reason=line+one%0D%0A%0D%0Aline%00two",
         page()});
    ASSERT_EQ(injected.status, 200) << injected.body;
    ASSERT_TRUE(relay->waitForTransactions(1));
    const QList<SmtpTransaction> mails = relay->transactions();
    // None of the refused requests above, nor the oversized one, sent mail; only this last one
    // did.
    ASSERT_EQ(mails.size(), 1) << "only the last request sent mail";
    EXPECT_EQ(mails[0].rcptTos, QStringList{kAccount});
    const std::string data = mails[0].data.toStdString();
    // No line of the mail may begin with Bcc:.
    EXPECT_EQ(data.find("\r\nBcc:"), std::string::npos);
    const protocol::RegistrationReplies::RegistrationReply reply = protocol::RegistrationReplies::ParseReplyBody(BodyOfMail(mails[0].data));
    // The expected values show each run of CR, LF and NUL turning into one blank: "line one" CR LF
    // CR LF "line" NUL "two" reads "line one line two".
    EXPECT_EQ(reply.name, "Bob Bcc: victim@there.test AuthRequestCode: 1");
    EXPECT_EQ(reply.reason, "line one line two");
    // The injected AuthRequestCode line did not take the place of the real code.
    EXPECT_TRUE(MiscFuncs::VerifyRegCode(reply.from, kAccount, reply.code)) << "the code is not overwritten";
}

TEST_F(ApprovalServiceTest, AtMostThreeRepliesPerSenderAndAccountAnHour) {
    GLP_REQUIRE_PEERS(PeerProgram::Aiosmtpd, PeerProgram::Curl);
    // Three replies for one sender and account are taken; the fourth within the hour gets 429.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(post("bob@there.test", "Bob", "hi").status, 200) << i;
    EXPECT_EQ(post("bob@there.test", "Bob", "hi").status, 429);
    EXPECT_EQ(post("ann@there.test", "Ann", "hi").status, 200) << "another sender has his own count";
    // 3601 s is one second past the hour, so the pair's count starts again.
    clock += 3601;
    EXPECT_EQ(post("bob@there.test", "Bob", "hi").status, 200) << "an hour later";
    ASSERT_TRUE(relay->waitForTransactions(5));
    // 3 for bob, 1 for ann and 1 after the hour: 5 mails, and the refused post sent none.
    EXPECT_EQ(relay->transactions().size(), 5);
}

TEST_F(ApprovalServiceTest, TheButtonPictureAndNothingElse) {
    GLP_REQUIRE_PEERS(PeerProgram::Aiosmtpd, PeerProgram::Curl);
    // -D - writes the response header to stdout ahead of the body, so the output is split at the
    // first blank line.
    const CommandResult gif = RunCurl({"-sS", "-D", "-", QString::fromStdString(base + "/files/regbtn.gif")});
    ASSERT_TRUE(gif.ok()) << gif.describe();
    const qsizetype end = gif.out.indexOf("\r\n\r\n");
    ASSERT_GT(end, 0);
    EXPECT_TRUE(gif.out.left(end).toLower().contains("content-type: image/gif"));
    const QByteArray picture = gif.out.mid(end + 4);
    ASSERT_GE(picture.size(), 10);
    EXPECT_EQ(picture.left(6), "GIF89a");
    // Bytes 6 to 9 of a GIF are its width and height, 16 bits each with the low byte first: 196 by
    // 128.
    EXPECT_EQ(static_cast<unsigned char>(picture[6]) | static_cast<unsigned char>(picture[7]) << 8, 196);
    EXPECT_EQ(static_cast<unsigned char>(picture[8]) | static_cast<unsigned char>(picture[9]) << 8, 128);
    // Paths other than the form and the picture get 404; a method other than GET and POST on the
    // form gets 405.
    EXPECT_EQ(Curl({QString::fromStdString(base + "/other")}).status, 404);
    EXPECT_EQ(Curl({"-X", "DELETE", page()}).status, 405);
}

// A reply the relay did not take does not count: a sender who tried while it refused
// is not locked out once it takes mail again.
TEST_F(ApprovalServiceTest, AFailedSendDoesNotCount) {
    GLP_REQUIRE_PEERS(PeerProgram::Aiosmtpd, PeerProgram::Curl);
    SmtpPeerOptions refusing;
    // Every RCPT is refused, so every send fails.
    refusing.refuseAllRcpt = true;
    SmtpPeer down(refusing);
    ASSERT_TRUE(down.start()) << down.error().toStdString();
    // A second service in front of the refusing relay, with its own log; base is pointed at it, so
    // post() now reaches this one.
    approval::ApprovalService refused(
        approval::ServiceOptions{{"127.0.0.1", 0}, {"127.0.0.1", down.port()}, "register@glimmerpost.example", {}});
    std::string refusedLog;
    refused.setLog([&](const std::string& line) { refusedLog += line + "\n"; });
    const quint16 refusedPort = refused.start();
    ASSERT_NE(refusedPort, 0);
    base = "http://127.0.0.1:" + std::to_string(refusedPort);
    // kPerPair + 2 posts must all get 200, which they could not if failed sends counted; each turn
    // waits for its i-th failure line, so the failure is recorded before the next post.
    for (int i = 1; i <= approval::ReplyLimits::kPerPair + 2; ++i) {
        ASSERT_EQ(post("bob@there.test", "Bob", "hi").status, 200) << i;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QByteArray::fromStdString(refusedLog).count("could not be sent: the relay refused it") == i; }, 5000))
            << refusedLog;
    }
    EXPECT_EQ(refusedLog.find("bob@"), std::string::npos) << "addresses stay masked";
}

// A relay that takes the connection and never answers: each send fails at its time-out
// (one log line) and gives its place back; while on their way, the replies count.
TEST_F(ApprovalServiceTest, ASendToAHungRelayTimesOut) {
    // ScriptedPeer needs Python rather than aiosmtpd.
    GLP_REQUIRE_PEERS(PeerProgram::Python, PeerProgram::Curl);
    // The script "stall" takes the connection and never answers.
    ScriptedPeer hung("stall\n");
    ASSERT_TRUE(hung.start()) << hung.error().toStdString();
    approval::ApprovalService waiting(
        approval::ServiceOptions{{"127.0.0.1", 0}, {"127.0.0.1", hung.port()}, "register@glimmerpost.example", {}});
    std::string waitingLog;
    waiting.setLog([&](const std::string& line) { waitingLog += line + "\n"; });
    // The third value is the send time-out in seconds, the "1 s" in the expected log line; the
    // connection time-outs keep their defaults.
    waiting.setTimeouts(approval::ApprovalService::kIdleSeconds, approval::ApprovalService::kRequestSeconds, 1);
    const quint16 waitingPort = waiting.start();
    ASSERT_NE(waitingPort, 0);
    base = "http://127.0.0.1:" + std::to_string(waitingPort);
    QElapsedTimer clock;
    clock.start();
    // kPerPair posts are answered at once (under 1 s together) even though every send hangs.
    for (int i = 0; i < approval::ReplyLimits::kPerPair; ++i) ASSERT_EQ(post("bob@there.test", "Bob", "hi").status, 200) << i;
    EXPECT_LT(clock.elapsed(), 1000) << "answered while the sends wait";
    // Sends still waiting count towards the pair's limit, so one more gets 429.
    EXPECT_EQ(post("bob@there.test", "Bob", "hi").status, 429) << "replies on their way count";
    const int sends = approval::ReplyLimits::kPerPair;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Exactly one failure line per send, kPerPair in all.
            return QByteArray::fromStdString(waitingLog).count("could not be sent: the relay did not answer within 1 s") == sends;
        },
        5000))
        << waitingLog;
    // Once the sends have failed, their places count no more and a new post is taken.
    EXPECT_EQ(post("bob@there.test", "Bob", "hi").status, 200) << "the places were given back";
}

// --key takes a copy of installation.key and nothing else.
TEST(ApprovalServiceOptionsTest, TheKeyFile) {
    QTemporaryDir dir;
    // The QFile closes at the end of the lambda, so the text is on disk before ParseOptions reads
    // it.
    const auto write = [&](const char* name, const QByteArray& text) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return dir.filePath(name).toStdString();
    };
    // 64 hex characters, 32 bytes once converted.
    const std::string hex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    std::string error;
    const std::optional<approval::ServiceOptions> options = approval::ParseOptions(
        {"--listen", "127.0.0.1:0", "--smtp", "127.0.0.1:25", "--key", write("good", QByteArray::fromStdString(hex + "\n"))},
        &error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->key, MiscFuncs::HexToBinary(hex));
    const struct {
        const char* what;
        std::string path;
    } bad[] = {
        {"no file", dir.filePath("missing").toStdString()},
        {"short", write("short", QByteArray::fromStdString(hex.substr(2)))},
        {"upper case", write("upper", QByteArray::fromStdString(text::UpperCase(hex)))},
        {"empty", write("empty", "")},
    };
    for (const auto& b : bad) {
        error.clear();
        EXPECT_FALSE(approval::ParseOptions({"--listen", "127.0.0.1:0", "--smtp", "127.0.0.1:25", "--key=" + b.path}, &error))
            << b.what;
        // Every refused key file is reported under the option's name.
        EXPECT_TRUE(error.starts_with("--key: ")) << b.what << ": " << error;
    }
}
