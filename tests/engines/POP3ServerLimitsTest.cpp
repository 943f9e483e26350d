// The local POP3 server under abuse and at its bounds: a thousand hostile connections,
// the session limit, a client that never reads, silence, a taken port, unloading.
#include <gtest/gtest.h>

#include <chrono>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QtTest/QTest>

#include <memory>
#include <vector>

#include "Pop3ServerFixture.h"
#include "core/util/Prompt.h"
#include "engines/POP3ServerForm.h"
#include "platform/WindowHelpers.h"

using namespace testing_support;
using pop3test::Mail;

namespace {

// A client in the test's own thread.
class Client {
public:
    // Each wait spins the event loop for up to 5 s, so the server, which runs in this same thread,
    // can answer meanwhile.
    bool connect(quint16 port) {
        socket.connectToHost("127.0.0.1", port);
        return platform::WaitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }
    bool waitFor(const QByteArray& text) {
        // Bytes pile up in got across calls. A later waitFor therefore also matches text that
        // arrived earlier.
        return platform::WaitUntil([&] { got += socket.readAll(); return got.contains(text); }, 5000);
    }
    bool waitClosed() {
        // Reads before checking the state, so the server's last line before its close is kept in
        // got.
        return platform::WaitUntil([&] {
            got += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        }, 5000);
    }
    // write only queues the bytes; they go out while a later wait runs the event loop.
    void send(const QByteArray& bytes) { socket.write(bytes); }

