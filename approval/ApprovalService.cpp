/*
 * An HTTP service built on libmicrohttpd and driven entirely by the Qt event loop. A QTcpServer
 * subclass accepts sockets and passes the raw descriptors to admit(), which enforces the
 * connection cap and then gives each descriptor to the library. The library's epoll descriptor is
 * watched by a socket notifier, and a single-shot timer covers the library's own time-outs; both
 * call run(). The Hooks callbacks create and free a Connection per socket and a Request per
 * request. admit() and sweep() read those Connection records to choose what to cut. dispatch()
 * routes each whole request to the form page, the submission or the picture. A submission reserves
 * a slot in the reply limits and queues a mail; the queue's callback releases that reservation.
 * start() must succeed before any of this runs.
 */
#include "approval/ApprovalService.h"

#include <QDateTime>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>

#include <microhttpd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <iostream>

#include "core/model/Address.h"
#include "core/util/Digest.h"
#include "core/util/Log.h"
#include "core/util/MiscUtils.h"
#include "platform/SocketControl.h"
#include "protocol/OwnMailSignature.h"
#include "protocol/SmtpText.h"

namespace OwnMails {
// The button picture as base64 text, possibly broken into lines; button() strips the line breaks
// and decodes it once.
extern const std::string_view kButtonImageBase64;
}

