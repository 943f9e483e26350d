#include "platform/SocketControl.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QPointer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <map>

#include "core/util/Log.h"
#include "platform/SocketErrors.h"

namespace platform {
namespace {

const char* const kBadStateText = "Wrong protocol or connection state for the requested transaction or request";
const char* const kInvalidPortText = "The port number is not valid";

void logError(const char* procedure, const QString& text) {
    MiscFuncs::WriteLog(0, "#", std::string("Error in SocketControl::") + procedure + " " +
                                    text.toStdString());
}

// Connections we are done with that still deliver what was queued for them. They all
// linger for the same time, so they fall due in the order they came: one timer, set
// for the oldest, serves them all, and a connection that went down by itself leaves
// only an empty entry, dropped when it reaches the front. A connection costs nothing
// once it is closed: no timer of its own, and none at all when nothing was queued.
class Lingering {
public:
    static void add(QTcpSocket* socket) {
        Lingering& self = instance();
        while (!self.sockets_.empty() && self.sockets_.front().socket.isNull()) self.sockets_.pop_front();
        self.sockets_.push_back({socket, std::chrono::steady_clock::now() + std::chrono::milliseconds(SocketControl::kLingerMs)});
        if (!self.timer_) self.makeTimer();
        if (!self.timer_->isActive()) self.arm();
    }
    static std::size_t count() {
        Lingering& self = instance();
        return static_cast<std::size_t>(std::count_if(self.sockets_.begin(), self.sockets_.end(),
                                                      [](const Entry& e) { return !e.socket.isNull(); }));
    }

private:
    struct Entry {
        QPointer<QTcpSocket> socket;
        std::chrono::steady_clock::time_point due;
    };

    // The application object owns the timer: it goes with the last sockets.
    void makeTimer() {
        timer_ = new QTimer(QCoreApplication::instance());
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::CoarseTimer);
        QObject::connect(timer_, &QTimer::timeout, [this] { expire(); });
    }
    static Lingering& instance() {
        static Lingering lingering;
        return lingering;
    }
    void arm() {
        if (sockets_.empty()) return;
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(sockets_.front().due -
                                                                                std::chrono::steady_clock::now());
        timer_->start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0)));
    }
    void expire() {
        const auto now = std::chrono::steady_clock::now();
        while (!sockets_.empty() && (sockets_.front().socket.isNull() || sockets_.front().due <= now)) {
            if (QTcpSocket* socket = sockets_.front().socket.data()) {
                socket->abort();
                socket->deleteLater();
            }
            sockets_.pop_front();
        }
        arm();
    }

    std::deque<Entry> sockets_;
    QPointer<QTimer> timer_;
};

// Lets a connection we are done with deliver what is still queued, then go down.
// The socket leaves its control (it may be destroyed right after) for the
// application object, which removes it at the latest when the program ends.
void Linger(QTcpSocket* socket) {
    socket->disconnect();
    // With nothing left to send the connection goes down here and now, and the socket
    // needs no owner until it is deleted: a flood's refused sockets never pile up
    // among the application object's children, whose list each removal searches.
    if (socket->state() != QAbstractSocket::UnconnectedState) socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->setParent(nullptr);
        socket->deleteLater();
        return;
    }
    socket->setParent(QCoreApplication::instance());
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    Lingering::add(socket);
}

// A listener that lets go at once of a connection whose peer has already closed or
// reset it (a connect-and-close flood): no socket object, no request, no log line.
// What a peer sent before it half-closed still counts as a client.
class Listener : public QTcpServer {
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override {
        char byte;
        const ssize_t n = ::recv(static_cast<int>(descriptor), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            ::close(static_cast<int>(descriptor));
            return;
        }
        QTcpServer::incomingConnection(descriptor);
    }
};

