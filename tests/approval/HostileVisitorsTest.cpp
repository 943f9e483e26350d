// The approval service program under the visitors a public web page gets: floods of
// POSTs while the relay is slow or hangs, made-up senders by the thousand, idle and
// trickling connections, and a reverse proxy's long keep-alive connection. Each runs
// against the real glimmerpost-approval (python, curl, ab, slowhttptest as clients;
// aiosmtpd or a scripted relay) and is bounded to seconds.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest/QTest>

#include <memory>

#include "ApprovalFixture.h"
#include "approval/ApprovalService.h"
#include "approval/ReplyLimits.h"
#include "approval/ReplyQueue.h"
#include "core/util/Digest.h"
#include "protocol/OwnMailSignature.h"

using namespace testing_support;

namespace {

const std::string kMadeUpToken = "0123456789abcdef0123456789abcdef";
const std::string kKeyHex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// The service program, its port and its log.
class ServiceProgram {
public:
    ~ServiceProgram() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
    }
    // With openFiles, under that limit of open files.
    bool start(quint16 relayPort, const QStringList& extra = {}, int openFiles = 0) {
        const QStringList arguments =
            QStringList{"--listen", "127.0.0.1:0", "--smtp", QString("127.0.0.1:%1").arg(relayPort)} + extra;
        if (openFiles > 0) {
            process_.setProgram("/bin/sh");
            process_.setArguments(QStringList{"-c", QString("ulimit -n %1 && exec \"$0\" \"$@\"").arg(openFiles),
                                              GLP_APPROVAL_PROGRAM} +
                                  arguments);
        } else {
            process_.setProgram(GLP_APPROVAL_PROGRAM);
            process_.setArguments(arguments);
        }
        process_.start();
        if (!process_.waitForStarted(10000)) return false;
        if (!QTest::qWaitFor([&] { return process_.canReadLine(); }, 10000)) return false;
        const QByteArray line = process_.readLine().trimmed();
        if (!line.startsWith("listening on 127.0.0.1:")) return false;
        port_ = static_cast<quint16>(line.mid(line.lastIndexOf(':') + 1).toUInt());
        return port_ != 0;
    }
    bool running() const { return process_.state() == QProcess::Running; }
    quint16 port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    QByteArray log() {
        log_ += process_.readAllStandardError();
        return log_;
    }
    int logCount(const char* text) { return static_cast<int>(log().count(text)); }
    qint64 pid() const { return process_.processId(); }

private:
    QProcess process_;
    quint16 port_ = 0;
    QByteArray log_;
};

// The "d" of a link from the sender to the account.
std::string LinkD(const std::string& sender, const std::string& account) {
    return LinkQuery(protocol::ApprovalRequest::Link("http://x", sender, account, kMadeUpToken)).at("d");
}

// A form body as a browser posts it.
QByteArray Form(const std::string& sender, const std::string& account, const std::string& token = kMadeUpToken) {
    return QByteArray::fromStdString("d=" + LinkD(sender, account) + "&t=" + token + "&name=Sam+Stranger&reason=hello");
}

struct VisitorRun {
    CommandResult run;
    QJsonObject result;
    int status(int code) const { return result["statuses"].toObject()[QString::number(code)].toInt(); }
};

// web_visitors.py posts: every form of the list at once (or over keep-alive connections).
VisitorRun Posts(quint16 port, const QList<QByteArray>& forms, const QStringList& extra = {}, int deadlineMs = 30000) {
    VisitorRun out;
    QTemporaryFile file;
    if (!file.open()) return out;
    for (const QByteArray& form : forms) file.write(form + "\n");
    file.flush();
    out.run = RunCommand("/usr/bin/python3", QStringList{QString(GLP_WEB_VISITORS), "posts", QString::number(port), file.fileName()} + extra,
                         deadlineMs);
    out.result = QJsonDocument::fromJson(out.run.out.trimmed()).object();
    return out;
}

