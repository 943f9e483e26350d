// The socket control's connection life: states, addresses, bytes both ways, errors.

#include "platform/SocketControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include "SocketTestSupport.h"
#include "platform/SocketErrors.h"

namespace {

using platform::SocketControl;
using testing_support::LoopbackTest;
using testing_support::WaitFor;

// After open(), the client has emitted connected once and the listener has seen one request. The
// ports then pair up crosswise; for example, the server's remote port is the client's local port.
TEST_F(LoopbackTest, ConnectsBothEndsAndReportsAddresses) {
    EXPECT_EQ(listener.state(), SocketControl::kListening);
    EXPECT_NE(listener.localPort(), 0);
    QSignalSpy connectedSpy(&client, &SocketControl::connected);
    open();
    EXPECT_EQ(connectedSpy.count(), 1);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(server.remoteHostIP(), "127.0.0.1");
    EXPECT_EQ(server.localIP(), "127.0.0.1");
    EXPECT_EQ(client.remoteHostIP(), "127.0.0.1");
    EXPECT_EQ(server.localPort(), listener.localPort());
    EXPECT_EQ(server.remotePort(), client.localPort());
    EXPECT_EQ(client.remotePort(), listener.localPort());
    EXPECT_FALSE(SocketControl::localHostName().empty());
}

TEST_F(LoopbackTest, BytesTravelUnchangedBothWays) {
    open();
    // The explicit length is needed because the data starts with a zero byte. The CRLF, dot, CRLF
    // sequence and the high bytes must all pass unchanged.
    const QByteArray bytes("\x00\xff\xfe\r\n.\r\n\x80\xe9 plain", 15);
    QSignalSpy arrived(&server, &SocketControl::dataArrival);
    QSignalSpy completed(&client, &SocketControl::sendComplete);
    ASSERT_TRUE(client.send(bytes));
    ASSERT_TRUE(WaitFor([&] { return server.bytesReceived() == bytes.size(); }));
    ASSERT_GE(arrived.count(), 1);
    // The signal's argument counts the unread bytes, which by now are the whole block.
    EXPECT_EQ(arrived.last().at(0).toLongLong(), bytes.size());
    // peek and peekText leave the bytes in place, so read still returns all of them and then
    // empties the buffer.
    EXPECT_EQ(server.peek(3), bytes.left(3));
    EXPECT_EQ(server.peekText(), bytes.toStdString());
    EXPECT_EQ(server.read(), bytes);
    EXPECT_EQ(server.bytesReceived(), 0);
    EXPECT_TRUE(WaitFor([&] { return completed.count() >= 1; }));

    // sendText and readText must carry the high and control bytes through a std::string unchanged.
    const std::string reply("+OK \xa0\x01", 6);
    ASSERT_TRUE(server.sendText(reply));
    ASSERT_TRUE(WaitFor([&] { return client.bytesReceived() == 6; }));
    EXPECT_EQ(client.readText(), reply);
}

// Closing the client sets its state to kClosed at once and raises no closed signal on it. The
// server hears the peer's close and sits in kClosing, where sending fails with kBadState until its
// own close.
TEST_F(LoopbackTest, PeerCloseIsReportedAndOwnCloseIsSilent) {
    open();
    QSignalSpy serverClosed(&server, &SocketControl::closed);
    QSignalSpy clientClosed(&client, &SocketControl::closed);
    client.close();
    EXPECT_EQ(client.state(), SocketControl::kClosed);
    ASSERT_TRUE(WaitFor([&] { return serverClosed.count() == 1; }));
    EXPECT_EQ(server.state(), SocketControl::kClosing);
    EXPECT_FALSE(server.send("late"));
    EXPECT_EQ(server.lastErrorNumber(), platform::winsock::kBadState);
    server.close();
    EXPECT_EQ(server.state(), SocketControl::kClosed);
    // Lets queued events run so that a late closed signal on the client would be counted.
    ASSERT_TRUE(testing_support::QueuedEventsRan());
    EXPECT_EQ(clientClosed.count(), 0);
}

TEST_F(LoopbackTest, OutputQueuedBeforeOwnCloseStillArrives) {
    open();
    // close comes straight after send, and all of the data, the closing line included, must still
    // reach the client before its closed signal.
    const QByteArray farewell = QByteArray(200000, 'x') + "+OK signing off\r\n";
    ASSERT_TRUE(server.send(farewell));
    server.close();
    QByteArray got;
    QObject::connect(&client, &SocketControl::dataArrival, [&] { got += client.read(); });
    QSignalSpy closed(&client, &SocketControl::closed);
    ASSERT_TRUE(WaitFor([&] { return closed.count() == 1; }));
    EXPECT_EQ(got, farewell);
}

TEST_F(LoopbackTest, ControlCanConnectAgainAfterTheConnectionDied) {
    open();
    QSignalSpy closed(&server, &SocketControl::closed);
    client.close();
    ASSERT_TRUE(WaitFor([&] { return closed.count() == 1; }));
    // The client control is reused; a dead control (state 8) may connect at once.
    server.close();
    // The second open() reuses the same client control, and the request count of 2 confirms that
    // it connected again.
    open();
    EXPECT_EQ(requests, 2);
}

TEST_F(LoopbackTest, BusyControlRefusesToConnectOrListen) {
    open();
    // A connected control refuses another connect, and a listening one refuses listen, with
    // kBadState and a log line; the existing connection stays as it was.
    EXPECT_FALSE(client.connect("127.0.0.1", listener.localPort()));
    EXPECT_FALSE(listener.listen(0));
    EXPECT_EQ(listener.lastErrorNumber(), platform::winsock::kBadState);
    EXPECT_EQ(client.state(), SocketControl::kConnected);
    EXPECT_NE(programLog().find("Error in SocketControl::connect"), std::string::npos);
}

TEST_F(LoopbackTest, PortInUseGives10048) {
    SocketControl second;
    EXPECT_FALSE(second.listen(listener.localPort()));
    EXPECT_EQ(second.lastErrorNumber(), platform::winsock::kAddressInUse);
    EXPECT_FALSE(second.lastErrorText().isEmpty());
    EXPECT_EQ(second.state(), SocketControl::kClosed);
    // 70000 is beyond the 16-bit port range, so listen fails.
    EXPECT_FALSE(second.listen(70000));
}

TEST(SocketControlErrors, RefusedConnectionReports10061) {
    // A port held bound but not listening for the whole test: nobody else can take it.
    QTcpSocket closedPort;
    ASSERT_TRUE(closedPort.bind(QHostAddress::LocalHost, 0));
    SocketControl client;
    QSignalSpy failed(&client, &SocketControl::error);
    // connect only starts the attempt and returns true. The refusal arrives later as an error
    // signal carrying a number and a text, and it leaves the control in kError until close.
    ASSERT_TRUE(client.connect("127.0.0.1", closedPort.localPort()));
    ASSERT_TRUE(WaitFor([&] { return failed.count() == 1; }));
    EXPECT_EQ(failed.at(0).at(0).toInt(), platform::winsock::kConnectionRefused);
    EXPECT_FALSE(failed.at(0).at(1).toString().isEmpty());
    EXPECT_EQ(client.state(), SocketControl::kError);
    client.close();
    EXPECT_EQ(client.state(), SocketControl::kClosed);
}

TEST_F(LoopbackTest, LocalPortTakenByAnotherIsAnErrorEvent) {
    SocketControl second;
    QSignalSpy failed(&second, &SocketControl::error);
    // Binding the local end to the listener's port fails only once the attempt runs. It therefore
    // surfaces as exactly one asynchronous error event, not as a false return.
    second.setLocalPort(listener.localPort());
    ASSERT_TRUE(second.connect("127.0.0.1", listener.localPort()));
    ASSERT_TRUE(WaitFor([&] { return failed.count() >= 1; }));
    ASSERT_TRUE(testing_support::QueuedEventsRan());
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toInt(), platform::winsock::kAddressInUse);
    EXPECT_EQ(second.state(), SocketControl::kError);
}

