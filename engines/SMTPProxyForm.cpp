/*
 * Accepts local SMTP connections on `LocalSMTP` item 0, gives each admitted client a slot with its
 * own `SmtpProxySession`, and wires both socket arrays and the per-slot timers to handlers that
 * feed that session. Every start and end of a session bumps the slot's generation. Queued
 * callbacks, and hooks that may let events run, therefore check `current(slot, generation)` before
 * touching the slot again. A connection that cannot be served is accepted on `refuser_` only long
 * enough to send a 421 line, or no line at all when another user's process owns it. `Unload` ends
 * each busy slot through `CloseConnection` before dropping the listener.
 */
#include "engines/SMTPProxyForm.h"
#include "engines/SMTPProxyFormSlot.h"

#include <QMetaObject>

#include <unistd.h>

#include <optional>

#include "core/util/Log.h"
#include "core/util/MiscUtils.h"
#include "core/program/ProgramSettings.h"
#include "core/util/Prompt.h"
#include "platform/AliveGuard.h"
#include "platform/EventWait.h"
#include "platform/PeerOwner.h"
#include "platform/Online.h"
#include "platform/SocketErrors.h"
#include "platform/WindowHelpers.h"

using platform::SocketArray;
using platform::SocketControl;

namespace {

std::string Number(int n) { return std::to_string(n); }

}  // namespace

// The lambdas only drop the signal arguments the handlers do not use.
SMTPProxyForm::SMTPProxyForm(Hooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks)) {
    connect(&LocalSMTP, &SocketArray::connectionRequest, this, &SMTPProxyForm::onConnectionRequest);
    connect(&LocalSMTP, &SocketArray::dataArrival, this, [this](int i, qint64) { onClientData(i); });
    connect(&LocalSMTP, &SocketArray::closed, this, &SMTPProxyForm::onClientClosed);
    connect(&LocalSMTP, &SocketArray::error, this, [this](int i, int, const QString& d) { onClientError(i, d); });
    connect(&LocalSMTP, &SocketArray::sendProgress, this, [this](int i, qint64, qint64) { onClientSent(i); });
    connect(&RemoteSMTP, &SocketArray::connected, this, &SMTPProxyForm::onServerConnected);
    connect(&RemoteSMTP, &SocketArray::dataArrival, this, [this](int i, qint64) { onServerData(i); });
    connect(&RemoteSMTP, &SocketArray::closed, this, &SMTPProxyForm::onServerClosed);
    connect(&RemoteSMTP, &SocketArray::error, this, [this](int i, int number, const QString& d) {
        // A failed TLS handshake with the server goes to the session as a TLS failure, not through
        // `onServerError`, so the session can report it as such.
        if (number == platform::winsock::kTlsFailed) {
            Slot* s = busySlot(i);
            if (s == nullptr || !s->session) return;
            // Taken before the session call: that call may close the slot, and `afterSession` then
            // sees a changed generation and does nothing.
            const unsigned generation = s->generation;
            s->session->serverTlsFailed(d.toStdString());
            afterSession(i, generation);
            return;
        }
        onServerError(i, d);
    });
    connect(&RemoteSMTP, &SocketArray::tlsStarted, this, &SMTPProxyForm::onServerTlsStarted);
    foreignReport_.setEnabled(false);
    connect(&foreignReport_, &platform::TimerControl::timer, this, [this] {
        // `Due` yields the count of held-back refusals whose interval has passed;
        // `reportForeignPeers` logs nothing for zero.
        reportForeignPeers(foreignPeers_.Due(platform::MonotonicMs()));
        // A timer that came a little early finds them still held, and comes again.
        if (!foreignPeers_.Holding()) foreignReport_.setEnabled(false);
    });
    connect(&RemoteSMTP, &SocketArray::sendProgress, this, [this](int i, qint64, qint64) {
        // As the server's queue drains, `updateFlow` can resume reading from a paused client.
        if (isBusy(i)) updateFlow(i);
    });
}

// `Unload` ends every session, so the hooks and `MiscFuncs::EndBusy` are called for each one still
// open.
SMTPProxyForm::~SMTPProxyForm() { Unload(); }

// ---------------------------------------------------------------- loading

