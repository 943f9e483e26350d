// The local POP3 server's answer to a wrong password: only after the failure delay,
// each session's own; at most about one password a second checked over all
// connections, the others refused at once and unchecked, the same for a right and a
// wrong one; the third failure of a session ending it; a right password answered at
// once when no one is guessing. The clock stands still unless the test moves it, and
// the login timer ticks only when the test fires it. The flood from many processes
// runs on the real clock.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include "Pop3ServerFixture.h"
#include "core/util/Log.h"
#include "core/util/Prompt.h"
#include "engines/POP3ServerForm.h"
#include "protocol/LoginThrottle.h"
#include "platform/WindowHelpers.h"

using namespace testing_support;

namespace {

const QByteArray kWelcome = "+OK alice@example.test is welcome here\r\n";
const QByteArray kRefused = "-ERR invalid usercode or password, please try again\r\n";
const QByteArray kLoggedIn = "+OK 0 0\r\n";
constexpr int kDelay = POP3ServerForm::kLoginFailureDelayMs;

// Waits on the real clock (the program's clock stands still here).
bool Settle(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class Client {
public:
    bool connect(quint16 port) {
        socket.connectToHost("127.0.0.1", port);
        return Settle([&] { return socket.state() == QAbstractSocket::ConnectedState; }) && waitFor("Ready\r\n");
    }
    bool waitFor(const QByteArray& text) {
        return Settle([&] { got += socket.readAll(); return got.contains(text); });
    }
    bool waitClosed() {
        return Settle([&] {
            got += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        });
    }
    void send(const QByteArray& bytes) { socket.write(bytes); }
    // What came after the greeting.
    QByteArray replies() {
        got += socket.readAll();
        return got.mid(got.indexOf("Ready\r\n") + 7);
    }

    QTcpSocket socket;
    QByteArray got;
};

class Pop3LoginTest : public pop3test::Pop3FormTestBase {
protected:
    void SetUp() override {
        platform::SetMonotonicClock([this] { return now; });
        Pop3FormTestBase::SetUp();
    }
    // The login of the session that started last has been judged and waits.
    bool waiting() {
        return Settle([&] {
            const protocol::Pop3ServerSession* session = started.empty() ? nullptr : form->Session(started.back());
            return session && session->PendingLogin() != protocol::Pop3ServerSession::Login::None && form->timLogin().armed();
        });
    }
    protocol::Pop3ServerSession::Login pending(int slot) const {
        const protocol::Pop3ServerSession* session = form->Session(slot);
        return session ? session->PendingLogin() : protocol::Pop3ServerSession::Login::None;
    }
    // Moves the clock and lets the login timer tick.
    void pass(qint64 ms) {
        now += ms;
        form->timLogin().fire();
    }
    bool allSessionsGone() { return Settle([&] { return form->SessionCount() == 0; }); }

    qint64 now = 1000000;
};

TEST_F(Pop3LoginTest, AWrongPasswordIsAnsweredOnlyAfterTheDelayARightOneAtOnce) {
    Client first;
    ASSERT_TRUE(first.connect(port));
    first.send("USER alice@example.test\r\nPASS secret\r\nQUIT\r\n");
    ASSERT_TRUE(first.waitClosed()) << "no failure outstanding: answered with the clock standing still";
    EXPECT_EQ(first.replies(), kWelcome + kLoggedIn + "+OK POP3 server signing off (maildrop empty)\r\n");
    EXPECT_FALSE(form->timLogin().armed());

    Client client;
    ASSERT_TRUE(client.connect(port));
    client.send("USER alice@example.test\r\nPASS wrong\r\nNOOP\r\n");
    ASSERT_TRUE(waiting());
    const int slot = started.back();
    for (const qint64 step : {0, kDelay - 1}) {
        pass(step);
        EXPECT_EQ(pending(slot), protocol::Pop3ServerSession::Login::Failed) << "not answered before the delay";
    }
    EXPECT_EQ(client.replies(), kWelcome);
    pass(1);
    ASSERT_TRUE(client.waitFor("-ERR User first\r\n")) << "the NOOP behind it waited too";
    EXPECT_EQ(client.replies(), kWelcome + kRefused + "-ERR User first\r\n");
    EXPECT_FALSE(form->timLogin().armed());

    // The failure's delay is over: the right password goes through at once.
    client.send("PASS secret\r\n");
    ASSERT_TRUE(client.waitFor(kLoggedIn));
}

// Guesses on many connections: a few are checked one after the other, then no more
// than one a second; the rest are refused at once without being checked, and the
// user's right password with them, by the same answer. Nobody's answer waits for
// another connection's guesses, and a guess whose client left still used up its
// share. Once the rate is whole again the right password goes through at once.
TEST_F(Pop3LoginTest, PasswordsAreCheckedAtAboutOneASecondAndTheRestRefusedAtOnce) {
    const QByteArray inUse = QByteArray(protocol::LoginThrottle::kRefusal) + "\r\n";
    Client quitter;
    ASSERT_TRUE(quitter.connect(port));
    quitter.send("USER alice@example.test\r\nPASS guess0\r\n");
    ASSERT_TRUE(waiting());
    quitter.socket.disconnectFromHost();
    ASSERT_TRUE(allSessionsGone());

    std::vector<std::unique_ptr<Client>> checked;
    for (int i = 1; i < protocol::LoginThrottle::kBurst; ++i) {
        checked.push_back(std::make_unique<Client>());
        ASSERT_TRUE(checked.back()->connect(port));
        checked.back()->send("USER alice@example.test\r\nPASS guess" + QByteArray::number(i) + "\r\n");
        ASSERT_TRUE(waiting()) << i;
    }
    for (const QByteArray& password : {QByteArray("guess9"), QByteArray("secret")}) {
        Client refused;
        ASSERT_TRUE(refused.connect(port));
        refused.send("USER alice@example.test\r\nPASS " + password + "\r\n");
        ASSERT_TRUE(refused.waitFor(inUse)) << "answered with the clock standing still: " << password.toStdString();
        EXPECT_EQ(refused.replies(), kWelcome + inUse);
    }
    EXPECT_EQ(form->LoginThrottle().RefusedCount(), 2u);
    EXPECT_TRUE(logHas("POP3 Server Error! Passwords are tried too fast: 1 login attempts refused unchecked"));

    // Each checked guess is answered its own delay after it came, not one behind the other.
    pass(kDelay);
    for (const auto& client : checked) ASSERT_TRUE(client->waitFor(kRefused));
    EXPECT_FALSE(form->timLogin().armed());

    Client user;
    ASSERT_TRUE(user.connect(port));
    user.send("USER alice@example.test\r\nPASS secret\r\n");
    ASSERT_TRUE(user.waitFor(kLoggedIn)) << "the rate is whole again: at once";
}

TEST_F(Pop3LoginTest, TheThirdFailureOfASessionEndsIt) {
    logs::SetLogLevel(1);
    Client client;
    ASSERT_TRUE(client.connect(port));
    client.send("USER alice@example.test\r\nPASS a\r\nPASS b\r\nPASS c\r\nPASS secret\r\n");
    for (int failure = 1; failure <= protocol::Pop3ServerSession::kMaxLoginFailures; ++failure) {
        ASSERT_TRUE(waiting()) << failure;
        pass(kDelay);
        ASSERT_TRUE(client.waitFor(kRefused.repeated(failure))) << failure;
    }
    ASSERT_TRUE(client.waitClosed());
    EXPECT_EQ(client.replies(), kWelcome + kRefused.repeated(protocol::Pop3ServerSession::kMaxLoginFailures));
    EXPECT_TRUE(allSessionsGone());
    EXPECT_TRUE(logHas("POP3Server Error! Too many failed logins on socket #"));
    EXPECT_EQ(platform::BusyCounter(), 0);
}

// A session whose client leaves, or whose form is unloaded, while its answer waits is
// not answered.
TEST_F(Pop3LoginTest, ASessionThatEndsWhileItsLoginWaitsIsNotAnswered) {
    for (const bool unload : {false, true}) {
        SCOPED_TRACE(unload ? "unloaded" : "client left");
        Client client;
        ASSERT_TRUE(client.connect(port));
        client.send("USER alice@example.test\r\nPASS wrong\r\n");
        ASSERT_TRUE(waiting());
        if (unload) form->Form_Unload();
        else client.socket.disconnectFromHost();
        ASSERT_TRUE(allSessionsGone());
        pass(10 * kDelay);
        EXPECT_FALSE(form->timLogin().armed());
        EXPECT_EQ(platform::BusyCounter(), 0);
        if (unload) {
            EXPECT_TRUE(client.waitClosed());
        }
    }
    ASSERT_TRUE(form->Form_Load(std::to_string(port)));
    Client late;
    ASSERT_TRUE(late.connect(port));
    late.send("USER alice@example.test\r\nPASS secret\r\n");
    ASSERT_TRUE(late.waitFor(kLoggedIn)) << "the delays are long over";
}

// poplib sees the delay on the real clock; its next try in the same session logs in.
TEST_F(Pop3LoginTest, PoplibWaitsForTheAnswerToAWrongPassword) {
    GLP_REQUIRE_PEERS(PeerProgram::Python);
    platform::SetMonotonicClock(nullptr);
    const CommandResult run = RunPython(R"PY(
import poplib, sys, time
c = poplib.POP3("127.0.0.1", int(sys.argv[1]), timeout=30)
c.user(sys.argv[2])
start = time.monotonic()
try:
    c.pass_("wrong")
    print("accepted")
except poplib.error_proto as e:
    print(int((time.monotonic() - start) * 1000), e.args[0].decode())
c.user(sys.argv[2])
print(c.pass_("secret").decode())
c.quit()
)PY", {QString::number(port), kAccount});
    ASSERT_TRUE(run.ok()) << run.describe();
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
    const QByteArray waited = lines[0].left(lines[0].indexOf(' '));
    EXPECT_GE(waited.toInt(), kDelay - 5) << run.out.toStdString();
    EXPECT_EQ(lines[0].mid(lines[0].indexOf(' ') + 1), kRefused.trimmed());
    EXPECT_EQ(lines[1].trimmed(), kLoggedIn.trimmed());
}

}  // namespace

namespace {

// A flood from many connections at once on the real clock, the user's mail program
// logging in during it and after it (see the script's output for what each measures).
TEST_F(Pop3LoginTest, AFloodOfGuessesNeitherGetsThroughFastNorLocksTheUserOut) {
    GLP_REQUIRE_PEERS(PeerProgram::Python);
    platform::SetMonotonicClock(nullptr);
    const CommandResult run = RunPython(R"PY(
import json, socket, sys, threading, time
port, user = int(sys.argv[1]), sys.argv[2].encode()
FLOOD_S, GUESSERS = 3.0, 24
stop = threading.Event()
guesses, during, lock = [], [], threading.Lock()

def attempt(password):
    with socket.create_connection(("127.0.0.1", port), timeout=15) as s:
        f = s.makefile("rb")
        f.readline()
        s.sendall(b"USER " + user + b"\r\n")
        f.readline()
        start = time.monotonic()
        s.sendall(b"PASS " + password + b"\r\n")
        line = f.readline().decode().strip()
        return line, time.monotonic() - start

def guesser(n):
    i = 0
    while not stop.is_set():
        i += 1
        result = attempt(b"wrong-%d-%d" % (n, i))
        with lock:
            guesses.append(result)

threads = [threading.Thread(target=guesser, args=(n,)) for n in range(GUESSERS)]
for t in threads: t.start()
began = time.monotonic()
while time.monotonic() - began < FLOOD_S:
    time.sleep(0.5)
    during.append(attempt(b"secret"))
stop.set()
for t in threads: t.join()
ended = time.monotonic()
after = None
while time.monotonic() - ended < 10:
    line, waited = attempt(b"secret")
    if line.startswith("+OK"):
        after = time.monotonic() - ended
        break
    time.sleep(0.1)
print(json.dumps({"guesses": guesses, "during": during, "after": after, "flood": ended - began}))
)PY", {QString::number(port), kAccount}, 60000);
    ASSERT_TRUE(run.ok()) << run.describe();
    const QJsonObject result = QJsonDocument::fromJson(run.out).object();
    int checked = 0, refused = 0;
    double slowestRefusal = 0, slowestAnswer = 0;
    for (const QJsonValue& guess : result["guesses"].toArray()) {
        const QString reply = guess.toArray()[0].toString();
        const double waited = guess.toArray()[1].toDouble();
        slowestAnswer = std::max(slowestAnswer, waited);
        if (reply == kRefused.trimmed()) ++checked;
        else if (reply == protocol::LoginThrottle::kRefusal) ++refused, slowestRefusal = std::max(slowestRefusal, waited);
        else ADD_FAILURE() << "a guess got " << reply.toStdString();
    }
    const double flood = result["flood"].toDouble();
    RecordProperty("checked", checked);
    RecordProperty("refused", refused);
    RecordProperty("floodMs", static_cast<int>(flood * 1000));
    RecordProperty("slowestRefusalMs", static_cast<int>(slowestRefusal * 1000));
    RecordProperty("slowestAnswerMs", static_cast<int>(slowestAnswer * 1000));
    RecordProperty("loginAfterFloodMs", static_cast<int>(result["after"].toDouble() * 1000));
    // The burst, one a second for the flood's length, and the ones under way at its end.
    EXPECT_LE(checked, protocol::LoginThrottle::kBurst + static_cast<int>(flood) + 2) << "of " << checked + refused;
    EXPECT_GT(refused, 3 * checked) << "the flood was refused unchecked";
    EXPECT_LT(slowestRefusal, 2.0) << "a refusal is answered at once (load allowing)";
    EXPECT_LT(slowestAnswer, 4.0) << "no guess waits for others";
    for (const QJsonValue& attempt : result["during"].toArray()) {
        const QString reply = attempt.toArray()[0].toString();
        EXPECT_TRUE(reply == protocol::LoginThrottle::kRefusal || reply.startsWith("+OK")) << reply.toStdString();
        EXPECT_LT(attempt.toArray()[1].toDouble(), 2.0) << "the right password is never held back";
    }
    ASSERT_TRUE(result["after"].isDouble()) << "the user logs in once the flood is over";
    EXPECT_LT(result["after"].toDouble(), 4.0) << "within a few seconds";
    const std::string log = programLog();
    std::size_t reports = 0;
    for (std::size_t at = 0; (at = log.find("Passwords are tried too fast", at)) != std::string::npos; ++at) ++reports;
    EXPECT_EQ(reports, 1u) << "at most one line a minute";
}

}  // namespace