class HostileVisitorsTest : public testing::Test {
protected:
    void SetUp() override {
        if (!PeersAvailable({PeerProgram::Python, PeerProgram::Aiosmtpd, PeerProgram::Curl})) GTEST_SKIP();
    }
    // A genuine visitor's POST, tried again while the service says it is busy (as its
    // page asks him to).
    HttpAnswer genuinePost(ServiceProgram& service, const std::string& sender, const std::string& account,
                           const std::string& token = kMadeUpToken) {
        HttpAnswer answer;
        QElapsedTimer clock;
        clock.start();
        do {
            answer = Curl({"--max-time", "5", "--data-binary", QString::fromLatin1(Form(sender, account, token)),
                           QString::fromStdString(service.base() + "/r.asp")});
        } while (answer.status == 503 && clock.elapsed() < 10000 && (QTest::qWait(200), true));
        return answer;
    }
};

}  // namespace

// A relay that never answers: the sends wait in their queue, every POST is answered at
// once (queued, or 503 when the queue is full) and a GET goes through meanwhile.
TEST_F(HostileVisitorsTest, AHungRelayWithTwoThousandPostsInFlight) {
    ScriptedPeer relay("stall\n");
    ASSERT_TRUE(relay.start()) << relay.error().toStdString();
    ServiceProgram service;
    ASSERT_TRUE(service.start(relay.port()));
    QList<QByteArray> forms;
    for (int i = 0; i < 2000; ++i)
        forms << Form("s" + std::to_string(i) + "@made.test", "a" + std::to_string(i) + "@victims.test");
    const VisitorRun flood = Posts(service.port(), forms, {"--probe", "/files/regbtn.gif", "--limit", "8"});
    ASSERT_TRUE(flood.run.ok()) << flood.run.describe();
    EXPECT_EQ(flood.result["probe_status"].toInt(), 200) << flood.run.out.toStdString();
    EXPECT_LT(flood.result["probe_ms"].toInt(), 1000) << flood.run.out.toStdString();
    EXPECT_GE(flood.status(200), approval::ReplyQueue::kMaxInFlight) << flood.run.out.toStdString();
    EXPECT_LE(flood.status(200), approval::ReplyQueue::kMaxInFlight + approval::ReplyQueue::kMaxWaiting)
        << flood.run.out.toStdString();
    EXPECT_EQ(flood.status(200) + flood.status(503) + flood.status(0), 2000) << flood.run.out.toStdString();
    EXPECT_GT(service.logCount("POST /r.asp 503 (refused: the send queue is full)"), 0);
    ASSERT_TRUE(service.running()) << "it did not crash";
    EXPECT_EQ(Curl({"--max-time", "1", QString::fromStdString(service.base() + "/files/regbtn.gif")}).status, 200);
}

// A relay that takes 5 s: thirty POSTs are each answered at once, and the first sends
// go out after those 5 s, side by side.
TEST_F(HostileVisitorsTest, ASlowRelayDelaysNoAnswer) {
    ScriptedPeer relay(
        "sleep 5000\nsendline 220 slow.test\nexpect EHLO *\nsendline 250 slow.test\nexpect MAIL FROM:*\n"
        "sendline 250 ok\nexpect RCPT TO:*\nsendline 250 ok\nexpect DATA\nsendline 354 go on\nexpect-data\n"
        "sendline 250 queued\nexpect QUIT\nsendline 221 bye\n");
    ASSERT_TRUE(relay.start()) << relay.error().toStdString();
    ServiceProgram service;
    ASSERT_TRUE(service.start(relay.port()));
    QList<QByteArray> forms;
    for (int i = 0; i < 30; ++i) forms << Form("s" + std::to_string(i) + "@there.test", "a" + std::to_string(i) + "@home.test");
    QElapsedTimer clock;
    clock.start();
    const VisitorRun posts = Posts(service.port(), forms);
    ASSERT_TRUE(posts.run.ok()) << posts.run.describe();
    EXPECT_EQ(posts.status(200), 30) << posts.run.out.toStdString();
    EXPECT_LT(posts.result["slowest_ms"].toInt(), 1000) << "no answer waited for a send";
    EXPECT_TRUE(QTest::qWaitFor([&] { return service.logCount(" sent to ") >= approval::ReplyQueue::kMaxInFlight; }, 9000))
        << service.log().toStdString();
    EXPECT_LT(clock.elapsed(), 10000) << "the first sends ran side by side";
}