bool SMTPProxyForm::Load() {
    return Load(std::to_string(ProgramSettings().LocalSMTPPort()));
}

bool SMTPProxyForm::Load(std::string_view portText) {
    // A blank text falls back to `kDefaultPort`; for example "  " becomes "3025". Any other text
    // is trimmed, and `PortNumber` yields no value when it is not a usable port.
    const std::string text = MiscFuncs::IsBlank(portText) ? kDefaultPort : std::string(text::TrimBlanks(portText));
    const std::optional<int> port = protocol::SmtpProxyText::PortNumber(text);
    SocketControl* listener = LocalSMTP.load(0);
    // Closing item 0 first lets a second `Load` listen on a new port rather than keep the old one.
    listener->close();
    // An unusable port text never reaches `listen` and gets the same warning as a port in use.
    const bool listens = port && listener->listen(*port);
    if (!listens) Prompt::Ask("WARNING ! - Port " + text + " designated for SMTP proxy is already in use");
    const ProgramSettings settings;
    timeOutSeconds_ = settings.ServerTimeoutSeconds();
    approveRecipients_ = settings.AutoApproveRecepients();
    // The free-slot search starts again at slot 1 after each load.
    lastSlot_ = 1;
    return listens;
}

void SMTPProxyForm::Unload() {
    foreignReport_.setEnabled(false);
    // `CloseConnection` ignores slots that are not busy, so walking every slot is harmless.
    for (int slot = 1; slot <= SocketArray::kMaxSessions; ++slot) CloseConnection(slot);
    LocalSMTP.unload(0);
    refuser_.close();
}

bool SMTPProxyForm::listening() const {
    const SocketControl* listener = LocalSMTP.item(0);
    // A listener that exists but is in any other state counts as not listening.
    return listener != nullptr && listener->state() == SocketControl::kListening;
}

quint16 SMTPProxyForm::listenPort() const { return listening() ? LocalSMTP.item(0)->localPort() : 0; }

// ---------------------------------------------------------------- slots

bool SMTPProxyForm::isBusy(int slot) const {
    // Slot 0 is the listener, so it is never busy. Entries of `slots_` are created on first use,
    // so a null entry is a slot never used.
    return slot >= 1 && slot <= SocketArray::kMaxSessions && slots_[slot] && slots_[slot]->busy;
}

SMTPProxyForm::Slot* SMTPProxyForm::busySlot(int slot) {
    return isBusy(slot) ? slots_[slot].get() : nullptr;
}

bool SMTPProxyForm::current(int slot, unsigned generation) const {
    // A closed slot, or one reused by a later session, has a different generation, so stale
    // callbacks find this false.
    return isBusy(slot) && slots_[slot]->generation == generation;
}

const protocol::SmtpProxySession* SMTPProxyForm::session(int slot) const {
    return isBusy(slot) ? slots_[slot]->session.get() : nullptr;
}

platform::TimerControl* SMTPProxyForm::serverTimer(int slot) {
    return isBusy(slot) ? &slots_[slot]->serverTimer : nullptr;
}

platform::TimerControl* SMTPProxyForm::idleTimer(int slot) {
    return isBusy(slot) ? &slots_[slot]->idleTimer : nullptr;
}

int SMTPProxyForm::FindFreeSession() {
    // The search starts at the slot handed out last and skips busy ones; a negative result means
    // all are busy.
    const int slot = platform::NextFreeSlot(lastSlot_, [this](int i) { return !isBusy(i); });
    if (slot < 0) {
        MiscFuncs::WriteLog(0, "#", "Error ! - Maximum SMTP proxy sessions limit exceeded !");
        return -1;
    }
    lastSlot_ = slot;
    return slot;
}