namespace approval {
namespace {

// Milliseconds on the steady clock, which wall-clock changes do not move. It is used only for
// connection ages; the reply limits use now(), in seconds.
qint64 monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// An absent field and an empty one look the same to callers. For example, a form without "name"
// gives "", and submit() answers 400.
std::string fieldOr(const protocol::ApprovalRequest::Fields& fields, std::string_view key) {
    const auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
}

constexpr std::string_view kPageHead = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>";
constexpr std::string_view kReplySubject = "Glimmerpost registration";
constexpr std::string_view kBadLink = "This registration link is damaged. Please copy the whole link from the mail.";
// A complete raw HTTP response, written straight to a socket that the library never sees. The
// Content-Length of 5 matches "Busy\n", and admit() drops the terminating NUL.
constexpr char kConnectionsFull[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nConnection: close\r\n\r\nBusy\n";

// Enough descriptors for every connection the service keeps, those being closed to
// make room, and the sends to the relay; the number of descriptors there are.
rlim_t raiseDescriptorLimit(rlim_t wanted) {
    rlimit limit{};
    // Falls back to 1024 when the limit cannot be read. When it is already high enough, the
    // current value is returned unchanged.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur >= wanted) return limit.rlim_cur;
    // Only the soft limit is raised, and never past a finite hard limit. For example, soft 1024
    // and hard 4096 with a larger wanted value become 4096.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    // If raising fails, the limit is read again so that the caller sizes the service by what
    // actually holds.
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

}  // namespace

// One open connection: when it last began to wait for a request, and whether its
// answer is on its way (a connection being answered is not waiting for anything).
struct ApprovalService::Connection {
    int fd = -1;
    qint64 sinceMs = 0;
    bool answering = false;
    // Set once by cut(). Until the library closes the socket, the connection counts in cutting_,
    // and admit() and sweep() pass over it.
    bool cut = false;
};

// One request: its target as it came (path and query, undecoded) and its body.
struct ApprovalService::Request {
    std::string uri;
    std::string body;
    // The library's first call for a request carries only the headers; this flag tells that call
    // apart from the body calls that follow.
    bool started = false;
    bool tooLarge = false;
};

// incomingConnection is overridden so that no QTcpSocket is ever made. The accepted descriptor
// goes straight to admit().
class ApprovalService::Listener : public QTcpServer {
public:
    explicit Listener(ApprovalService* service) : QTcpServer(service), service_(service) {}

protected:
    void incomingConnection(qintptr descriptor) override { service_->admit(descriptor); }

private:
    ApprovalService* service_;
};

// Static functions handed to the library, each with the service as its closure pointer.
struct ApprovalService::Hooks {
    // The request's own record, made as its first line comes; the library hands it to
    // request() and then to completed(), which deletes it, however the request ends.
    static void* uri(void*, const char* uri, MHD_Connection*) {
        // The pointer returned here becomes the request's context, which request() and completed()
        // find in *context.
        auto* request = new Request;
        // The request line is bounded by the connection's memory.
        request->uri = uri ? uri : "";
        return request;
    }

    static MHD_Result request(void* self, MHD_Connection* connection, const char*, const char* method, const char*,
                              const char* upload, std::size_t* uploadSize, void** context) {
        auto* service = static_cast<ApprovalService*>(self);
        auto* request = static_cast<Request*>(*context);
        // Without a record there is nothing to serve into; MHD_NO makes the library close the
        // connection.
        if (!request) return MHD_NO;
        const std::string verb = method ? method : "";
        // Returning MHD_YES without a response on this headers-only call asks the library for the
        // body.
        if (!request->started) {
            request->started = true;
            // A form announced over the limit is refused before it comes.
            // (The library has checked that the length is a number.)
            if (const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length")) {
                const std::string_view text(length);
                std::size_t announced = 0;
                const auto read = std::from_chars(text.data(), text.data() + text.size(), announced);
                // For example, a Content-Length one byte over kMaxQueryBytes, or one that does not
                // parse, gets 413 before any byte of the body is read.
                if (read.ec != std::errc() || announced > protocol::ApprovalRequest::kMaxQueryBytes) {
                    const Answer tooLarge = page(413, "Too large", "The form is too large.");
                    // Once a response is queued on the first call, the body is never handed to
                    // dispatch().
                    return service->respond(connection, verb, request->uri, tooLarge) ? MHD_YES : MHD_NO;
                }
            }
            return MHD_YES;
        }
        // Setting *uploadSize to 0 tells the library that the whole chunk was consumed; otherwise
        // it would offer the same bytes again.
        if (*uploadSize != 0) {
            // A body that goes on past the limit without saying so ends the connection.
            if (request->body.size() + *uploadSize > protocol::ApprovalRequest::kMaxQueryBytes) return MHD_NO;
            request->body.append(upload, *uploadSize);
            *uploadSize = 0;
            return MHD_YES;
        }
        // The final call, with no upload left: the whole body is in, so the request is dispatched
        // and answered.
        return service->respond(connection, verb, request->uri, service->dispatch(verb, *request)) ? MHD_YES : MHD_NO;
    }

    // The answer went out (or the request ended otherwise): the connection waits for
    // its next request from now on.
    static void completed(void*, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) {
        // *context is cleared so that no later callback can reach the freed record.
        delete static_cast<Request*>(*context);
        *context = nullptr;
        // The socket context is the Connection made by the connection hook. Restarting sinceMs
        // gives a keep-alive connection a fresh kRequestSeconds for its next request.
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        if (!info || !info->socket_context) return;
        auto* open = static_cast<Connection*>(info->socket_context);
        open->answering = false;
        open->sinceMs = monotonicMs();
    }

    // A start notification creates a Connection and enters it in connections_. Any other
    // notification removes and deletes it.
    static void connection(void* self, MHD_Connection* connection, void** context, MHD_ConnectionNotificationCode what) {
        auto* service = static_cast<ApprovalService*>(self);
        if (what == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* open = new Connection;
            const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            open->fd = info ? info->connect_fd : -1;
            open->sinceMs = monotonicMs();
            service->connections_.insert(open);
            *context = open;
            return;
        }
        auto* open = static_cast<Connection*>(*context);
        if (!open) return;
        // Balances the increment in cut(), so admit()'s count of live connections recovers once
        // the library has closed a cut socket.
        if (open->cut) --service->cutting_;
        service->connections_.erase(open);
        delete open;
        *context = nullptr;
    }
};

// limits_ is told whether no key was given, and the queue reports every finished send to
// replied().
ApprovalService::ApprovalService(ServiceOptions options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      limits_(options_.key.empty()),
      queue_([this](const ReplyQueue::Reply& reply, bool sent, const std::string& why) { replied(reply, sent, why); }) {}

// The notifier goes first, so nothing watches the epoll descriptor when MHD_stop_daemon closes it.
// daemon_ is null if start() never got that far.
ApprovalService::~ApprovalService() {
    delete events_;
    events_ = nullptr;
    if (daemon_) MHD_stop_daemon(daemon_);
}

// The order matters: parse the address, size the descriptors, start the library without a
// listening socket, fetch its epoll descriptor, then listen. Only after all that are the notifier
// and timers made. Any failure returns 0.
quint16 ApprovalService::start() {
    QHostAddress address;
    // Only "localhost" is given a name; any other host must be a literal IP address.
    if (options_.listen.host == "localhost") address = QHostAddress::LocalHost;
    else if (!address.setAddress(QString::fromStdString(options_.listen.host))) {
        note("cannot listen: " + options_.listen.host + " is no IP address");
        return 0;
    }
    constexpr int kSpare = ReplyQueue::kMaxInFlight + 64;
    // With D descriptors and kSpare S, the cap becomes (D−S)/2. When D ≤ S, the min makes the
    // numerator 0 and the clamp yields 1 instead of an unsigned wrap-around.
    const rlim_t descriptors = raiseDescriptorLimit(static_cast<rlim_t>(2 * kMaxConnections + kSpare));
    // A host that allows fewer open files gets fewer connections, never a failed accept.
    maxConnections_ = static_cast<int>(std::clamp<rlim_t>((descriptors - std::min<rlim_t>(descriptors, kSpare)) / 2, 1,
                                                         kMaxConnections));
    // With no listening socket, connections arrive only through MHD_add_connection. Because no
    // internal thread is requested, run() must call MHD_run. Twice kMaxConnections leaves room for
    // cut sockets that are still closing. The idle time-out is taken here, so setTimeouts() must
    // come before start().
    daemon_ = MHD_start_daemon(
        MHD_USE_EPOLL | MHD_USE_NO_LISTEN_SOCKET, 0, nullptr, nullptr, &Hooks::request, this,
        MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned int>(2 * kMaxConnections),
        MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned int>(idleSeconds_),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<std::size_t>(kConnectionMemory),
        MHD_OPTION_URI_LOG_CALLBACK, &Hooks::uri, this,
        MHD_OPTION_NOTIFY_COMPLETED, &Hooks::completed, this,
        MHD_OPTION_NOTIFY_CONNECTION, &Hooks::connection, this,
        MHD_OPTION_END);
    if (!daemon_) {
        note("cannot start the HTTP server");
        return 0;
    }
    const MHD_DaemonInfo* epoll = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD);
    if (!epoll) {
        note("cannot start the HTTP server: no event set");
        return 0;
    }
    auto* listener = new Listener(this);
    listener->setListenBacklogSize(1024);
    if (!listener->listen(address, static_cast<quint16>(options_.listen.port))) {
        note("cannot listen on " + options_.listen.host + ":" + std::to_string(options_.listen.port) + ": " +
             listener->errorString().toStdString());
        delete listener;
        return 0;
    }
    listener_ = listener;
    // The epoll descriptor becomes readable whenever any of the library's sockets has an event.
    events_ = new QSocketNotifier(epoll->epoll_fd, QSocketNotifier::Read, this);
    connect(events_, &QSocketNotifier::activated, this, &ApprovalService::run);
    // Fires for the library's own time-outs when no socket event would otherwise wake it.
    runTimer_ = new QTimer(this);
    runTimer_->setSingleShot(true);
    connect(runTimer_, &QTimer::timeout, this, &ApprovalService::run);
    sweepTimer_ = new QTimer(this);
    connect(sweepTimer_, &QTimer::timeout, this, &ApprovalService::sweep);
    // Runs once a second, so a request deadline is enforced up to a second late.
    sweepTimer_->start(1000);
    return listener->serverPort();
}

void ApprovalService::run() {
    MHD_run(daemon_);
    MHD_UNSIGNED_LONG_LONG wait = 0;
    // MHD_get_timeout gives the wait until the library's next time-out, capped at 60 s; for
    // example, 0 reruns it at once. When no time-out is pending, the timer stops.
    if (MHD_get_timeout(daemon_, &wait) == MHD_YES) runTimer_->start(static_cast<int>(std::min<MHD_UNSIGNED_LONG_LONG>(wait, 60000)));
    else runTimer_->stop();
}

// Invariant: at most kMaxConnections connections are open that are not being closed;
// a newcomer past that is refused at once unless a connection has waited
// kMakeRoomSeconds for its request, and the one that waited longest then goes.
void ApprovalService::admit(qintptr descriptor) {
    const int fd = static_cast<int>(descriptor);
    // Cut connections are not counted. For example, with a cap of 4000, 4000 open connections of
    // which 3 are cut leave room for a newcomer.
    if (static_cast<int>(connections_.size()) - cutting_ >= maxConnections_) {
        const qint64 now = monotonicMs();
        Connection* oldest = nullptr;
        for (Connection* open : connections_)
            if (!open->answering && !open->cut && now - open->sinceMs >= kMakeRoomSeconds * 1000 &&
                (!oldest || open->sinceMs < oldest->sinceMs))
                oldest = open;
        // No connection has waited long enough, so the 503 is written without blocking and its
        // result ignored. MSG_NOSIGNAL keeps a peer that has already gone from raising SIGPIPE.
        if (!oldest) {
            (void)!::send(fd, kConnectionsFull, sizeof kConnectionsFull - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            note("connection refused: " + std::to_string(maxConnections_) + " open");
            return;
        }
        // Cutting the oldest frees a slot in the count at once, so the newcomer proceeds.
        cut(oldest, "connection closed to make room: it brought no request for " +
                        std::to_string((now - oldest->sinceMs) / 1000) + " s");
    }
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // The library needs the peer address. A socket whose peer is already gone is closed here.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
        ::close(fd);
        return;
    }
    // The library owns the descriptor from here, and closes it when it fails.
    if (MHD_add_connection(daemon_, fd, reinterpret_cast<sockaddr*>(&peer), length) != MHD_YES)
        note("connection refused: the HTTP server cannot take it");
    // Runs at once, so the library reads what the new connection has already sent.
    run();
}

// shutdown() rather than close(): the descriptor stays the library's, so its number cannot be
// reused while the library still holds it.
void ApprovalService::cut(Connection* connection, std::string_view why) {
    // The library sees the connection end and closes it on its next run.
    ::shutdown(connection->fd, SHUT_RDWR);
    connection->cut = true;
    ++cutting_;
    note(why);
}

// Connections being answered are exempt, and cut ones are skipped, so none is cut or counted
// twice.
void ApprovalService::sweep() {
    const qint64 now = monotonicMs();
    for (Connection* open : connections_)
        if (!open->answering && !open->cut && now - open->sinceMs > requestSeconds_ * 1000)
            cut(open, "connection closed: no whole request within " + std::to_string(requestSeconds_) + " s");
}

bool ApprovalService::respond(MHD_Connection* connection, const std::string& method, const std::string& uri,
                              const Answer& answer) {
    // Marks the connection as answering, so sweep() and admit() leave it alone while its response
    // goes out; completed() clears the mark.
    if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        info && info->socket_context)
        static_cast<Connection*>(info->socket_context)->answering = true;
    // Only the path is logged; the query, which carries d and t, never is.
    const std::string path = uri.substr(0, uri.find('?'));
    // Only our own paths are named: any other could carry what a stranger typed.
    const bool known = path == protocol::ApprovalRequest::kPagePath || path == protocol::ApprovalRequest::kButtonPath;
    // Any other method is logged as "other", so text the client chose never reaches the log.
    const std::string verb = method == "GET" || method == "HEAD" || method == "POST" ? method : "other";
    note(verb + " " + (known ? path : std::string("(unknown path)")) + " " + std::to_string(answer.status) +
         (answer.refusal.empty() ? std::string() : " (" + answer.refusal + ")"));
    // The library copies the body, so the Answer may go away once this returns.
    MHD_Response* response = MHD_create_response_from_buffer(answer.body.size(), const_cast<char*>(answer.body.data()),
                                                             MHD_RESPMEM_MUST_COPY);
    if (!response) return false;
    MHD_add_response_header(response, "Content-Type", answer.type.c_str());
    MHD_add_response_header(response, "Cache-Control", "no-store");
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned int>(answer.status), response);
    MHD_destroy_response(response);
    return queued == MHD_YES;
}

// HEAD is served like GET. For example, "/x?a=b" splits into the path "/x" and the query "a=b";
// without '?', the query is empty.
ApprovalService::Answer ApprovalService::dispatch(const std::string& method, const Request& request) {
    const std::size_t question = request.uri.find('?');
    const std::string path = request.uri.substr(0, question);
    const std::string query = question == std::string::npos ? std::string() : request.uri.substr(question + 1);
    const bool get = method == "GET" || method == "HEAD";
    const bool post = method == "POST";
    if (path == protocol::ApprovalRequest::kPagePath) {
        if (get) return formPage(query);
        if (post) return submit(request.body);
        return page(405, "Not allowed", "This page takes GET and POST only.");
    }
    if (path == protocol::ApprovalRequest::kButtonPath)
        return get ? button() : page(405, "Not allowed", "This picture takes GET only.");
    return page(404, "Not found", "There is no such page here.");
}

std::string ApprovalService::Masked(std::string_view address) {
    std::string name;
    const std::string bare = MiscFuncs::ParseAddress(address, name);
    const std::size_t at = bare.find('@');
    if (bare.empty() || at == std::string::npos || at == 0) return "***";
    return std::string(1, bare[0]) + "***" + logs::OneLineText(bare.substr(at), 100);
}

// Every line is passed through OneLineText with a bound of 400. It goes to the test sink if one is
// set, otherwise to standard error with a UTC timestamp.
void ApprovalService::note(std::string_view line) const {
    const std::string clean = logs::OneLineText(line, 400);
    if (log_) log_(clean);
    else std::cerr << QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString() << " " << clean << std::endl;
}

// In seconds; a test clock replaces the wall clock.
qint64 ApprovalService::now() const { return clock_ ? clock_() : QDateTime::currentSecsSinceEpoch(); }

// The title and body are HTML-escaped, and the refusal is left empty.
ApprovalService::Answer ApprovalService::page(int status, std::string_view title, std::string_view body) {
    std::string html(kPageHead);
    html += protocol::ApprovalRequest::HtmlEscape(title) + "</title></head><body>\n<h1>" +
            protocol::ApprovalRequest::HtmlEscape(title) + "</h1>\n<p>" + protocol::ApprovalRequest::HtmlEscape(body) +
            "</p>\n</body></html>\n";
    return {status, "text/html; charset=utf-8", html, {}};
}

// Reads the target from the d and t fields; with a key, the token must also hold for the sender
// and account.
std::optional<protocol::ApprovalRequest::Target> ApprovalService::target(
    const protocol::ApprovalRequest::Fields& fields) const {
    std::optional<protocol::ApprovalRequest::Target> target =
        protocol::ApprovalRequest::ReadTarget(fieldOr(fields, "d"), fieldOr(fields, "t"));
    // With the installation's key only its own links are taken.
    if (target && !options_.key.empty() &&
        !protocol::OwnMailSignature::TokenHolds(options_.key, target->token, target->sender, target->account))
        return std::nullopt;
    return target;
}

// A query that cannot be parsed and a bad target both get the same 400.
ApprovalService::Answer ApprovalService::formPage(const std::string& queryText) {
    const std::optional<protocol::ApprovalRequest::Fields> query = protocol::ApprovalRequest::ParseUrlEncoded(queryText);
    std::optional<protocol::ApprovalRequest::Target> target;
    if (query) target = this->target(*query);
    if (!target) return page(400, "Bad link", kBadLink);
    using protocol::ApprovalRequest::HtmlEscape;
    std::string html(kPageHead);
    html += "Registration</title></head><body>\n<h1>Registration</h1>\n";
    html += "<p>You wrote to " + HtmlEscape(target->account) + ". Please confirm that you, " +
            HtmlEscape(target->sender) + ", are a person writing to this address: give your name and say in a few "
            "words why you are writing.</p>\n";
    html += "<form method=\"post\" action=\"" + std::string(protocol::ApprovalRequest::kPagePath) + "\">\n";
    // d is echoed back as it came, escaped, so that the POST carries the same link.
    html += "<input type=\"hidden\" name=\"d\" value=\"" + HtmlEscape(fieldOr(*query, "d")) + "\">\n";
    html += "<input type=\"hidden\" name=\"t\" value=\"" + HtmlEscape(target->token) + "\">\n";
    html += "<p><label>Your name <input type=\"text\" name=\"name\" maxlength=\"" +
            std::to_string(protocol::ApprovalRequest::kMaxNameLength) + "\" required></label></p>\n";
    html += "<p><label>Why you are writing<br><textarea name=\"reason\" rows=\"4\" cols=\"60\" maxlength=\"" +
            std::to_string(protocol::ApprovalRequest::kMaxReasonLength) + "\"></textarea></label></p>\n";
    html += "<p><input type=\"submit\" value=\"Register\"></p>\n</form>\n</body></html>\n";
    return {200, "text/html; charset=utf-8", html, {}};
}

// Steps in order: parse, check the target, clean the name and reason, require a name, reserve a
// limit slot, build the mail, queue it. A refused queue releases the reservation at once;
// otherwise replied() releases it.
ApprovalService::Answer ApprovalService::submit(const std::string& body) {
    const std::optional<protocol::ApprovalRequest::Fields> form = protocol::ApprovalRequest::ParseUrlEncoded(body);
    if (!form) return page(400, "Bad form", "The form could not be read.");
    const std::optional<protocol::ApprovalRequest::Target> target = this->target(*form);
    if (!target) return page(400, "Bad link", kBadLink);
    const std::string name = protocol::ApprovalRequest::CleanValue(fieldOr(*form, "name"), protocol::ApprovalRequest::kMaxNameLength);
    const std::string reason = protocol::ApprovalRequest::CleanValue(fieldOr(*form, "reason"), protocol::ApprovalRequest::kMaxReasonLength);
    if (name.empty()) return page(400, "Name missing", "Please give your name.");

    // Lower-casing makes the limits count differently cased forms of one address as the same
    // address.
    ReplyQueue::Reply reply{text::LowerCase(target->sender), text::LowerCase(target->account), {}};
    const ReplyLimits::Verdict verdict = limits_.reserve(reply.sender, reply.account, now());
    switch (verdict) {
    case ReplyLimits::Verdict::Allowed: break;
    case ReplyLimits::Verdict::PairLimit: {
        Answer answer = page(429, "Too many requests", "This address has been registered several times in the last hour. "
                                                      "Please try again later.");
        answer.refusal = "refused: the sender's limit";
        return answer;
    }
    case ReplyLimits::Verdict::AccountLimit:
    case ReplyLimits::Verdict::TotalLimit: {
        Answer answer = page(429, "Too many requests", "Too many registrations have been sent in the last hour. "
                                                      "Please try again later.");
        answer.refusal = verdict == ReplyLimits::Verdict::AccountLimit ? "refused: the account's limit"
                                                                        : "refused: the hourly limit";
        return answer;
    }
    }

    const QDateTime utc = QDateTime::currentDateTimeUtc();
    // This UTC time goes into the reply body; the Date header uses RFC 2822.
    const std::string time = utc.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss 'UTC'")).toStdString();
    const std::string hostName = platform::SocketControl::localHostName();
    std::string message = "From: <" + options_.from + ">\r\n";
    message += "To: <" + target->account + ">\r\n";
    message += "Subject: " + std::string(kReplySubject) + "\r\n";
    message += "Date: " + utc.toString(Qt::RFC2822Date).toStdString() + "\r\n";
    message += "Message-ID: <" + MiscFuncs::NewGuidString() + "@" +
               protocol::SmtpText::MessageIdDomain(hostName, "127.0.0.1") + ">\r\n";
    // Declared 8-bit UTF-8, so a cleaned name and reason may hold non-ASCII text.
    message += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
    message += protocol::ApprovalRequest::ReplyBody(*target, name, reason, time);
    reply.config.smtpHost = options_.smtp.host;
    reply.config.smtpPort = options_.smtp.port;
    reply.config.hostName = hostName;
    reply.config.mailFrom = options_.from;
    reply.config.rcptTo = target->account;
    reply.config.message = std::move(message);
    // Copies are kept because the reply is moved into the queue.
    const std::string sender = reply.sender, account = reply.account;
    if (!queue_.add(std::move(reply))) {
        limits_.done(sender, account, false, now());
        Answer answer = page(503, "Busy", "Your registration cannot be taken just now. Please try again in a few minutes.");
        answer.refusal = "refused: the send queue is full";
        return answer;
    }
    return page(200, "Thank you",
                "Thank you for registering. Your message will be delivered once the recipient's mail filter has "
                "received your registration.");
}

// Called by the queue for each finished send; it releases the reservation made in submit().
void ApprovalService::replied(const ReplyQueue::Reply& reply, bool sent, const std::string& why) {
    limits_.done(reply.sender, reply.account, sent, now());
    if (sent) note("reply for " + Masked(reply.sender) + " sent to " + Masked(reply.account));
    else note("reply for " + Masked(reply.sender) + " to " + Masked(reply.account) + " could not be sent: " + why);
}

ApprovalService::Answer ApprovalService::button() const {
    // Decoded once: the picture never changes.
    static const std::string picture = [] {
        std::string base64;
        for (char c : OwnMails::kButtonImageBase64)
            if (c != '\r' && c != '\n') base64 += c;
        return MiscFuncs::Base64Decode(base64);
    }();
    return {200, "image/gif", picture, {}};
}

}  // namespace approval