// Ten thousand made-up senders (towards accounts the relay takes and accounts it
// refuses) leave nothing that keeps a genuine sender out: his reply goes through.
TEST_F(HostileVisitorsTest, MadeUpSendersNeverTakeAGenuineSendersPlace) {
    SmtpPeerOptions options;
    for (int i = 0; i < 10; ++i) options.refuseRcpt << QString("victim%1@victims.test").arg(i);
    SmtpPeer relay(options);
    ASSERT_TRUE(relay.start()) << relay.error().toStdString();
    ServiceProgram service;
    ASSERT_TRUE(service.start(relay.port()));
    QList<QByteArray> forms;
    for (int i = 0; i < 10000; ++i)
        forms << Form("made" + std::to_string(i) + "@made.test", "victim" + std::to_string(i % 20) + "@victims.test");
    const VisitorRun flood = Posts(service.port(), forms, {"--keepalive", "50"});
    ASSERT_TRUE(flood.run.ok()) << flood.run.describe();
    EXPECT_EQ(flood.status(200) + flood.status(429) + flood.status(503), 10000) << flood.run.out.toStdString();

    const HttpAnswer genuine = genuinePost(service, "sam@there.test", "me@home.test");
    ASSERT_EQ(genuine.status, 200) << genuine.body;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const SmtpTransaction& t : relay.transactions())
                if (t.rcptTos.contains("me@home.test")) return true;
            return false;
        },
        10000));
    // The accounts the relay took got at most their limit.
    QMap<QString, int> perAccount;
    for (const SmtpTransaction& t : relay.transactions())
        for (const QString& to : t.rcptTos) ++perAccount[to];
    for (auto it = perAccount.begin(); it != perAccount.end(); ++it)
        EXPECT_LE(it.value(), approval::ReplyLimits::kPerAccount) << it.key().toStdString();
}

// Made-up senders towards one account: without the key at most the account's limit
// goes out; with it none is taken, while the installation's own link still is.
TEST_F(HostileVisitorsTest, MadeUpSendersTowardsOneAccount) {
    SmtpPeer relay;
    ASSERT_TRUE(relay.start()) << relay.error().toStdString();
    QList<QByteArray> forms;
    for (int i = 0; i < 20; ++i) forms << Form("made" + std::to_string(i) + "@made.test", "me@home.test");
    {
        ServiceProgram service;
        ASSERT_TRUE(service.start(relay.port()));
        const VisitorRun posts = Posts(service.port(), forms);
        ASSERT_TRUE(posts.run.ok()) << posts.run.describe();
        EXPECT_EQ(posts.status(200), approval::ReplyLimits::kPerAccount) << posts.run.out.toStdString();
        EXPECT_EQ(posts.status(429), 20 - approval::ReplyLimits::kPerAccount);
        EXPECT_EQ(service.logCount("(refused: the account's limit)"), 20 - approval::ReplyLimits::kPerAccount);
        ASSERT_TRUE(relay.waitForTransactions(approval::ReplyLimits::kPerAccount));
        QTest::qWait(300);
        EXPECT_EQ(relay.transactions().size(), approval::ReplyLimits::kPerAccount);
    }
    QTemporaryDir dir;
    const QString keyFile = dir.filePath("installation.key");
    QFile key(keyFile);
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write(QByteArray::fromStdString(kKeyHex + "\n"));
    key.close();
    const int before = static_cast<int>(relay.transactions().size());
    ServiceProgram keyed;
    ASSERT_TRUE(keyed.start(relay.port(), {"--key", keyFile}));
    const VisitorRun posts = Posts(keyed.port(), forms);
    ASSERT_TRUE(posts.run.ok()) << posts.run.describe();
    EXPECT_EQ(posts.status(400), 20) << posts.run.out.toStdString();
    const std::string secret = MiscFuncs::HexToBinary(kKeyHex);
    const std::string token = protocol::OwnMailSignature::ApprovalToken(secret, "Sam <sam@there.test>", "me@home.test");
    EXPECT_EQ(Curl({QString::fromStdString(keyed.base() + "/r.asp?d=" + LinkD("sam@there.test", "me@home.test") +
                                           "&t=" + kMadeUpToken)})
                  .status,
              400)
        << "a link this installation did not make";
    EXPECT_EQ(genuinePost(keyed, "Sam <sam@there.test>", "me@home.test", token).status, 200);
    ASSERT_TRUE(relay.waitForTransactions(before + 1));
    QTest::qWait(300);
    ASSERT_EQ(relay.transactions().size(), before + 1) << "only the installation's own link sent mail";
    EXPECT_EQ(relay.transactions().back().rcptTos, QStringList{"me@home.test"});
}

