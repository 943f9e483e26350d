#pragma once
// The approval service's outgoing replies: a queue of SMTP sends to the relay, run by
// the sockets' own events on the event thread. Nothing here waits: a request that
// queues a reply is answered at once, whatever the relay does.
//
// - At most kMaxInFlight sends talk to the relay at a time, and at most kMaxWaiting
//   wait their turn; add() refuses a reply beyond that and nothing of it is sent.
// - Each send has kSendSeconds from its connect to the relay's acceptance of the
//   message; a relay that is slow or hangs past that fails the send, which frees its
//   place for the next.
// - finished is told once per reply that add() took, with whether the relay accepted
//   it and, when not, one line that says why (the relay's text is not in it).
//
// Invariant: every reply taken gets exactly one finished, after add() has returned;
// the queue never holds more than kMaxInFlight + kMaxWaiting replies.

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "protocol/SmtpClientSession.h"

class QTcpSocket;
class QTimer;

namespace approval {

class ReplyQueue : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxInFlight = 8;
    static constexpr int kMaxWaiting = 256;
    static constexpr int kSendSeconds = 30;

    struct Reply {
        std::string sender;   // bare, lower case: what the limits count
        std::string account;  // bare, lower case
        protocol::SmtpSessionConfig config;
    };
    using Finished = std::function<void(const Reply& reply, bool sent, const std::string& why)>;

    explicit ReplyQueue(Finished finished, QObject* parent = nullptr);
    ~ReplyQueue() override;

    // Queues the reply; false (and nothing sent) when the queue is full.
    bool add(Reply reply);

    // A shorter time per send (tests).
    void setSendSeconds(int seconds) { sendSeconds_ = seconds; }

    int inFlight() const { return static_cast<int>(running_.size()); }
    int waiting() const { return static_cast<int>(waiting_.size()); }

private:
    struct Send;
    void startNext();
    void perform(Send* send, const std::vector<protocol::SmtpAction>& actions);
    void end(Send* send, bool sent, const std::string& why);

    Finished finished_;
    int sendSeconds_ = kSendSeconds;
    std::deque<Reply> waiting_;
    std::vector<std::unique_ptr<Send>> running_;
    std::vector<std::unique_ptr<Send>> ended_;
};

}  // namespace approval