TEST(SocketControlErrors, BlankHostIsHostNotFound) {
    // What the proxy gets for a sender that is none of the accounts.
    SocketControl client;
    QSignalSpy failed(&client, &SocketControl::error);
    ASSERT_TRUE(client.connect("", 25));
    ASSERT_TRUE(WaitFor([&] { return failed.count() == 1; }));
    EXPECT_EQ(failed.at(0).at(0).toInt(), platform::winsock::kHostNotFound);
    EXPECT_EQ(client.state(), SocketControl::kError);
}

TEST(SocketControlErrors, InvalidPortIsAnErrorEventNotACrash) {
    SocketControl client;
    QSignalSpy failed(&client, &SocketControl::error);
    // connect accepts port 0 and leaves the control connecting; kAddressNotAvailable then comes
    // through the error event.
    ASSERT_TRUE(client.connect("127.0.0.1", 0));
    EXPECT_EQ(client.state(), SocketControl::kConnecting);
    ASSERT_TRUE(WaitFor([&] { return failed.count() == 1; }));
    EXPECT_EQ(failed.at(0).at(0).toInt(), platform::winsock::kAddressNotAvailable);
    // A close before the event is delivered cancels it.
    ASSERT_TRUE(client.connect("127.0.0.1", 65536));
    client.close();
    ASSERT_TRUE(testing_support::QueuedEventsRan());
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(client.state(), SocketControl::kClosed);
}

