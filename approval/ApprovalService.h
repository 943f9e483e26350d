#pragma once
// glimmerpost-approval: the approval page that the program's registration requests
// link to. A sender opens the link, gives his name and a reason, and the service mails
// the registration reply to the account he wrote to, through an SMTP relay; the
// program then approves him (engines/POP3CollectorForm.h).
//
//   GET  /r.asp?d=..&t=..      a plain HTML form: the sender's address (escaped text),
//                              the fields "name" and "reason", d and t hidden
//   POST /r.asp                d, t, name, reason (form-encoded): the reply is queued
//                              for the relay, 200 and a thank-you page
//   GET  /files/regbtn.gif     the button picture of the request
//
// A "d" that does not unscramble to a sender and an account, or a token that is
// missing or not of its form, gets 400 and nothing is sent (protocol/ApprovalRequest.h).
// Given the installation's key (--key), the service checks the token as the program
// does, and a link that installation did not make gets 400 as well: nobody can then
// name a recipient of his own. Without it the service cannot tell a right token from a
// wrong one, returns the one it was given, and the installation decides.
//
// The service faces the whole Internet; everything from the web is hostile, and no
// visitor may stop it for the others:
// - HTTP is libmicrohttpd's, run on the service's one event thread (the epoll set of
//   the library watched by a socket notifier). HTTP/1.0, keep-alive and
//   "Connection: close" are honoured as the library does.
// - Connections: at most kMaxConnections open (fewer when the host allows fewer open
//   files: two descriptors each, for it and one being closed). When that many are
//   open, the one that has waited longest for a whole request, if it has waited
//   kMakeRoomSeconds, is closed to make room; when none has, the newcomer gets 503 and
//   is closed at once.
//   A connection that sends nothing for kIdleSeconds is closed, and so is one that
//   does not bring a whole request (header and body) within kRequestSeconds of its
//   start or of its last answer, however slowly it trickles (a "slowloris").
// - Bytes: a request's header must fit in kConnectionMemory, its form in
//   ApprovalRequest::kMaxQueryBytes (then 413); the budget is per request, so a
//   keep-alive connection of a reverse proxy may carry any number of them.
// - Sending: a POST only queues the reply (approval/ReplyQueue.h) and is answered at
//   once, whatever the relay does; when the queue is full it gets 503 and nothing is
//   sent. The name (required) and the reason are cleaned of control bytes and cut at
//   their limits; nothing a sender types reaches a header of the reply, which goes From
//   the service's address To the account with a fixed subject.
// - Not a bulk mailer: the limits of approval/ReplyLimits.h (per sender and account,
//   and without a key per account and in all), then 429.
//
// The log (standard error) has one line per request, one per refusal (connection,
// limit, queue, time-out) and one per reply that went out or failed; it masks
// addresses and never holds a name, a reason, a "d" or a token.

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "approval/ReplyLimits.h"
#include "approval/ReplyQueue.h"
#include "approval/ServiceOptions.h"
#include "protocol/ApprovalRequest.h"

struct MHD_Daemon;
struct MHD_Connection;
class QSocketNotifier;
class QTcpServer;
class QTimer;

namespace approval {

class ApprovalService : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 4000;
    static constexpr int kIdleSeconds = 10;
    static constexpr int kRequestSeconds = 30;
    static constexpr int kMakeRoomSeconds = 2;
    static constexpr std::size_t kConnectionMemory = 32 * 1024;

    explicit ApprovalService(ServiceOptions options, QObject* parent = nullptr);
    ~ApprovalService() override;

    // Starts listening; the port, or 0 when it could not listen.
    quint16 start();

    // Seams for the tests: the clock in seconds, and where the log lines go.
    void setClock(std::function<qint64()> nowSeconds) { clock_ = std::move(nowSeconds); }
    void setLog(std::function<void(const std::string&)> sink) { log_ = std::move(sink); }
    // ... and shorter time-outs, before start().
    void setTimeouts(int idleSeconds, int requestSeconds, int sendSeconds = ReplyQueue::kSendSeconds) {
        idleSeconds_ = idleSeconds;
        requestSeconds_ = requestSeconds;
        queue_.setSendSeconds(sendSeconds);
    }

    // An address as the log shows it: "a***@domain".
    static std::string Masked(std::string_view address);

    int openConnections() const { return static_cast<int>(connections_.size()); }

private:
    struct Answer {
        int status = 200;
        std::string type = "text/html; charset=utf-8";
        std::string body;
        std::string refusal;  // why a request was refused, for its log line
    };
    struct Connection;
    struct Request;
    class Listener;
    struct Hooks;  // libmicrohttpd's callbacks
    friend class Listener;
    friend struct Hooks;

    void admit(qintptr descriptor);
    void run();
    void sweep();
    void cut(Connection* connection, std::string_view why);
    bool respond(MHD_Connection* connection, const std::string& method, const std::string& uri, const Answer& answer);
    Answer dispatch(const std::string& method, const Request& request);

    Answer formPage(const std::string& query);
    Answer submit(const std::string& body);
    Answer button() const;
    static Answer page(int status, std::string_view title, std::string_view text);
    std::optional<protocol::ApprovalRequest::Target> target(const protocol::ApprovalRequest::Fields& fields) const;
    void replied(const ReplyQueue::Reply& reply, bool sent, const std::string& why);
    void note(std::string_view line) const;
    qint64 now() const;

    ServiceOptions options_;
    MHD_Daemon* daemon_ = nullptr;
    QTcpServer* listener_ = nullptr;
    QSocketNotifier* events_ = nullptr;
    QTimer* runTimer_ = nullptr;
    QTimer* sweepTimer_ = nullptr;
    std::unordered_set<Connection*> connections_;
    int cutting_ = 0;  // connections shut down that the library has not closed yet
    int maxConnections_ = kMaxConnections;  // fewer where the host allows fewer open files
    int idleSeconds_ = kIdleSeconds;
    int requestSeconds_ = kRequestSeconds;
    ReplyLimits limits_;
    ReplyQueue queue_;
    std::function<qint64()> clock_;
    std::function<void(const std::string&)> log_;
};

}  // namespace approval