// Connections announced by a listener and not yet taken by accept(). A request is
// refused (closed) as soon as the handler that was told of it returns.
class PendingRequests {
public:
    // The socket stays the listener's child: a listener closed meanwhile takes it
    // along, and take() then finds nothing.
    static int add(QTcpSocket* socket) {
        nextId_ = nextId_ >= 0x7fffffff ? 1 : nextId_ + 1;
        pending()[nextId_] = socket;
        return nextId_;
    }
    static QTcpSocket* take(int id) {
        auto it = pending().find(id);
        if (it == pending().end()) return nullptr;
        QTcpSocket* socket = it->second.data();
        pending().erase(it);
        return socket;
    }
    static void refuse(int id) {
        if (QTcpSocket* socket = take(id)) Linger(socket);
    }

private:
    static std::map<int, QPointer<QTcpSocket>>& pending() {
        static std::map<int, QPointer<QTcpSocket>> requests;
        return requests;
    }
    static inline int nextId_ = 0;
};

}  // namespace

std::size_t SocketControl::lingering() { return Lingering::count(); }

std::string PlainAddressText(const QHostAddress& address) {
    if (address.isNull()) return {};
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (address.protocol() == QAbstractSocket::IPv6Protocol && mapped) {
        return QHostAddress(v4).toString().toStdString();
    }
    QHostAddress plain(address);
    plain.setScopeId(QString());
    return plain.toString().toStdString();
}

SocketControl::SocketControl(QObject* parent) : QObject(parent) {}

SocketControl::~SocketControl() { close(); }

int SocketControl::state() const {
    if (failed_) return kError;
    if (server_ != nullptr) return kListening;
    if (starting_) return kConnecting;
    if (socket_ == nullptr) return kClosed;
    if (handshaking_ && !peerGone_) return kConnecting;
    if (peerGone_) return kClosing;
    switch (socket_->state()) {
    case QAbstractSocket::HostLookupState: return kResolvingHost;
    case QAbstractSocket::ConnectingState: return kConnecting;
    case QAbstractSocket::ConnectedState: return kConnected;
    case QAbstractSocket::BoundState: return kOpen;
    case QAbstractSocket::ClosingState: return kClosing;
    default: return kClosed;
    }
}

quint16 SocketControl::localPort() const {
    if (server_ != nullptr) return server_->serverPort();
    if (socket_ != nullptr && socket_->localPort() != 0) return socket_->localPort();
    return localPort_;
}

int SocketControl::remotePort() const {
    if (socket_ != nullptr && socket_->peerPort() != 0) return socket_->peerPort();
    return remotePort_;
}

std::string SocketControl::remoteHostIP() const {
    return socket_ != nullptr ? PlainAddressText(socket_->peerAddress()) : std::string();
}

std::string SocketControl::localIP() const {
    if (socket_ != nullptr && !socket_->localAddress().isNull()) {
        return PlainAddressText(socket_->localAddress());
    }
    return "127.0.0.1";
}

std::string SocketControl::localHostName() { return QHostInfo::localHostName().toStdString(); }

qint64 SocketControl::bytesReceived() const {
    return socket_ != nullptr ? socket_->bytesAvailable() : 0;
}

qint64 SocketControl::bytesPending() const {
    return socket_ != nullptr ? socket_->bytesToWrite() : 0;
}

// A control must be closed before it connects or listens; one whose connection is
// already dead is closed on the way.
bool SocketControl::makeReady(const char* procedure) {
    const int current = state();
    if (current == kClosing || current == kError) close();
    if (state() == kClosed) return true;
    lastErrorNumber_ = winsock::kBadState;
    lastErrorText_ = QString::fromLatin1(kBadStateText);
    logError(procedure, lastErrorText_);
    return false;
}

bool SocketControl::connect(const std::string& host, int port) {
    remoteHost_ = host;
    remotePort_ = port;
    return connect();
}

bool SocketControl::connect(const std::string& host, int port, Tls tls) {
    tls_ = tls;
    const bool started = connect(host, port);
    tls_ = Tls::None;
    return started;
}