TEST(SocketControlErrors, QtErrorsMapToWinsockNumbers) {
    using E = QAbstractSocket::SocketError;
    struct Case { E error; const char* text; int number; };
    // NetworkError is told apart by its text, so the same Qt error maps to 10060, 10051 or 10065.
    const Case cases[] = {
        {E::ConnectionRefusedError, "Connection refused", 10061},
        {E::HostNotFoundError, "Host not found", 11001},
        {E::AddressInUseError, "The bound address is already in use", 10048},
        {E::RemoteHostClosedError, "The remote host closed the connection", 10054},
        {E::SocketTimeoutError, "Socket operation timed out", 10060},
        {E::NetworkError, "Connection timed out", 10060},
        {E::NetworkError, "Network unreachable", 10051},
        {E::NetworkError, "Host unreachable", 10065},
        {E::SocketAccessError, "Permission denied", 10013},
        {E::UnknownSocketError, "Unknown error", 10053},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::winsock::ErrorNumber(c.error, QString::fromLatin1(c.text)), c.number) << c.text;
    }
}

// IPv4-mapped IPv6 addresses lose their ::ffff: prefix, and scope suffixes such as %lo are
// dropped. Plain IPv6 is kept, and a null address gives empty text.
TEST(SocketAddresses, MappedAddressesReadAsPlainIPv4) {
    EXPECT_EQ(platform::PlainAddressText(QHostAddress("::ffff:127.0.0.1")), "127.0.0.1");
    EXPECT_EQ(platform::PlainAddressText(QHostAddress("127.0.0.1")), "127.0.0.1");
    EXPECT_EQ(platform::PlainAddressText(QHostAddress("::1")), "::1");
    EXPECT_EQ(platform::PlainAddressText(QHostAddress("fe80::1%lo")), "fe80::1");
    EXPECT_EQ(platform::PlainAddressText(QHostAddress()), "");
}

TEST_F(LoopbackTest, DualStackListenerSeesMappedPeerAsIPv4) {
    SocketControl anyListener, accepted, peer;
    anyListener.setBindAddress(QHostAddress::Any);
    ASSERT_TRUE(anyListener.listen(0));
    QObject::connect(&anyListener, &SocketControl::connectionRequest, [&](int id) { accepted.accept(id); });
    ASSERT_TRUE(peer.connect("127.0.0.1", anyListener.localPort()));
    ASSERT_TRUE(WaitFor([&] { return accepted.state() == SocketControl::kConnected; }));
    EXPECT_EQ(accepted.remoteHostIP(), "127.0.0.1");
    EXPECT_EQ(accepted.localIP(), "127.0.0.1");
}

}  // namespace

namespace {

// A closed connection leaves nothing behind: a refused one, with nothing to send, goes
// at once; one closed with output still queued lingers (all such share one timer)
// only until its output is out.
TEST_F(LoopbackTest, AClosedConnectionLeavesNothingBehind) {
    // With acceptRequests off, none of the 500 requests is taken, so each one is refused and
    // closed. Having nothing to send, none of them lingers.
    acceptRequests = false;
    std::vector<std::unique_ptr<QTcpSocket>> peers;
    for (int i = 0; i < 500; ++i) {
        peers.push_back(std::make_unique<QTcpSocket>());
        peers.back()->connectToHost(QHostAddress::LocalHost, listener.localPort());
    }
    ASSERT_TRUE(WaitFor([&] { return requests == 500; }));
    EXPECT_EQ(SocketControl::lingering(), 0u);
    ASSERT_TRUE(WaitFor([&] {
        return std::all_of(peers.begin(), peers.end(),
                           [](const auto& p) { return p->state() == QAbstractSocket::UnconnectedState; });
    })) << "every refused peer was closed";

    acceptRequests = true;
    open();
    const qint64 size = 16 << 20;
    qint64 got = 0;
    // Pausing the client's reading lets the 16 MiB back up in the server's queue. The server's
    // close therefore leaves one lingering connection until the client resumes and drains it.
    client.pauseReading();
    ASSERT_TRUE(server.send(QByteArray(size, 'x')));
    server.close();
    EXPECT_EQ(SocketControl::lingering(), 1u);
    QObject::connect(&client, &SocketControl::dataArrival, [&] { got += client.read().size(); });
    client.resumeReading();
    ASSERT_TRUE(WaitFor([&] { return got == size; }));
    // Once the last byte is out, the lingering entry goes away as well.
    EXPECT_TRUE(WaitFor([&] { return SocketControl::lingering() == 0; }));
}

}  // namespace
