/*
 * Runs outgoing SMTP sends to a relay, each driven by an SmtpClientSession that turns socket
 * events into actions. add() parks a reply in waiting_, and startNext(), run from the event loop,
 * moves up to kMaxInFlight of them into running_, each with its own socket and single-shot timer.
 * perform() carries out the session's actions on the socket and, once the session is finished,
 * calls end(). end() reports to finished_, parks the Send in ended_ and schedules the next start.
 * Every socket handler checks ended first, because a socket may still signal after its send ended.
 */
#include "approval/ReplyQueue.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace approval {

struct ReplyQueue::Send {
    Reply reply;
    protocol::SmtpClientSession session;
    QTcpSocket* socket = nullptr;  // owned by the queue; deleted later, as its signals may be running
    QTimer* timer = nullptr;
    // Set by end(); every handler and perform() then return early, so each reply is reported once.
    bool ended = false;
    Send(Reply r) : reply(std::move(r)), session(reply.config) {}
};

ReplyQueue::ReplyQueue(Finished finished, QObject* parent) : QObject(parent), finished_(std::move(finished)) {}

ReplyQueue::~ReplyQueue() {
    // Sends still running end with the queue, untold: the service is going away.
    for (auto& send : running_) {
        if (send->socket) {
            // Disconnected before the abort so the abort's signals cannot reach handlers whose
            // Send is destroyed with running_.
            send->socket->disconnect(this);
            send->socket->abort();
        }
    }
}

bool ReplyQueue::add(Reply reply) {
    // A full queue refuses before storing anything, so the caller gets false and finished is never
    // called for it.
    if (static_cast<int>(waiting_.size()) >= kMaxWaiting) return false;
    waiting_.push_back(std::move(reply));
    // Started from the event loop, so that nothing is told before add() returns.
    QMetaObject::invokeMethod(this, &ReplyQueue::startNext, Qt::QueuedConnection);
    return true;
}

void ReplyQueue::startNext() {
    // Queued once for every add and every end; calls that find no free place or nothing waiting do
    // nothing.
    while (static_cast<int>(running_.size()) < kMaxInFlight && !waiting_.empty()) {
        running_.push_back(std::make_unique<Send>(std::move(waiting_.front())));
        waiting_.pop_front();
        Send* send = running_.back().get();
        send->socket = new QTcpSocket(this);
        // Parented to the socket, so the socket's deleteLater() also removes the timer.
        send->timer = new QTimer(send->socket);
        send->timer->setSingleShot(true);
        connect(send->timer, &QTimer::timeout, this, [this, send] {
            if (send->ended) return;
            // The timer runs from before the connect until end(), so it bounds the whole session.
            end(send, false, "the relay did not answer within " + std::to_string(sendSeconds_) + " s");
        });
        connect(send->socket, &QTcpSocket::connected, this, [this, send] {
            if (send->ended) return;
            perform(send, send->session.connected(send->socket->localAddress().toString().toStdString()));
        });
        connect(send->socket, &QTcpSocket::readyRead, this, [this, send] {
            if (send->ended) return;
            const QByteArray bytes = send->socket->readAll();
            perform(send, send->session.received(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
        });
        // Both a disconnect and a socket error tell the session the connection closed.
        const auto closed = [this, send] {
            if (send->ended) return;
            perform(send, send->session.closed());
        };
        connect(send->socket, &QTcpSocket::disconnected, this, closed);
        connect(send->socket, &QTcpSocket::errorOccurred, this, closed);
        send->timer->start(sendSeconds_ * 1000);
        // The session's opening actions run at once; the rest follow from the socket signals
        // above.
        perform(send, send->session.start());
    }
}

void ReplyQueue::perform(Send* send, const std::vector<protocol::SmtpAction>& actions) {
    for (const protocol::SmtpAction& action : actions) {
        // An earlier action or a nested perform() may already have ended the send.
        if (send->ended) return;
        switch (action.kind) {
        case protocol::SmtpAction::Kind::Connect:
            send->socket->connectToHost(QString::fromStdString(action.text), static_cast<quint16>(action.number));
            break;
        case protocol::SmtpAction::Kind::Send:
            if (send->socket->write(action.text.data(), static_cast<qint64>(action.text.size())) < 0) {
                // The failed write goes back to the session, and its answer is handled by a nested
                // call; the rest of this list is dropped.
                perform(send, send->session.sendFailed());
                return;
            }
            break;
        case protocol::SmtpAction::Kind::Close: send->socket->disconnectFromHost(); break;
        case protocol::SmtpAction::Kind::StartTls:
            // The relay is reached without TLS; a session never asks for it here.
            perform(send, send->session.tlsFailed("no TLS towards the relay"));
            return;
        case protocol::SmtpAction::Kind::Progress: break;
        }
    }
    if (!send->ended && send->session.finished()) {
        const protocol::SmtpOutcome& outcome = send->session.outcome();
        // A sent reply gets an empty reason; otherwise relayRefused picks between the two texts.
        end(send, outcome.sent, outcome.sent ? std::string() : outcome.relayRefused ? "the relay refused it" : "the relay failed");
    }
}

void ReplyQueue::end(Send* send, bool sent, const std::string& why) {
    send->ended = true;
    send->timer->stop();
    send->socket->disconnect(this);
    // A sent reply closes gracefully; a failed or timed-out one is aborted.
    if (sent) send->socket->disconnectFromHost();
    else send->socket->abort();
    send->socket->deleteLater();
    const auto it = std::find_if(running_.begin(), running_.end(), [send](const auto& s) { return s.get() == send; });
    // Kept until the event loop comes round again: the send's own steps may still be
    // on the stack.
    ended_.push_back(std::move(*it));
    running_.erase(it);
    // Called after the Send has left running_, so inFlight() inside the callback already counts
    // the freed place.
    if (finished_) finished_(send->reply, sent, why);
    // Clearing ended_ here frees the Send once none of its steps can be on the stack; startNext()
    // then fills the freed place.
    QMetaObject::invokeMethod(this, [this] { ended_.clear(); startNext(); }, Qt::QueuedConnection);
}

}  // namespace approval