// Connections that send nothing, 1,500 and then past the cap: a genuine visitor is
// answered all the while (at the cap, an idle connection makes room for him).
TEST_F(HostileVisitorsTest, IdleConnectionsLockNobodyOut) {
    SmtpPeer relay;
    ASSERT_TRUE(relay.start()) << relay.error().toStdString();
    ServiceProgram service;
    ASSERT_TRUE(service.start(relay.port()));
    const QString form = QString::fromStdString(service.base() + "/r.asp?d=" + LinkD("sam@there.test", "me@home.test") +
                                                "&t=" + kMadeUpToken);
    const auto genuineGet = [&] {
        QElapsedTimer clock;
        clock.start();
        const HttpAnswer answer = Curl({"--max-time", "2", form});
        EXPECT_EQ(answer.status, 200) << answer.run.describe();
        EXPECT_LT(clock.elapsed(), 1000);
    };
    const auto holdIdle = [&](QProcess& idle, int count) {
        idle.start("/usr/bin/python3", {QString(GLP_WEB_VISITORS), "idle", QString::number(service.port()),
                                        QString::number(count), "--hold", "20"});
        EXPECT_TRUE(idle.waitForStarted(5000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return idle.canReadLine(); }, 15000)) << idle.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(idle.readLine()).object();
    };
    QProcess first, second;
    const QJsonObject fifteenHundred = holdIdle(first, 1500);
    EXPECT_EQ(fifteenHundred["open"].toInt(), 1500);
    genuineGet();
    const int more = approval::ApprovalService::kMaxConnections - 1500 + 500;
    const QJsonObject past = holdIdle(second, more);
    EXPECT_EQ(past["opened"].toInt(), more);
    // Past the cap each newcomer either took the place of a connection that had waited
    // kMakeRoomSeconds for its request, or was refused at once.
    EXPECT_GE(service.logCount("connection refused: ") + service.logCount("connection closed to make room"), 500 - 10)
        << past["open"].toInt();
    QTest::qWait(approval::ApprovalService::kMakeRoomSeconds * 1000 + 200);
    genuineGet();
    EXPECT_GE(service.logCount("connection closed to make room"), 1);
    for (QProcess* idle : {&first, &second}) {
        idle->closeWriteChannel();
        idle->waitForFinished(5000);
    }
    ASSERT_TRUE(service.running());
}

// On a host that allows few open files the cap is lower; past it a newcomer is refused
// at once while every open connection is fresh, and let in once one has waited.
TEST_F(HostileVisitorsTest, PastTheCapNewcomersAreRefusedAtOnce) {
    SmtpPeer relay;
    ASSERT_TRUE(relay.start()) << relay.error().toStdString();
    ServiceProgram service;
    ASSERT_TRUE(service.start(relay.port(), {}, 300));
    const int cap = (300 - approval::ReplyQueue::kMaxInFlight - 64) / 2;
    QProcess idle;
    idle.start("/usr/bin/python3", {QString(GLP_WEB_VISITORS), "idle", QString::number(service.port()),
                                    QString::number(cap + 50), "--hold", "20"});
    ASSERT_TRUE(idle.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle.canReadLine(); }, 15000)) << idle.readAllStandardError().toStdString();
    const QJsonObject held = QJsonDocument::fromJson(idle.readLine()).object();
    EXPECT_EQ(held["open"].toInt(), cap) << service.log().toStdString();
    EXPECT_EQ(service.logCount(QString("connection refused: %1 open").arg(cap).toLatin1().constData()), 50);
    QElapsedTimer clock;
    clock.start();
    const QString button = QString::fromStdString(service.base() + "/files/regbtn.gif");
    const HttpAnswer refused = Curl({"--max-time", "2", button});
    EXPECT_TRUE(refused.status == 503 || refused.status == 0) << refused.status;
    EXPECT_LT(clock.elapsed(), 1000) << "refused at once";
    QTest::qWait(approval::ApprovalService::kMakeRoomSeconds * 1000 + 200);
    EXPECT_EQ(Curl({"--max-time", "2", button}).status, 200);
    idle.closeWriteChannel();
    idle.waitForFinished(5000);
}