bool SocketControl::connect() {
    if (!makeReady("connect")) return false;
    if (remotePort_ < 1 || remotePort_ > 65535) {
        failLater(winsock::kAddressNotAvailable, QString::fromLatin1(kInvalidPortText));
        return true;
    }
    QTcpSocket* socket = newClientSocket();
    adopt(socket);
    everConnected_ = false;
    if (localPort_ != 0 && !socket->bind(QHostAddress::AnyIPv4, localPort_)) {
        if (failed_) return true;  // Qt has reported it already
        failLater(winsock::ErrorNumber(socket->error(), socket->errorString()), socket->errorString());
        return true;
    }
    const QString host = QString::fromStdString(remoteHost_);
    if (tls_ == Tls::Implicit) {
        // connected() waits for the handshake (onEncrypted).
        handshaking_ = true;
        static_cast<QSslSocket*>(socket)->connectToHostEncrypted(host, static_cast<quint16>(remotePort_));
        return true;
    }
    QObject::connect(socket, &QAbstractSocket::connected, this, [this] {
        everConnected_ = true;
        emit connected();
    });
    socket->connectToHost(host, static_cast<quint16>(remotePort_));
    return true;
}

bool SocketControl::listen(int port) {
    if (port < 0 || port > 65535) {
        lastErrorNumber_ = winsock::kAddressNotAvailable;
        lastErrorText_ = QString::fromLatin1(kInvalidPortText);
        logError("listen", lastErrorText_);
        return false;
    }
    localPort_ = static_cast<quint16>(port);
    return listen();
}

bool SocketControl::listen() {
    if (!makeReady("listen")) return false;
    auto* server = new Listener(this);
    server->setProxy(QNetworkProxy::NoProxy);
    // A burst of connections (a flood) waits in the system's queue instead of being
    // dropped there: a dropped connection is tried again only a second or more later,
    // the user's mail program's among them.
    server->setListenBacklogSize(kListenBacklog);
    if (!server->listen(bindAddress_, localPort_)) {
        lastErrorNumber_ = winsock::ErrorNumber(server->serverError(), server->errorString());
        lastErrorText_ = server->errorString();
        delete server;
        logError("listen", lastErrorText_);
        return false;
    }
    server_ = server;
    QObject::connect(server, &QTcpServer::newConnection, this, &SocketControl::onNewConnection);
    QObject::connect(server, &QTcpServer::acceptError, this, &SocketControl::onAcceptError);
    return true;
}

bool SocketControl::accept(int requestId) {
    QTcpSocket* socket = PendingRequests::take(requestId);
    if (socket == nullptr) {
        logError("accept", QStringLiteral("no pending connection request %1").arg(requestId));
        return false;
    }
    close();
    socket->setParent(this);
    adopt(socket);
    everConnected_ = true;
    if (socket->state() != QAbstractSocket::ConnectedState) {
        peerGone_ = true;
        endDue_ = true;
    }
    queueFlush();  // bytes (or a close) that came before the request was taken
    return true;
}

bool SocketControl::send(const QByteArray& bytes) {
    if (state() != kConnected) {
        lastErrorNumber_ = winsock::kBadState;
        lastErrorText_ = QString::fromLatin1(kBadStateText);
        return false;
    }
    if (socket_->write(bytes) != bytes.size()) {
        lastErrorNumber_ = winsock::ErrorNumber(socket_->error(), socket_->errorString());
        lastErrorText_ = socket_->errorString();
        return false;
    }
    if (highWater_ > 0 && socket_->bytesToWrite() > highWater_ && !pausedByPressure_) {
        pausedByPressure_ = true;
    }
    return true;
}

void SocketControl::setLowDelay(bool on) {
    if (socket_ != nullptr) socket_->setSocketOption(QAbstractSocket::LowDelayOption, on ? 1 : 0);
}

void SocketControl::flushOutput() {
    if (state() == kConnected && socket_->bytesToWrite() > 0) socket_->flush();
}

