/*
 * Runs periodic POP3 collection for each enabled account, one slot per account, numbered from 1
 * and paired with the socket of the same number in sockets_. A slot's pull timer counts ticks up
 * to its countdown, and then StartSession creates a SessionRun whose protocol session turns socket
 * events into actions. Each socket handler feeds its event to the session and passes the returned
 * actions to perform, which sends commands, starts TLS or ends the session. endSession closes the
 * socket, rearms the pull timer, picks the failure text and calls the hooks. Per slot, an
 * inactivity timer and a reply deadline turn silence into a session timeout.
 */
#include "engines/POP3CollectorForm.h"

#include "core/formats/CIniFile.h"
#include "core/util/Log.h"
#include "core/program/MailAccount.h"
#include "core/util/MiscUtils.h"
#include "core/program/ProgramFiles.h"
#include "core/program/ProgramSettings.h"
#include "engines/POP3CollectorSlot.h"
#include "engines/SMTPSpooler.h"
#include "platform/AliveGuard.h"
#include "platform/EventWait.h"
#include "platform/ProgressDisplay.h"
#include "platform/SocketErrors.h"
#include "platform/WindowHelpers.h"

namespace {

// A port setting that ServerPort cannot read gives the default POP3 port.
int portOf(std::string_view text) {
    return Accounts::ServerPort(text, POP3CollectorForm::kDefaultPop3Port).value_or(POP3CollectorForm::kDefaultPop3Port);
}

// The view points into the array and is valid only while it lives, as it does through the received
// call that uses it.
std::string_view bytesOf(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

// The function holds the spooler by reference, so the spooler has to outlive every call of it.
POP3CollectorForm::QueueMail POP3CollectorForm::SpoolerQueue(SMTPSpooler& spooler) {
    return [&spooler](MessageType type, std::string_view account, std::string_view recipient,
                      std::string_view subject) { return spooler.AddNewMessage(type, account, recipient, subject); };
}

// filter_ gets references to the objects of accounts_, aliases_ and settings_, so those members
// must be declared, and thus built, before filter_.
POP3CollectorForm::POP3CollectorForm(Lists lists, Hooks hooks, QObject* parent)
    : QObject(parent), lists_(lists), hooks_(std::move(hooks)),
      accounts_(std::make_unique<CIniFile>(Accounts::ProgramAccounts())),
      aliases_(std::make_unique<CIniFile>(ProgramFiles::AliasesIniPath().string())),
      settings_(std::make_unique<ProgramSettings>()),
      filter_(std::make_unique<protocol::MessageFilter>(*accounts_, *aliases_, *settings_, lists.domains, lists.rules,
                                              lists.senders)) {
    using platform::SocketArray;
    connect(&sockets_, &SocketArray::connected, this, &POP3CollectorForm::POP3ClientSocket_Connect);
    // The signal's byte count is dropped; the handler reads whatever the socket holds.
    connect(&sockets_, &SocketArray::dataArrival, this, [this](int n, qint64) { POP3ClientSocket_DataArrival(n); });
    connect(&sockets_, &SocketArray::closed, this, &POP3CollectorForm::POP3ClientSocket_Close);
    connect(&sockets_, &SocketArray::error, this, &POP3CollectorForm::POP3ClientSocket_Error);
    connect(&sockets_, &SocketArray::tlsStarted, this, &POP3CollectorForm::POP3ClientSocket_TlsStarted);
}

POP3CollectorForm::~POP3CollectorForm() { Form_Unload(); }

void POP3CollectorForm::Form_Load() {
    // A second load does nothing, so slots are created only once per load.
    if (loaded_) return;
    loaded_ = true;
    InitializePOP3Collector();
}

void POP3CollectorForm::Form_Unload() {
    if (!loaded_) return;
    loaded_ = false;
    for (const std::shared_ptr<AccountSlot>& slot : slots_) {
        slot->PullTimer.setEnabled(false);
        slot->inactivity.setEnabled(false);
        slot->replyDeadline.setEnabled(false);
        // BeginBusy in StartSession is balanced here for each slot still in a session, since
        // endSession will not run for it.
        const bool running = slot->run != nullptr;
        // Dropping the run first makes any handler still inside it store nothing more.
        slot->run.reset();
        sockets_.unload(slot->index);
        if (running) MiscFuncs::EndBusy();
    }
    slots_.clear();
}

void POP3CollectorForm::InitializePOP3Collector() {
    for (const MailAccount& account : Accounts::LoadAccounts(*accounts_)) {
        // Only accounts with AccountEnabled exactly 1 and a positive interval are collected.
        if (account.AccountEnabled != 1 || account.POP3CollectorInterval <= 0) continue;
        // A name that fails IsSafeFolderName is skipped, with a log entry at level 0.
        if (!Accounts::IsSafeFolderName(account.EMailAddress)) {
            MiscFuncs::WriteLog(0, "#", "POP3 Collector cannot collect the account " + account.EMailAddress +
                                            ": its name cannot be a folder name");
            continue;
        }
        if (SlotCount() >= kMaxSlots) {
            MiscFuncs::WriteLog(0, "#", "POP3 Collector collects at most 255 accounts; " + account.EMailAddress +
                                            " is not collected");
            continue;
        }
        addSlot(account.EMailAddress, account.POP3CollectorInterval);
        // The new slot is the last, so SlotCount() is its number; its first session starts at once
        // instead of after one interval.
        StartSession(SlotCount());
    }
}

void POP3CollectorForm::addSlot(const std::string& account, int intervalMinutes) {
    auto slot = std::make_shared<AccountSlot>();
    // Slots are numbered from 1, so slot n lives at slots_[n - 1].
    const int n = SlotCount() + 1;
    slot->index = n;
    slot->account = account;
    // The countdown is twice the interval in minutes, counted in ticks of kTickMs: 5 minutes give
    // 10 ticks.
    slot->countdown = intervalMinutes * 2;
    slot->PullTimer.setTag(account);
    slot->PullTimer.setInterval(kTickMs);
    slot->PullTimer.setEnabled(true);
    // Timer handlers capture the number, not the slot, and look it up again, so a late tick after
    // Form_Unload has cleared slots_ finds nothing and returns.
    connect(&slot->PullTimer, &platform::TimerControl::timer, this, [this, n] { PullTimer_Timer(n); });
    slot->inactivity.setEnabled(false);
    connect(&slot->inactivity, &platform::TimerControl::timer, this, [this, n] {
        const std::shared_ptr<AccountSlot> s = slotAt(n);
        if (!s || !s->run) return;
        // The run is copied before perform, so it stays alive even when the session ends and
        // slot->run is reset during the call.
        const std::shared_ptr<SessionRun> run = s->run;
        const std::string why = "no reply for " + std::to_string(inactivityMs_ / 1000) + " seconds";
        perform(s, run, run->session.timedOut(why));
    });
    slot->replyDeadline.setEnabled(false);
    connect(&slot->replyDeadline, &platform::TimerControl::timer, this, [this, n] { replyDeadline_Timer(n); });
    sockets_.load(n);
    slots_.push_back(std::move(slot));
}

// The reply to the last command has had its time when it has been coming for the
// floor plus a second for every kMinReplyRate octets it brought so far.
void POP3CollectorForm::replyDeadline_Timer(int n) {
    const std::shared_ptr<AccountSlot> s = slotAt(n);
    if (!s || !s->run) return;
    // With replyFloorMs_ at 30000 and kMinReplyRate at 1000, a reply that has brought 50000 octets
    // is allowed 30000 + 50000 * 1000 / 1000 = 80000 ms.
    const qint64 allowed = replyFloorMs_ + s->replyBytes * 1000 / kMinReplyRate;
    const qint64 elapsed = platform::MonotonicMs() - s->replySince;
    if (elapsed < allowed) {
        // Not late yet: the timer is rearmed for exactly the time left, capped at the largest
        // value an int interval holds.
        s->replyDeadline.setInterval(static_cast<int>(std::min<qint64>(allowed - elapsed, 0x7fffffff)));
        s->replyDeadline.setEnabled(true);
        return;
    }
    const std::shared_ptr<SessionRun> run = s->run;
    const std::string why = "the reply to " + s->replyCommand + " did not come within " +
                            std::to_string(elapsed / 1000) + " seconds (" + std::to_string(s->replyBytes) +
                            " octets came)";
    perform(s, run, run->session.timedOut(why));
}

std::shared_ptr<POP3CollectorForm::AccountSlot> POP3CollectorForm::slotAt(int slot) const {
    // Numbers outside 1..SlotCount(), 0 and negative ones included, give nullptr rather than an
    // out-of-range index.
    if (slot < 1 || slot > SlotCount()) return nullptr;
    return slots_[static_cast<std::size_t>(slot - 1)];
}

void POP3CollectorForm::PullTimer_Timer(int n) {
    const std::shared_ptr<AccountSlot> slot = slotAt(n);
    if (!slot) return;
    // ">=" rather than "==": a tick missed while busy must not skip a whole round.
    if (++slot->tick < slot->countdown) return;
    // The count restarts even when StartSession then declines, for example because a session is
    // still running.
    slot->tick = 0;
    StartSession(n);
}

void POP3CollectorForm::CheckForNewMailImmedeately() {
    for (const std::shared_ptr<AccountSlot>& slot : slots_) {
        // Slots whose pull timer is off, as StartSession leaves it during a session, and slots
        // with a run are left alone.
        if (!slot->PullTimer.enabled() || slot->run) continue;
        slot->PullTimer.setEnabled(false);
        // One tick short of the countdown, so the next tick starts the session.
        slot->tick = slot->countdown - 1;
        // Staggered by slot number: slot 1 fires after one step and slot 3 after three, so the
        // accounts do not all connect at once; endSession puts the interval back to kTickMs.
        slot->PullTimer.setInterval(slot->index * kCheckNowStepMs);
        slot->PullTimer.setEnabled(true);
    }
}

void POP3CollectorForm::StartSession(int n) {
    const std::shared_ptr<AccountSlot> slot = slotAt(n);
    platform::SocketControl* socket = sockets_.item(n);
    // Starts nothing when the form is unloaded, when the slot is unknown or already running, or
    // when its socket is not closed.
    if (!loaded_ || !slot || slot->run || !socket || socket->state() != platform::SocketControl::kClosed) return;
    const MailAccount account = Accounts::LoadAccount(*accounts_, slot->account);
    MiscFuncs::BeginBusy();
    slot->PullTimer.setEnabled(false);
    // The hook may run arbitrary code, so the form's survival, a run started meanwhile and an
    // unload are all checked after it.
    const platform::AliveGuard alive(this);
    if (hooks_.sessionStarted) hooks_.sessionStarted();
    if (!alive || slot->run || !loaded_) return;
    auto run = std::make_shared<SessionRun>(
        this, slot, protocol::Pop3SessionConfig{slot->account, account.POP3UserName, account.POP3Password,
                                               account.POP3Security == Accounts::kStartTls});
    slot->run = run;
    // The inactivity watchdog is armed before connecting, so a connect that never completes also
    // times out.
    slot->inactivity.setInterval(inactivityMs_);
    slot->inactivity.setEnabled(true);
    // A security nobody can tell the meaning of is not taken for plain text: no connection.
    if (account.POP3Security == Accounts::kUnknownSecurity) {
        std::string fault = Accounts::SecurityFault(*accounts_, slot->account);
        if (fault.empty()) fault = "POP3Security holds an unknown value";
        return perform(slot, run, run->session.tlsFailed(fault));
    }
    // Port 0 lets the system choose the local port.
    socket->setLocalPort(0);
    const bool started = socket->connect(std::string(text::TrimBlanks(account.POP3Server)),
                                         portOf(account.POP3ServerPort), platform::SocketControl::TlsFor(account.POP3Security));
    MiscFuncs::WriteLog(1, "i", "POP3 Collector Starting POP3 session " + slot->account);
    // A connect that fails at once is handed to the session as a socket error, with the socket's
    // own number and text.
    if (!started)
        perform(slot, run, run->session.socketError(socket->lastErrorNumber(), socket->lastErrorText().toStdString()));
}

void POP3CollectorForm::POP3ClientSocket_Connect(int n) {
    const std::shared_ptr<AccountSlot> slot = slotAt(n);
    if (!slot || !slot->run) return;
    // The progress counters belong to the form, not to the slot, and restart for each session that
    // connects.
    topCounter_ = retrCounter_ = 0;
    modProgress::ShowCollectProgress();
    modProgress::SetCollectProgressText("Connecting to POP3 server..");
    slot->inactivity.setEnabled(true);
    const std::shared_ptr<SessionRun> run = slot->run;
    perform(slot, run, run->session.connected());
}

void POP3CollectorForm::POP3ClientSocket_DataArrival(int n) {
    const std::shared_ptr<AccountSlot> slot = slotAt(n);
    platform::SocketControl* socket = sockets_.item(n);
    if (!socket) return;
    // Bytes are read even when no run owns the slot, so the socket's buffer is drained either way.
    const QByteArray bytes = socket->read();
    if (!slot || !slot->run) return;
    slot->inactivity.setEnabled(true);
    // Counted for the reply deadline, which grants more time the more octets a reply has brought.
    slot->replyBytes += bytes.size();
    const std::shared_ptr<SessionRun> run = slot->run;
    // The form's survival is checked after the session has handled the bytes and before any action
    // is performed.
    const platform::AliveGuard alive(this);
    const std::vector<protocol::Pop3Action> actions = run->session.received(bytesOf(bytes));
    if (!alive) return;
    perform(slot, run, actions);
}

void POP3CollectorForm::POP3ClientSocket_Close(int n) {
    const std::shared_ptr<AccountSlot> slot = slotAt(n);
    // With no run the event belongs to no session; the socket is closed so that StartSession,
    // which needs a closed socket, can use it again.
    if (!slot || !slot->run) {
        if (platform::SocketControl* socket = sockets_.item(n)) socket->close();
        return;
    }
    const std::shared_ptr<SessionRun> run = slot->run;
    perform(slot, run, run->session.closed());
}

void POP3CollectorForm::POP3ClientSocket_Error(int n, int number, const QString& description) {
    const std::shared_ptr<AccountSlot> slot = slotAt(n);
    if (!slot || !slot->run) {
        if (platform::SocketControl* socket = sockets_.item(n)) socket->close();
        return;
    }
    const std::shared_ptr<SessionRun> run = slot->run;
    // A TLS failure goes to the session as such, not as a plain socket error.
    if (number == platform::winsock::kTlsFailed)
        return perform(slot, run, run->session.tlsFailed(description.toStdString()));
    perform(slot, run, run->session.socketError(number, description.toStdString()));
}

void POP3CollectorForm::POP3ClientSocket_TlsStarted(int n) {
    const std::shared_ptr<AccountSlot> slot = slotAt(n);
    if (!slot || !slot->run) return;
    slot->inactivity.setEnabled(true);
    const std::shared_ptr<SessionRun> run = slot->run;
    perform(slot, run, run->session.tlsStarted());
}

void POP3CollectorForm::perform(const std::shared_ptr<AccountSlot>& slot, const std::shared_ptr<SessionRun>& run,
                                const std::vector<protocol::Pop3Action>& actions) {
    for (const protocol::Pop3Action& action : actions) {
        // The session may have been ended, or the form unloaded, while events ran.
        if (!loaded_ || slot->run != run) return;
        // endSession clears the run, so no later action in the list runs after End.
        if (action.kind == protocol::Pop3Action::Kind::End) return endSession(*slot);
        platform::SocketControl* socket = sockets_.item(slot->index);
        if (action.kind == protocol::Pop3Action::Kind::StartTls) {
            // A TLS start that fails becomes the session's TLS failure, and the actions it returns
            // replace the rest of this list.
            if (socket && socket->startTls()) continue;
            const std::string text = socket ? socket->lastErrorText().toStdString() : "no socket";
            return perform(slot, run, run->session.tlsFailed(text));
        }
        if (socket && socket->sendText(action.bytes)) {
            // The command leaves now, not at the next turn of the event loop.
            socket->flushOutput();
            // A long store before this command is no silence of the server's.
            slot->inactivity.setEnabled(true);
            slot->replySince = platform::MonotonicMs();
            slot->replyBytes = 0;
            // The command word alone names the reply in timeout texts: "RETR 3\r\n" gives "RETR".
            slot->replyCommand = action.bytes.substr(0, action.bytes.find_first_of(" \r"));
            // Each command rearms the deadline at the floor; replyDeadline_Timer then extends it
            // as octets arrive.
            slot->replyDeadline.setInterval(replyFloorMs_);
            slot->replyDeadline.setEnabled(true);
            continue;
        }
        const int number = socket ? socket->lastErrorNumber() : 0;
        const std::string text = socket ? socket->lastErrorText().toStdString() : "no socket";
        // A failed send is reported as a socket error, and the session's answer replaces the
        // remaining actions.
        return perform(slot, run, run->session.socketError(number, text));
    }
}

void POP3CollectorForm::endSession(AccountSlot& slot) {
    // The run is moved out first, so perform's run check stops at once and a second call here
    // returns early.
    const std::shared_ptr<SessionRun> run = std::move(slot.run);
    if (!run) return;
    if (platform::SocketControl* socket = sockets_.item(slot.index)) socket->close();
    slot.inactivity.setEnabled(false);
    slot.replyDeadline.setEnabled(false);
    const protocol::Pop3Outcome& outcome = run->session.outcome();
    // With errorFirst the server's error line is logged before the outcome; otherwise it is logged
    // last, after the progress is hidden.
    if (outcome.errorFirst && !outcome.errorLine.empty()) MiscFuncs::WriteLog(1, "#", outcome.errorLine);
    // The pull timer returns from any check-now stagger to its normal tick and counts a full
    // interval again.
    slot.PullTimer.setInterval(kTickMs);
    slot.PullTimer.setEnabled(true);
    slot.tick = 0;
    MiscFuncs::EndBusy();
    // The failure is chosen in order: a session that did not end in Quit gives its failure or "the
    // session failed"; a Quit with unstored messages names their count, so 2 gives "2 message(s)
    // could not be stored and stay on the server"; otherwise the uncollectable text, which may be
    // empty.
    slot.failure = outcome.end == protocol::Pop3End::Quit ? std::string() : outcome.failure;
    if (slot.failure.empty() && outcome.end != protocol::Pop3End::Quit) slot.failure = "the session failed";
    if (slot.failure.empty() && run->unstored > 0)
        slot.failure = std::to_string(run->unstored) + " message(s) could not be stored and stay on the server";
    if (slot.failure.empty()) slot.failure = outcome.uncollectableText;
    // Copied because the hooks below may destroy the form and the slot with it.
    const std::string account = slot.account, failure = slot.failure;
    // Whatever LogLevel asks for: the user has to act on it.
    if (!failure.empty()) MiscFuncs::WriteLog(0, "#", FailureText(account, failure));
    const platform::AliveGuard alive(this);
    if (hooks_.sessionOutcome) hooks_.sessionOutcome(account, failure);
    // When sessionOutcome has destroyed the form, nothing after it runs.
    if (!alive) return;
    if (hooks_.sessionEnded) hooks_.sessionEnded(run->newCount);
    MiscFuncs::WriteLog(1, "i", "POP3 Collector Session ended " + std::to_string(run->newCount) +
                                    " new messages for " + account);
    // A failure is shown by the main window's failure line (sessionOutcome), in full.
    modProgress::HideCollectProgress();
    if (!outcome.errorFirst && !outcome.errorLine.empty()) MiscFuncs::WriteLog(1, "#", outcome.errorLine);
}

void POP3CollectorForm::showProgress(const protocol::Pop3Progress& step) {
    using Kind = protocol::Pop3Progress::Kind;
    switch (step.kind) {
        case Kind::Text: return modProgress::SetCollectProgressText(step.text);
        case Kind::Maximum: return modProgress::SetCollectProgressMax(step.number);
        // Each counter rises once per step from the zero set at connect; the fetched text reads
        // the bar's value and maximum back, as in "Fetched msg 3 of 10".
        case Kind::HeaderCounted: return modProgress::SetCollectProgressValue(++topCounter_);
        case Kind::MessageCounted:
            modProgress::SetCollectProgressValue(++retrCounter_);
            modProgress::SetCollectProgressText("Fetched msg " + std::to_string(modProgress::GetCollectProgressValue()) +
                                                " of " + std::to_string(modProgress::GetCollectProgressMax()));
            return;
    }
}

std::string POP3CollectorForm::FailureText(std::string_view account, std::string_view why) {
    // Gives "Collecting X failed: Y" for account X and reason Y.
    return "Collecting " + std::string(account) + " failed: " + std::string(why);
}

// This and the other accessors built on slotAt answer an unknown number with an empty string,
// nullptr, 0 or Ended instead of failing.
std::string POP3CollectorForm::LastFailure(int n) const {
    const std::shared_ptr<AccountSlot> slot = slotAt(n);
    return slot ? slot->failure : std::string();
}

std::string POP3CollectorForm::AccountOf(int n) const {
    const std::shared_ptr<AccountSlot> slot = slotAt(n);
    return slot ? slot->account : std::string();
}

platform::TimerControl* POP3CollectorForm::PullTimer(int n) const {
    const std::shared_ptr<AccountSlot> slot = slotAt(n);
    return slot ? &slot->PullTimer : nullptr;
}

platform::TimerControl* POP3CollectorForm::InactivityTimer(int n) const {
    const std::shared_ptr<AccountSlot> slot = slotAt(n);
    return slot ? &slot->inactivity : nullptr;
}

platform::SocketControl* POP3CollectorForm::POP3ClientSocket(int n) const { return sockets_.item(n); }

bool POP3CollectorForm::InSession(int n) const {
    const std::shared_ptr<AccountSlot> slot = slotAt(n);
    return slot && slot->run;
}

protocol::Pop3ClientState POP3CollectorForm::SessionState(int n) const {
    const std::shared_ptr<AccountSlot> slot = slotAt(n);
    // A slot with no run reports Ended, whatever its socket is doing.
    return slot && slot->run ? slot->run->session.state() : protocol::Pop3ClientState::Ended;
}

int POP3CollectorForm::Tick(int n) const {
    const std::shared_ptr<AccountSlot> slot = slotAt(n);
    return slot ? slot->tick : 0;
}

int POP3CollectorForm::Countdown(int n) const {
    const std::shared_ptr<AccountSlot> slot = slotAt(n);
    return slot ? slot->countdown : 0;
}