// A reverse proxy's keep-alive connection carries any number of requests (the byte
// budget is per request); HTTP/1.0 and "Connection: close" end the connection.
TEST_F(HostileVisitorsTest, KeepAliveHttp10AndConnectionClose) {
    SmtpPeer relay;
    ASSERT_TRUE(relay.start()) << relay.error().toStdString();
    ServiceProgram service;
    ASSERT_TRUE(service.start(relay.port()));
    const QString form = QString::fromStdString(service.base() + "/r.asp?d=" + LinkD("sam@there.test", "me@home.test") +
                                                "&t=" + kMadeUpToken);
    const CommandResult ab = RunCommand("/usr/bin/ab", {"-q", "-k", "-n", "500", "-c", "1", form}, 20000);
    ASSERT_TRUE(ab.ok()) << ab.describe();
    const QString report = QString::fromLatin1(ab.out);
    const auto field = [&](const char* name) {
        const QRegularExpressionMatch m = QRegularExpression(QString(name) + ":\\s+(\\d+)").match(report);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    EXPECT_EQ(field("Complete requests"), 500) << report.toStdString();
    EXPECT_EQ(field("Failed requests"), 0) << report.toStdString();
    EXPECT_EQ(field("Keep-Alive requests"), 500) << "one connection for all: " << report.toStdString();
    EXPECT_EQ(field("Non-2xx responses"), -1) << report.toStdString();

    const auto connects = [&](const QStringList& options) {
        const CommandResult run = RunCurl(QStringList{"-s", "-o", "/dev/null", "-w", "%{num_connects}\n"} + options +
                                          QStringList{form, form});
        int total = 0;
        for (const QByteArray& line : run.out.split('\n')) total += line.trimmed().toInt();
        return total;
    };
    EXPECT_EQ(connects({}), 1) << "kept alive";
    EXPECT_EQ(connects({"-0"}), 2) << "HTTP/1.0";
    EXPECT_EQ(connects({"-H", "Connection: close"}), 2);
}

// Slowloris: connections that trickle a header line now and then are cut off once
// their request has taken the time allowed, while others are served.
TEST_F(HostileVisitorsTest, TricklingConnectionsAreCutOff) {
    if (!QFile::exists("/usr/bin/slowhttptest")) {
        if (InCI()) FAIL() << "slowhttptest is missing (scripts/setup-debian.sh installs it)";
        GTEST_SKIP() << "slowhttptest is missing";
    }
    SmtpPeer relay;
    ASSERT_TRUE(relay.start()) << relay.error().toStdString();
    approval::ApprovalService service(
        approval::ServiceOptions{{"127.0.0.1", 0}, {"127.0.0.1", relay.port()}, "register@glimmerpost.example", {}});
    std::string log;
    service.setLog([&](const std::string& line) { log += line + "\n"; });
    service.setTimeouts(2, 2);
    const quint16 port = service.start();
    ASSERT_NE(port, 0);
    const QString url = QString("http://127.0.0.1:%1/files/regbtn.gif").arg(port);
    QTemporaryDir dir;
    const CommandResult slow = RunCommand(
        "/usr/bin/slowhttptest", {"-H", "-c", "100", "-r", "100", "-i", "1", "-l", "6", "-p", "1", "-u", url, "-g", "-o",
                                  dir.filePath("slow")},
        20000);
    ASSERT_TRUE(slow.finished) << slow.describe();
    const int cut = static_cast<int>(QByteArray::fromStdString(log).count("connection closed: no whole request within 2 s"));
    EXPECT_GE(cut, 90) << log;
    EXPECT_EQ(service.openConnections(), 0);
    QFile csv(dir.filePath("slow.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // The service stayed available the whole time (slowhttptest's own probe).
    int rows = 0;
    for (const QByteArray& line : csv.readAll().split('\n')) {
        const QList<QByteArray> cells = line.split(',');
        if (cells.size() < 5 || !cells[0].trimmed().at(0)) continue;
        bool number = false;
        cells[0].trimmed().toInt(&number);
        if (!number) continue;
        ++rows;
        EXPECT_GT(cells[4].trimmed().toInt(), 0) << "service available at second " << cells[0].toStdString();
    }
    EXPECT_GE(rows, 4);
}