    QTcpSocket socket;
    QByteArray got;
};

class Pop3LimitsTest : public pop3test::Pop3FormTestBase {
protected:
    // Sessions must be gone from the form and from the server's socket table, and the busy counter
    // back to zero.
    bool drained() {
        return platform::WaitUntil([&] { return form->SessionCount() == 0; }, kPeerWaitDeadlineMs) &&
               form->POP3Server().loadedSessions() == 0 && platform::BusyCounter() == 0;
    }
    QString portArg() const { return QString::number(port); }
};

TEST_F(Pop3LimitsTest, AThousandHostileConnectionsLeaveTheServerAnswering) {
    GLP_REQUIRE_PEERS(PeerProgram::Python);
    store(kAccount, "m.eml", Mail("after the storm", "still here\r\n"));
    // Connections cycle through five kinds by i % 5: closed at once, 300 random bytes, a PASS cut
    // off mid-line, 2000 bytes with no line end, and 2000 NOOPs. The seeded generator makes the
    // junk the same on every run. Every connection must still be greeted.
    const CommandResult run = RunPython(R"PY(
import random, socket, sys
port = int(sys.argv[1])
junk = random.Random(7)
for i in range(1000):
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    greeting = s.makefile("rb").readline()
    if not greeting.startswith(b"+OK"):
        sys.exit("no greeting on connection %d: %r" % (i, greeting))
    kind = i % 5
    try:
        if kind == 1:
            s.sendall(bytes(junk.randrange(256) for _ in range(300)))
        elif kind == 2:
            s.sendall(b"USER alice@example.test\r\nPASS sec")
        elif kind == 3:
            s.sendall(b"X" * 2000)
        elif kind == 4:
            s.sendall(b"NOOP\r\n" * 2000)
    except OSError:
        pass  # the server may already have ended a hostile session
    s.close()
print("done")
)PY", {portArg()}, 120000);
    ASSERT_TRUE(run.finished && run.exitCode == 0) << run.describe();
    EXPECT_TRUE(drained()) << form->SessionCount() << " sessions left";
    // No hostile session removed the stored message.
    EXPECT_EQ(messages->Count(), 1u);

    const PopFetch fetch = FetchWithPoplib(port, {kAccount, "secret", true});
    ASSERT_TRUE(fetch.run.ok()) << fetch.run.describe();
    ASSERT_EQ(fetch.messages.size(), 1);
    EXPECT_TRUE(fetch.messages[0].contains("still here"));
    // The fetch deleted it, and its session ended too.
    EXPECT_TRUE(drained());
}

TEST_F(Pop3LimitsTest, TheSessionBeyondTheLimitIsRefusedAndAFreedSlotIsReused) {
    GLP_REQUIRE_PEERS(PeerProgram::Python);
    const CommandResult run = RunPython(R"PY(
import json, socket, sys
port = int(sys.argv[1])
held = []
for i in range(255):
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    f = s.makefile("rb")
    if not f.readline().startswith(b"+OK"):
        sys.exit("no greeting on connection %d" % i)
    held.append((s, f))
extra = socket.create_connection(("127.0.0.1", port), timeout=5)
refused = extra.recv(100)
first, first_reader = held[0]
first.shutdown(socket.SHUT_WR)
first_reader.read()  # up to the server's close: the session has ended, its slot is free
first_reader.close()
first.close()
again = socket.create_connection(("127.0.0.1", port), timeout=5)
print(json.dumps({"refused": refused.decode("latin-1"),
                  "again": again.makefile("rb").readline().decode("latin-1")}))
)PY", {portArg()}, 60000);
    ASSERT_TRUE(run.finished && run.exitCode == 0) << run.describe();
    const QJsonObject out = QJsonDocument::fromJson(run.out).object();
    // The recv returns empty because the server closes the 256th connection without a greeting.
    EXPECT_EQ(out["refused"].toString(), "") << "the 256th connection gets no greeting";
    EXPECT_TRUE(out["again"].toString().startsWith("+OK")) << run.describe();
    // The 255 held sessions plus the one after the freed slot make 256 starts; the refused
    // connection never started a session.
    ASSERT_EQ(started.size(), 256u);
    EXPECT_EQ(started.front(), 1);
    EXPECT_EQ(started[254], 255);
    // After slot 255 the search for a free slot wraps around and finds the freed slot 1.
    EXPECT_EQ(started.back(), 1) << "the search goes on from the last slot and wraps";
    EXPECT_NE(programLog().find("POP3Server Error! - Maximum session limit exceeded !"), std::string::npos);
    EXPECT_TRUE(drained());
}

TEST_F(Pop3LimitsTest, AClientThatDoesNotReadHoldsOnlyABoundedQueue) {
    GLP_REQUIRE_PEERS(PeerProgram::Python);
    std::string big = "Subject: big\r\n\r\n";
    // Each line is 998 octets plus CRLF, so 1000 bytes. No line starts with '.', so none is
    // stuffed.
    const std::string line = std::string(998, 'b') + "\r\n";
    while (big.size() < 16 * 1024 * 1024) big += line;
    store(kAccount, "big.eml", big);
    qint64 mostQueued = 0;
    std::size_t mostHeld = 0;
    QProcess client;
    client.start("/usr/bin/python3", {"-c", R"PY(
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10)
f = s.makefile("rb")
f.readline()
s.sendall(b"USER alice@example.test\r\nPASS secret\r\nRETR 1\r\nQUIT\r\n")
sys.stdin.readline()  # reads nothing until the test saw the server's queue held back
total = 0
while True:
    line = f.readline()
    if not line or line.startswith(b"+OK POP3 server signing off"):
        break
    total += len(line)
print(total)
)PY", portArg()});
    ASSERT_TRUE(client.waitForStarted(5000));
    // Records the most bytes any socket had queued and the most output any session held, over
    // slots 1 to 255.
    const auto watch = [&] {
        for (int slot = 1; slot <= 255; ++slot) {
            if (const platform::SocketControl* socket = form->POP3Server().item(slot))
                mostQueued = std::max(mostQueued, socket->bytesPending());
            if (const protocol::Pop3ServerSession* session = form->Session(slot))
                mostHeld = std::max(mostHeld, session->OutputSize());
        }
    };
    // The client reads nothing until the server's queue has filled up to where it
    // holds the message back.
    ASSERT_TRUE(platform::WaitUntil([&] {
        watch();
        return mostQueued >= POP3ServerForm::kSendLowWater;
    }, 30000)) << "queued " << mostQueued;
    client.write("go\n");
    const bool done = platform::WaitUntil([&] {
        watch();
        return client.state() == QProcess::NotRunning;
    }, 30000);
    ASSERT_TRUE(done);
    const std::string got = client.readAllStandardOutput().trimmed().toStdString();
    // The byte counts are the PASS and RETR replies, the message, and 3 for the ".\r\n"
    // terminator. The greeting is not counted because the script read it before sending, and the
    // USER reply is the welcome line.
    const std::size_t expected = std::string("+OK alice@example.test is welcome here\r\n").size() +
                                 ("+OK 1 " + std::to_string(big.size()) + "\r\n").size() +
                                 ("+OK " + std::to_string(big.size()) + " octets\r\n").size() + big.size() + 3;
    EXPECT_EQ(got, std::to_string(expected));
    // While the client reads nothing, the socket holds at most the low-water mark plus two pieces,
    // and the session no more than two pieces, however large the message.
    EXPECT_LE(mostQueued, POP3ServerForm::kSendLowWater + 2 * protocol::Pop3ServerSession::kPieceBytes);
    EXPECT_LE(mostHeld, 2 * protocol::Pop3ServerSession::kPieceBytes);
    EXPECT_TRUE(drained());
}

TEST_F(Pop3LimitsTest, SilentSessionsEndAfterTheTimeOut) {
    // From these settings only "1" gives 60 s; the empty, non-numeric, zero and "20" settings all
    // give 900. Form_Load may be called again on the port the form already listens on.
    for (const auto& [setting, seconds] : {std::pair{"", 900}, {"abc", 900}, {"0", 900}, {"20", 900}, {"1", 60}}) {
        setOption("ServerTimeOuts", setting);
        ASSERT_TRUE(form->Form_Load(std::to_string(port)));
        EXPECT_EQ(form->TimeOutSeconds(), seconds) << setting;
    }
    qint64 offset = 0;
    // The program's clock is the real one plus an offset, so the test can jump minutes ahead
    // without waiting.
    platform::SetMonotonicClock([&] {
        return offset + std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count();
    });
    Client quiet, busy;
    ASSERT_TRUE(quiet.connect(port) && quiet.waitFor("Ready\r\n"));
    ASSERT_TRUE(busy.connect(port) && busy.waitFor("Ready\r\n"));
    // At 40 s busy sends a NOOP. It is refused before USER but still counts as heard from.
    offset += 40000;
    busy.send("NOOP\r\n");
    ASSERT_TRUE(busy.waitFor("-ERR User first\r\n"));
    // At 61 s quiet has been silent past the 60 s limit, but busy only for 21 s.
    offset += 21000;
    // The idle check runs only when the test fires it.
    form->timIdle().fire();
    ASSERT_TRUE(quiet.waitClosed());
    EXPECT_TRUE(quiet.got.endsWith("-ERR POP3 server session timed out\r\n")) << quiet.got.toStdString();
    EXPECT_EQ(form->SessionCount(), 1) << "a session heard from 21 s ago stays";
    // Now busy too has been silent for 61 s.
    offset += 40000;
    form->timIdle().fire();
    ASSERT_TRUE(busy.waitClosed());
    EXPECT_TRUE(drained());
}

// Clients that send a command a byte at a time hold their slots no longer than
// silent ones: the time-out counts from the last whole line, not the last byte. All
// 255 slots held that way are freed at the time-out, and the mail program is served.
TEST_F(Pop3LimitsTest, SlowlorisClientsAreClosedAtTheTimeOut) {
    GLP_REQUIRE_PEERS(PeerProgram::Python);
    store(kAccount, "m.eml", Mail("after the drip", "still here\r\n"));
    setOption("ServerTimeOuts", "1");
    ASSERT_TRUE(form->Form_Load(std::to_string(port)));
    qint64 offset = 0;
    platform::SetMonotonicClock([&] {
        return offset + std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count();
    });
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 255; ++i) {
        clients.push_back(std::make_unique<Client>());
        ASSERT_TRUE(clients.back()->connect(port) && clients.back()->waitFor("Ready\r\n")) << i;
    }
    ASSERT_EQ(form->SessionCount(), 255);
    const QByteArray command = "USER alice@example.test\r\n";
    // A byte from every client every 10 seconds: more than enough to pass for alive,
    // never a whole line within the minute.
    for (int second = 10; second <= 70; second += 10) {
        for (auto& c : clients) {
            c->send(command.mid(second / 10 - 1, 1));
            c->socket.flush();
        }
        // The server has read every byte before the clock moves on.
        QTest::qWait(100);
        offset += 10000;
        form->timIdle().fire();
        // From the 60 s round on, the count is no longer checked; all sessions must be closed by
        // the end.
        if (second < 60) EXPECT_EQ(form->SessionCount(), 255) << second << " s";
    }
    for (auto& c : clients) {
        ASSERT_TRUE(c->waitClosed());
        EXPECT_TRUE(c->got.endsWith("-ERR POP3 server session timed out\r\n")) << c->got.toStdString();
    }
    EXPECT_TRUE(drained());
    // The slots are freed, so an ordinary fetch works afterwards.
    const PopFetch fetch = FetchWithPoplib(port, {kAccount, "secret", true});
    ASSERT_TRUE(fetch.run.ok()) << fetch.run.describe();
    ASSERT_EQ(fetch.messages.size(), 1);
    EXPECT_TRUE(fetch.messages[0].contains("still here"));
}