void SMTPProxyForm::CloseConnection(int slot) {
    Slot* s = busySlot(slot);
    if (s == nullptr) return;
    // Marked idle and given a new generation first, so any handler that runs while the sockets are
    // unloaded finds the slot gone.
    s->busy = false;
    ++s->generation;
    s->serverTimer.setEnabled(false);
    s->idleTimer.setEnabled(false);
    // Cleared so the slot's next session starts reading from both peers.
    s->clientPaused = s->serverPaused = false;
    // The client's socket still delivers the last reply before it goes down.
    LocalSMTP.unload(slot);
    RemoteSMTP.unload(slot);
    // Moved out so handlers reached during the hook find no session. It is destroyed when this
    // function returns.
    const std::unique_ptr<protocol::SmtpProxySession> ended = std::move(s->session);
    // This undoes the count and `BeginBusy` of `startSession`, including for a peer that was
    // refused a session.
    --openSessions_;
    MiscFuncs::EndBusy();
    MiscFuncs::WriteLog(2, "i", "Ended SMTP session for " + std::string(ended ? ended->sender() : ""));
    if (hooks_.sessionEnded) hooks_.sessionEnded();
}

// ---------------------------------------------------------------- connections

void SMTPProxyForm::onConnectionRequest(int index, int requestId) {
    // Only the listener, item 0, raises connection requests that start sessions.
    if (index != 0) return;
    if (!MiscFuncs::IsOnline()) {
        refuse(requestId, "421 4.3.2 No network connection, try again later");
        return;
    }
    MiscFuncs::WriteLog(0, "#", "SMTPProxy connection " + Number(index) + " opened");
    const int slot = FindFreeSession();
    if (slot < 0) {
        refuse(requestId, "421 4.3.2 Too many connections, try again later");
        return;
    }
    startSession(slot, requestId);
}

bool SMTPProxyForm::admitPeer(const SocketControl& local) {
    const std::optional<unsigned> uid = platform::PeerUid(local);
    // Admitted only when the peer's uid equals this process's effective uid; an unknown uid is
    // refused.
    if (uid && *uid == static_cast<unsigned>(::geteuid())) return true;
    const std::string owner = uid ? "user " + std::to_string(*uid) : std::string("an unknown user");
    MiscFuncs::WriteLog(2, "#", "SMTP proxy refused the connection from " + local.remoteHostIP() + ":" +
                                    std::to_string(local.remotePort()) + " of " + owner);
    const std::size_t count = foreignPeers_.Count(platform::MonotonicMs());
    // A nonzero count from `foreignPeers_` is logged at once, at level 0. Zero means the refusal
    // is held, and the timer is armed only if it is not already running.
    if (count != 0) {
        MiscFuncs::WriteLog(0, "#", "SMTP proxy Error! Refused " + std::to_string(count) +
                                        " connections from processes of other users (the last from " + owner + ")");
    } else if (!foreignReport_.enabled()) {
        // Held back: counted in a line of its own once the interval is over.
        foreignReport_.setInterval(foreignReportMs_);
        foreignReport_.setEnabled(true);
    }
    return false;
}

void SMTPProxyForm::reportForeignPeers(std::size_t count) {
    if (count == 0) return;
    MiscFuncs::WriteLog(0, "#", "SMTP proxy Error! Refused " + std::to_string(count) +
                                    " connections from processes of other users");
}

void SMTPProxyForm::refuse(int requestId, std::string_view reply) {
    // When the accept fails, there is nothing to answer.
    if (!refuser_.accept(requestId)) return;
    if (!admitPeer(refuser_)) {
        refuser_.close();  // another user's process hears nothing, not even why
        return;
    }
    refuser_.sendText(std::string(reply) + "\r\n");
    refuser_.close();  // the reply still goes out
}