// Writing behind Qt's back keeps the order only while Qt holds nothing queued. Going
// through QTcpSocket::write instead costs a copy of the bytes and, with the GLib
// event dispatcher, two wake-ups of the event loop per reply (its write notifier is
// switched on and off again). Whatever the system does not take (a full socket
// buffer, an error) goes the ordinary way, so Qt finds and reports the error itself.
bool SocketControl::sendNow(std::string_view bytes) {
    if (state() != kConnected) return sendText(bytes);
    std::size_t written = 0;
    if (plain_ && socket_->bytesToWrite() == 0) {
        const int fd = static_cast<int>(socket_->socketDescriptor());
        while (fd >= 0 && written < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) written += static_cast<std::size_t>(n);
            else if (n < 0 && errno == EINTR) continue;
            else break;
        }
    }
    QPointer<SocketControl> self(this);
    QTcpSocket* const socket = socket_;
    if (written < bytes.size()) {
        if (!sendText(bytes.substr(written))) return false;
        flushOutput();
        if (!self || socket_ != socket) return true;
    }
    if (written > 0) onBytesWritten(static_cast<qint64>(written));
    return true;
}

bool SocketControl::sendText(std::string_view bytes) {
    return send(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

QByteArray SocketControl::peek(qint64 maxLen) const {
    if (socket_ == nullptr) return {};
    const qint64 available = socket_->bytesAvailable();
    return socket_->peek(maxLen < 0 || maxLen > available ? available : maxLen);
}

std::string SocketControl::peekText(qint64 maxLen) const { return peek(maxLen).toStdString(); }

QByteArray SocketControl::read(qint64 maxLen) {
    if (socket_ == nullptr) return {};
    const qint64 available = socket_->bytesAvailable();
    QByteArray bytes = socket_->read(maxLen < 0 || maxLen > available ? available : maxLen);
    consumed_ += bytes.size();
    return bytes;
}

std::string SocketControl::readText(qint64 maxLen) { return read(maxLen).toStdString(); }

void SocketControl::close() {
    ++generation_;
    if (server_ != nullptr) {
        server_->disconnect(this);
        server_->close();
        server_->deleteLater();
        server_ = nullptr;
    }
    if (socket_ != nullptr) {
        Linger(socket_);
        socket_ = nullptr;
    }
    resetConnectionState();
}

void SocketControl::resetConnectionState() {
    starting_ = failed_ = everConnected_ = peerGone_ = false;
    endDue_ = endDelivered_ = false;
    dueErrorNumber_ = 0;
    dueErrorText_.clear();
    inArrival_ = flushQueued_ = false;
    pausedByCaller_ = pausedByPressure_ = false;
    consumed_ = announcedTotal_ = 0;
    handshaking_ = upgrading_ = false;
    tlsErrors_.clear();
    tlsUntrusted_ = false;
}

void SocketControl::pauseReading() {
    pausedByCaller_ = true;
}

void SocketControl::resumeReading() {
    pausedByCaller_ = false;
    queueFlush();
}

void SocketControl::setSendHighWater(qint64 bytes) {
    highWater_ = bytes < 0 ? 0 : bytes;
    if (highWater_ == 0 && pausedByPressure_) {
        pausedByPressure_ = false;
        queueFlush();
    }
}

// Each request is offered once; a handler that lets events run sees later requests
// only after it returns, from this same loop.
void SocketControl::onNewConnection() {
    if (inRequest_) return;
    QPointer<SocketControl> self(this);
    QPointer<QTcpServer> server(server_);
    inRequest_ = true;
    while (self && server && server == server_ && server->hasPendingConnections()) {
        const int id = PendingRequests::add(server->nextPendingConnection());
        emit connectionRequest(id);
        PendingRequests::refuse(id);
    }
    if (!self) return;
    inRequest_ = false;
    // A handler that closed this listener and listened again may have left requests.
    if (server_ != nullptr && server_ != server && server_->hasPendingConnections()) {
        QMetaObject::invokeMethod(this, &SocketControl::onNewConnection, Qt::QueuedConnection);
    }
}

// Qt stops accepting after a failed accept (no descriptors left, say). The listener
// takes requests again a moment later instead of falling silent for the whole run.
void SocketControl::onAcceptError() {
    QTcpServer* const server = server_;
    if (server == nullptr) return;
    QTimer::singleShot(kAcceptRetryMs, server, [server] { server->resumeAccepting(); });
    lastErrorNumber_ = winsock::ErrorNumber(server->serverError(), server->errorString());
    lastErrorText_ = server->errorString();
    emit error(lastErrorNumber_, lastErrorText_);
}

}  // namespace platform
