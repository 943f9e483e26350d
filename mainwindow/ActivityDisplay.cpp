/*
 * Drives the tray icon and the GetMail and SendMail status panels from the calls made as mail
 * sessions start and end. Every tray change goes through apply, which takes a TrayStep computed
 * from the current status_ by RequestTrayState or TrayTimerTick, stores its next status, sets the
 * tip and picture, and keeps trayTimer_'s interval and enabled state in line with it. failures_
 * holds at most one failure per account, the latest last, and POP3SessionEnded and
 * StatusBarGetTimer_Timer build their panel text and tip from it. statusBarGetTimer_ is armed at
 * the end of every collection and puts the display back at rest once.
 */
#include "core/util/Utf8Cut.h"
#include "mainwindow/ActivityDisplay.h"

#include "mainwindow/MainPictures.h"
#include "mainwindow/MainStatusBar.h"
#include "platform/TrayIcon.h"

namespace mainwindow {
namespace {

constexpr std::string_view kRestTip = "Glimmerpost";

std::string newMessagesText(std::int32_t n) { return std::to_string(n) + " new message(s)"; }

// The icon's tip may be read as markup: no angle brackets or entities.
std::string tipSafe(std::string text) {
    for (char& c : text)
        if (c == '<' || c == '>' || c == '&') c = ' ';
    return text;
}

// The default prefix gives "Glimmerpost - <account> failed: <why>"; POP3SessionEnded passes the
// new-mail text instead.
std::string failureTip(const std::pair<std::string, std::string>& failure, std::string_view before = "Glimmerpost - ") {
    return FailureTrayTip(failure.first, failure.second, before);
}

}  // namespace

// When the prefix, the account and " failed" together pass the limit, the prefix is dropped and
// any reason is left out. An account too long even alone is cut to the limit minus 10 bytes ("
// failed" and "...") by text::Utf8Prefix.
std::string FailureTrayTip(std::string_view account, std::string_view why, std::string_view before) {
    constexpr std::size_t limit = platform::kTrayTipLength;
    constexpr std::string_view failed = " failed", cut = "...";
    std::string tip = tipSafe(std::string(before) + std::string(account) + std::string(failed));
    if (tip.size() > limit) {
        // No room for the words before it: the account, cut if need be, and "failed".
        std::string name = tipSafe(std::string(account));
        if (name.size() + failed.size() > limit) name = std::string(text::Utf8Prefix(name, limit - failed.size() - cut.size())) + std::string(cut);
        return name + std::string(failed);
    }
    // The whole tip fits here, so a cut below only ever shortens the reason.
    if (why.empty()) return tip;
    tip += ": " + tipSafe(std::string(why));
    // The cut keeps room for the three dots, so the result is never longer than the limit.
    if (tip.size() > limit) tip = std::string(text::Utf8Prefix(tip, limit - cut.size())) + std::string(cut);
    return tip;
}

ActivityDisplay::ActivityDisplay(QWidget* form, MainStatusBar* panels, QObject* parent)
    : QObject(parent), form_(form), panels_(panels) {
    trayTimer_.setEnabled(false);
    trayTimer_.setInterval(kTrayFastMs);
    statusBarGetTimer_.setEnabled(false);
    statusBarGetTimer_.setInterval(kRestAfterCollectionMs);
    connect(&trayTimer_, &platform::TimerControl::timer, this, &ActivityDisplay::TrayTimer_Timer);
    connect(&statusBarGetTimer_, &platform::TimerControl::timer, this, &ActivityDisplay::StatusBarGetTimer_Timer);
}

// Without a waitingSenders_ callback the count is 0.
int ActivityDisplay::waiting() const { return waitingSenders_ ? waitingSenders_() : 0; }

// State text that does not parse changes only the stored tip; the state, picture and timer stay as
// they are.
void ActivityDisplay::SetTrayState(std::string_view state, std::string_view tip) {
    const std::optional<TrayState> parsed = TrayStateFromText(state);
    if (parsed) return SetTrayState(*parsed, tip);
    tip_ = std::string(tip);
}

void ActivityDisplay::SetTrayState(TrayState state, std::string_view tip) {
    tip_ = std::string(tip);
    apply(RequestTrayState(status_, state));
}

void ActivityDisplay::apply(const TrayStep& step) {
    const TrayStatus before = status_;
    status_ = step.next;
    // A step that asks for it replaces the caller's tip with the waiting count.
    if (step.waitingTip) tip_ = "There are " + std::to_string(waiting()) + " users waiting approval";
    if (step.picture) showPicture(*step.picture);
    if (trayTimer_.interval() != status_.intervalMs) trayTimer_.setInterval(status_.intervalMs);
    // A new animation starts its count afresh, also when the timer was running already.
    const bool started = status_.timerOn && (status_.state != before.state || !before.timerOn);
    if (started || trayTimer_.enabled() != status_.timerOn) trayTimer_.setEnabled(status_.timerOn);
}

void ActivityDisplay::showPicture(const std::string& key) {
    shownPicture_ = key;
    // The icon takes the tip only together with a picture, so a step without a picture leaves the
    // old tip showing.
    MiscFuncs::ModifyTrayIcon(form_, tip_, QIcon(TrayPicture(key)));
}

void ActivityDisplay::TrayTimer_Timer() {
    // Each tick advances the animation of the current state, using that state's frame count and
    // the current waiting count.
    apply(TrayTimerTick(status_, TrayFrameCount(status_.state), waiting()));
}

void ActivityDisplay::POP3SessionStarted() {
    if (panels_) panels_->setPanel("GetMail", "GetMail", "Checking for new mail");
    SetTrayState(TrayState::Collecting, "Glimmerpost - Checking for new mail");
}

void ActivityDisplay::POP3AccountResult(std::string_view account, std::string_view failure) {
    // The old list is kept only to tell whether anything changed. A repeated identical failure
    // emits nothing, and an empty failure clears the account's entry.
    const auto before = failures_;
    std::erase_if(failures_, [&](const auto& f) { return f.first == account; });
    if (!failure.empty()) failures_.emplace_back(std::string(account), std::string(failure));
    if (failures_ != before) emit failuresChanged();
}

std::string ActivityDisplay::failureDetails() const {
    std::string text;
    for (const auto& [account, why] : failures_) {
        if (!text.empty()) text += "\n";
        text += "Collecting " + account + " failed: " + why;
    }
    return text;
}

std::string ActivityDisplay::failureText() const {
    if (failures_.empty()) return {};
    // With failures for A and then B this gives "Collecting B failed: <why> (and 1 more
    // account(s))".
    std::string text = "Collecting " + failures_.back().first + " failed: " + failures_.back().second;
    if (failures_.size() > 1) text += " (and " + std::to_string(failures_.size() - 1) + " more account(s))";
    return text;
}

void ActivityDisplay::POP3SessionEnded(std::int32_t newMessages) {
    const std::string failure = failureText();
    // Failures are shown only when nothing new arrived; new mail takes the first place in the tip.
    if (newMessages < 1 && !failure.empty()) {
        if (panels_) panels_->setPanel("GetMail", "", failure);
        SetTrayState(TrayState::Rest, failureTip(failures_.back()));
    } else if (newMessages < 1) {
        if (panels_) panels_->setPanel("GetMail", "", "No new messages");
        SetTrayState(TrayState::Rest, kRestTip);
    } else {
        if (panels_) panels_->setPanel("GetMail", "NewMessages", newMessagesText(newMessages));
        std::string tip = "Glimmerpost - " + newMessagesText(newMessages);
        // With 3 new messages the tip becomes "Glimmerpost - 3 new message(s); <account> failed:
        // <why>", cut to the tray's limit.
        if (!failure.empty()) tip = failureTip(failures_.back(), tip + "; ");
        // The collection's animation stops at once; the new-mail one replaces it.
        SetTrayState(TrayState::RestAtOnce, tip);
        SetTrayState(TrayState::NewMail, tip);
    }
    // This runs after every collection, with or without mail, and returns the display to rest
    // after kRestAfterCollectionMs.
    statusBarGetTimer_.setEnabled(true);
}

void ActivityDisplay::SMTPSessionStarted() {
    if (panels_) panels_->setPanel("SendMail", "SendMail", "Sending mail");
    SetTrayState(TrayState::Sending, "Glimmerpost - Sending mail");
}

void ActivityDisplay::SMTPSessionEnded() {
    if (panels_) panels_->setPanel("SendMail", "", "");
    SetTrayState(TrayState::Rest, kRestTip);
}

void ActivityDisplay::StatusBarGetTimer_Timer() {
    // It fires once per collection.
    statusBarGetTimer_.setEnabled(false);
    // A failure stays in view until the account's next session succeeds.
    const std::string failure = failureText();
    SetTrayState(TrayState::Rest, failure.empty() ? std::string(kRestTip) : failureTip(failures_.back()));
    if (panels_) panels_->setPanel("GetMail", "", failure);
}

void ActivityDisplay::reset() {
    stop();
    // The timers are stopped first, so the default status and rest tip are not overwritten by a
    // pending tick.
    status_ = TrayStatus{};
    tip_ = std::string(kRestTip);
}

void ActivityDisplay::stop() {
    trayTimer_.setEnabled(false);
    statusBarGetTimer_.setEnabled(false);
    // Marking the timer off makes the next apply treat any animation as newly started and enable
    // the timer again.
    status_.timerOn = false;
}

}  // namespace mainwindow