void SMTPProxyForm::startSession(int slot, int requestId) {
    // A slot object outlives its sessions, so its timers are connected only once, when it is first
    // made. Each lambda finds its slot by number through `busySlot`.
    if (!slots_[slot]) {
        slots_[slot] = std::make_unique<Slot>(*this, slot);
        connect(&slots_[slot]->serverTimer, &platform::TimerControl::timer, this, [this, slot] { onServerTimer(slot); });
        connect(&slots_[slot]->idleTimer, &platform::TimerControl::timer, this, [this, slot] { onIdleTimer(slot); });
    }
    Slot& s = *slots_[slot];
    // Set before the accept, so every outcome below ends through `CloseConnection`, which undoes
    // the count and the busy mark.
    s.busy = true;
    const unsigned generation = ++s.generation;
    ++openSessions_;
    SocketControl* local = LocalSMTP.load(slot);
    const bool accepted = local->accept(requestId);
    // This limit is also what `SlotSink::clientBacklogged` compares against.
    local->setSendHighWater(kSendHighWater);
    MiscFuncs::BeginBusy();
    // The proxy serves this machine only: the peer must be the connection's own address.
    const bool same_host = accepted && text::TrimBlanks(local->remoteHostIP()) ==
                                           text::TrimBlanks(local->localIP());
    // Invariant: only the user's own processes are served, and another user's gets not
    // even a greeting (it could relay as the user's accounts otherwise).
    const bool local_peer = same_host && admitPeer(*local);
    if (local_peer) {
        s.session = std::make_unique<protocol::SmtpProxySession>(slot, s.sink);
        s.session->start();
        // The session time-out is kept in seconds; the timer takes milliseconds.
        s.idleTimer.setInterval(timeOutSeconds_ * 1000);
        s.idleTimer.setEnabled(true);
    }
    platform::AliveGuard alive(this);
    // The hook may let events run, which may destroy the form or close this slot.
    if (hooks_.sessionStarted) hooks_.sessionStarted();
    if (!alive || !current(slot, generation)) return;
    if (!accepted) MiscFuncs::WriteLog(0, "#", "Error in SMTPProxyForm::ConnectionRequest the connection was gone");
    // A refused peer also ends through `CloseConnection`, so `sessionEnded` follows
    // `sessionStarted`. An admitted one has `afterSession` act on what `start()` decided.
    if (!local_peer) CloseConnection(slot);
    else afterSession(slot, generation);
}

void SMTPProxyForm::connectServer(int slot, const protocol::SmtpProxyText::ServerAddress& server) {
    Slot* s = busySlot(slot);
    if (s == nullptr) return;
    SocketControl* remote = RemoteSMTP.load(slot);
    s->serverPaused = false;
    s->serverTimer.setInterval(timeOutSeconds_ * 1000);
    // The whole session time-out bounds the connect; `onServerConnected` shortens the timer to
    // `kGreetingTimeOutMs`.
    s->serverTimer.setEnabled(true);
    // A false return is a failure known at once; success is reported later through
    // `onServerConnected`.
    if (remote->connect(server.host, server.port, SocketControl::TlsFor(server.security))) return;
    // Reported like any failed connection, once the session's call has returned.
    const unsigned generation = s->generation;
    QMetaObject::invokeMethod(this, [this, slot, generation] {
        if (!current(slot, generation) || !slots_[slot]->session) return;
        slots_[slot]->session->serverFailed();
        afterSession(slot, generation);
    }, Qt::QueuedConnection);
}

void SMTPProxyForm::startServerTls(int slot) {
    Slot* s = busySlot(slot);
    SocketControl* remote = RemoteSMTP.item(slot);
    if (s == nullptr) return;
    // A missing server socket counts as a failed `startTls`.
    if (remote != nullptr && remote->startTls()) {
        // The handshake is guarded like the server's first reply.
        s->serverTimer.setInterval(kGreetingTimeOutMs);
        s->serverTimer.setEnabled(true);
        return;
    }
    const unsigned generation = s->generation;
    // Read now, while the socket still holds its error, and copied into the queued call.
    const std::string why = remote != nullptr ? remote->lastErrorText().toStdString() : "no connection";
    QMetaObject::invokeMethod(this, [this, slot, generation, why] {
        if (!current(slot, generation) || !slots_[slot]->session) return;
        slots_[slot]->session->serverTlsFailed(why);
        afterSession(slot, generation);
    }, Qt::QueuedConnection);
}

void SMTPProxyForm::onServerTlsStarted(int slot) {
    Slot* s = busySlot(slot);
    if (s == nullptr || !s->session) return;
    // The handshake guard stops once TLS is up.
    s->serverTimer.setEnabled(false);
    const unsigned generation = s->generation;
    s->session->serverTlsStarted();
    afterSession(slot, generation);
}

void SMTPProxyForm::dropServer(int slot) {
    // Unloaded even when the slot is not busy. The flags are reset so `updateFlow` does not treat
    // a later server socket as paused.
    RemoteSMTP.unload(slot);
    if (Slot* s = busySlot(slot)) {
        s->serverTimer.setEnabled(false);
        s->serverPaused = false;
    }
}