TEST_F(Pop3LimitsTest, ATakenPortIsToldInAMessageBox) {
    std::vector<std::string> shown;
    Prompt::SetPrompt([&](const Prompt::Request& r) { shown.push_back(r.text); return Prompt::Answer::OK; });
    POP3ServerForm second(*messages);
    // A second form cannot listen on a port the first holds.
    EXPECT_FALSE(second.Form_Load(std::to_string(port)));
    EXPECT_FALSE(second.Listening());
    // An unusable port text is reported with the same message, trimmed but otherwise as given.
    EXPECT_FALSE(second.Form_Load(" 70000x "));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "WARNING ! - Port " + std::to_string(port) + " designated for POP3 Server is already in use");
    EXPECT_EQ(shown[1], "WARNING ! - Port 70000x designated for POP3 Server is already in use");
    // The failed form left the first one listening.
    EXPECT_TRUE(form->Listening());
}

TEST_F(Pop3LimitsTest, UnloadingEndsSessionsWithoutDeleting) {
    store(kAccount, "m.eml", Mail("kept", "x\r\n"));
    Client client;
    ASSERT_TRUE(client.connect(port) && client.waitFor("Ready\r\n"));
    client.send("USER alice@example.test\r\nPASS secret\r\nDELE 1\r\n");
    ASSERT_TRUE(client.waitFor("+OK message 1 deleted\r\n"));
    // A logged-in session with a pending deletion shows the busy cursor.
    EXPECT_TRUE(platform::BusyCursorShown());
    // Unloading closes the session without a QUIT, so the marked message is kept.
    form->Form_Unload();
    EXPECT_TRUE(client.waitClosed());
    EXPECT_TRUE(stored(kAccount, "m.eml"));
    EXPECT_FALSE(form->Listening());
    EXPECT_TRUE(drained());
}

TEST_F(Pop3LimitsTest, AQuitSentJustBeforeTheClientLeftStillDeletes) {
    store(kAccount, "m.eml", Mail("gone", "x\r\n"));
    Client client;
    ASSERT_TRUE(client.connect(port) && client.waitFor("Ready\r\n"));
    client.send("USER alice@example.test\r\nPASS secret\r\nDELE 1\r\nQUIT\r\n");
    // The client leaves at once. The server must still run the QUIT it already received and apply
    // the DELE.
    client.socket.disconnectFromHost();
    ASSERT_TRUE(drained());
    EXPECT_FALSE(stored(kAccount, "m.eml"));
    EXPECT_EQ(messages->Count(), 0u);
}

}  // namespace
