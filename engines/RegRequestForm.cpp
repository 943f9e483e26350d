/*
 * Builds the registration-request window, fills it from the current request, and sets up a request
 * for an already listed sender on demand. The constructor lays out the widgets, starts PollTimer,
 * keeps ShowTimer off, and wires both timers and both buttons to their handlers. Authrize derives
 * a Request from the sender list and accountHolding, shows it, and stops both timers so no poll or
 * time-out replaces it. closeEvent never really closes the window: it sends the request to timeOut
 * or finish.
 */
#include "engines/RegRequestForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "core/model/Address.h"
#include "core/model/CMessages.h"
#include "core/model/CSenders.h"
#include "core/util/Log.h"
#include "core/program/MailAccount.h"
#include "core/model/MessageKey.h"
#include "core/util/MiscUtils.h"
#include "protocol/RegReplyFile.h"
#include "platform/Text8.h"
#include "platform/WindowHelpers.h"

namespace {

// Width of the value labels and the warning, and also the width showRequest asks their heights
// for; both uses must stay the same.
constexpr int kTextWidth = 320;

// A label for text from strangers: never read as markup or links.
QLabel* plainLabel(QWidget* parent, const char* objectName, const QString& text = {}) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setOpenExternalLinks(false);
    return label;
}

// Cuts to kMaxShownLength bytes first, then converts from Text8, so no label ever holds more than
// that many source bytes however long the reply's text is.
QString shown(std::string_view text) {
    return platform::FromText8(protocol::RegReplyFile::CutText(text, RegRequestForm::kMaxShownLength));
}

}  // namespace

std::vector<std::string> RegRequestForm::accountNames() {
    return Accounts::AccountNames(Accounts::ProgramAccounts());
}

RegRequestForm::RegRequestForm(CSenders& senders, const CMessages* store, Hooks hooks, QWidget* parent)
    : QWidget(parent, Qt::Window), senders_(senders), store_(store), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("RegRequestForm"));
    buildWindow();
    // Polling runs from construction; ShowTimer stays off until ProcessRequest shows a polled
    // request.
    PollTimer_.setInterval(kPollIntervalMs);
    PollTimer_.setEnabled(true);
    ShowTimer_.setInterval(kShowIntervalMs);
    ShowTimer_.setEnabled(false);
    connect(&PollTimer_, &platform::TimerControl::timer, this, &RegRequestForm::PollTimer_Timer);
    connect(&ShowTimer_, &platform::TimerControl::timer, this, &RegRequestForm::ShowTimer_Timer);
    connect(bApprove, &QPushButton::clicked, this, &RegRequestForm::bApprove_Click);
    connect(bReject, &QPushButton::clicked, this, &RegRequestForm::bReject_Click);
}

RegRequestForm::~RegRequestForm() = default;

void RegRequestForm::buildWindow() {
    setWindowTitle(QStringLiteral("Registration request"));
    // The window appears without taking keyboard focus from whatever the user is typing in.
    setAttribute(Qt::WA_ShowWithoutActivating);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    lNewRegRequest = plainLabel(this, "lNewRegRequest", QStringLiteral("New registration request arrived!"));

    Frame1 = new QGroupBox(QStringLiteral("Sender information"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    lSenderName = plainLabel(Frame1, "lSenderName", QStringLiteral("Sender name:"));
    Label4 = plainLabel(Frame1, "Label4", QStringLiteral("Sender e-mail:"));
    lSenderReason = plainLabel(Frame1, "lSenderReason", QStringLiteral("Reason:"));
    lSendersName = plainLabel(Frame1, "lSendersName");
    lSendersEmail = plainLabel(Frame1, "lSendersEmail");
    lReason = plainLabel(Frame1, "lReason");
    lNotVerified = plainLabel(this, "lNotVerified", QString::fromLatin1(kNotVerifiedText));
    lNotVerified->setWordWrap(true);
    lNotVerified->setFixedWidth(kTextWidth);
    lNotVerified->setVisible(false);
    for (QLabel* value : {lSendersName, lSendersEmail, lReason}) {
        value->setWordWrap(true);
        value->setFixedWidth(kTextWidth);
    }
    auto* grid = new QGridLayout(Frame1);
    grid->addWidget(lSenderName, 0, 0, Qt::AlignTop);
    grid->addWidget(lSendersName, 0, 1);
    grid->addWidget(Label4, 1, 0, Qt::AlignTop);
    grid->addWidget(lSendersEmail, 1, 1);
    grid->addWidget(lSenderReason, 2, 0, Qt::AlignTop);
    grid->addWidget(lReason, 2, 1);

    cbAlwaysApprove =
        new QCheckBox(QStringLiteral("Automatically approve senders who have passed registration process"), this);
    cbAlwaysApprove->setObjectName(QStringLiteral("cbAlwaysApprove"));
    bApprove = new QPushButton(QStringLiteral("Approve"), this);
    bApprove->setObjectName(QStringLiteral("bApprove"));
    bReject = new QPushButton(QStringLiteral("Reject"), this);
    bReject->setObjectName(QStringLiteral("bReject"));

    auto* head = new QHBoxLayout;
    head->addWidget(Image1);
    head->addWidget(lNewRegRequest, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bApprove);
    buttons->addWidget(bReject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(Frame1);
    layout->addWidget(lNotVerified);
    layout->addWidget(cbAlwaysApprove);
    layout->addLayout(buttons);
    // The window's size follows the layout's size hint, which is why showRequest sets explicit
    // minimum heights.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The request's texts into the window.
void RegRequestForm::showRequest() {
    lSendersName->setText(shown(request_.name));
    lSendersEmail->setText(shown(request_.emailText));
    lReason->setText(shown(request_.reason));
    lNotVerified->setVisible(!request_.verified);
    // The window's size is fixed from its layout's size hint, which does not ask a
    // word-wrapped label for the height its lines take at its width: each label
    // holds that height itself, or a window with the warning shown squeezes the
    // sender's lines until they are cut off.
    for (QLabel* wrapped : {lSendersName, lSendersEmail, lReason, lNotVerified})
        wrapped->setMinimumHeight(wrapped->heightForWidth(kTextWidth));
    // Recomputes the layout now, so the fixed size takes in the new minimum heights before the
    // window is raised.
    layout()->activate();
}

void RegRequestForm::Authrize(std::string_view address) {
    // A request already on show is never overwritten, whether it came from a poll or an earlier
    // call.
    if (isVisible()) return;
    Request r;
    std::string displayName;
    // Only the bare address is kept; the parsed display name is discarded in favour of the name
    // the sender list holds.
    r.address = MiscFuncs::ParseAddress(address, displayName);
    r.name = senders_.NameOf(address);
    r.emailText = MiscFuncs::IsBlank(r.name) ? std::string(address) : r.name + " " + std::string(address);
    r.reason = senders_.ReasonOf(address);
    r.account = accountHolding(r.address);
    request_ = std::move(r);
    showRequest();
    // With both timers off, only an answer or a close puts this request away and turns polling
    // back on.
    PollTimer_.setEnabled(false);
    ShowTimer_.setEnabled(false);
    MiscFuncs::WriteLog(3, "i", "Approving sender: " + request_.address);
    SetWindowToFrontForeground();
}

void RegRequestForm::SetWindowToFrontForeground() {
    // Clears only the minimized, maximized and full-screen bits, keeping the rest of the window
    // state.
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    MiscFuncs::SetFormTopmost(this, false);
    raise();
}

// The account whose mail store holds the sender's messages, held ones first; the
// first account when none does.
std::string RegRequestForm::accountHolding(std::string_view address) const {
    const std::vector<std::string> accounts = accountNames();
    if (store_) {
        // Keys of held mail are tried first; any key of the sender counts only when none is held.
        std::vector<std::string> keys = store_->SenderKeys(address, {}, MessageKeys::kWaitingAuth);
        if (keys.empty()) keys = store_->SenderKeys(address);
        for (const std::string& key : keys) {
            MessageKeys::KeyParts parts;
            // Keys that do not split into parts are skipped rather than ending the search.
            if (!MessageKeys::SplitKey(key, parts)) continue;
            const auto found = std::find_if(accounts.begin(), accounts.end(), [&](const std::string& a) {
                // Names are compared trimmed and case-insensitively, but the name is returned as
                // listed; queueConfirmation trims it before use.
                return text::EqualsIgnoreCase(text::TrimBlanks(a), parts.account);
            });
            if (found != accounts.end()) return *found;
        }
    }
    // With no accounts the result is empty, and queueConfirmation then logs and sends nothing.
    return accounts.empty() ? std::string() : accounts.front();
}

void RegRequestForm::closeEvent(QCloseEvent* event) {
    // The window lives for the whole run: closing it only puts the request away.
    event->ignore();
    // While an answer is being applied, a close is ignored outright so it cannot interleave a
    // second answer.
    if (answering_) return;
    // A running ShowTimer marks a polled request, so closing counts as a time-out; a request from
    // Authrize is only put away, and the sender's status is left unchanged.
    if (ShowTimer_.enabled()) {
        timeOut();
        return;
    }
    finish();
}
