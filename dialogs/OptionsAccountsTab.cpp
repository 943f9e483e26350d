/*
 * Edits a working copy of the mail accounts. Fill takes the records and lists their addresses;
 * Select commits the pending address and loads the chosen record into the page. Field edits write
 * straight into the current record, found through record(), and emit edited; changes to the
 * server, port, password, security or SMTP authentication also mark the account untested. filling_
 * is raised while code sets widgets, so the handlers that check it ignore those changes. Deleting
 * writes the accounts file at once, and testing runs AccountTest while the page is swapped for a
 * wait notice.
 */
#include "dialogs/OptionsAccountsTab.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/program/Confirmations.h"
#include "core/model/Address.h"
#include "core/formats/CIniFile.h"
#include "core/util/Environment.h"
#include "core/util/MiscUtils.h"
#include "core/util/Prompt.h"
#include "dialogs/AccountTest.h"
#include "dialogs/AuthSettingsDialog.h"
#include "dialogs/WizardPages.h"
#include "platform/Text8.h"

namespace dialogs {
namespace {

QLineEdit* lineEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

// Makes a named button whose tip shows both in the status bar and as a tooltip.
QPushButton* button(QWidget* parent, const char* name, const char* caption, const char* tip) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(name);
    b->setStatusTip(QString::fromUtf8(tip));
    b->setToolTip(QString::fromUtf8(tip));
    return b;
}

}  // namespace

OptionsAccountsTab::OptionsAccountsTab(CIniFile& accounts, QWidget* parent) : QWidget(parent), accounts_(accounts) {
    setObjectName("OptionsFrame2");
    lbPOP3Accounts = new QListWidget(this);
    lbPOP3Accounts->setObjectName("lbPOP3Accounts");
    lbPOP3Accounts->setStatusTip("List of e-mail account that are currently protected from spam by Glimmerpost");
    lbPOP3Accounts->setMaximumWidth(220);
    bAddAccount = button(this, "bAddAccount", "Add", "Press this button to add another account");
    bDeleteAccount = button(this, "bDeleteAccount", "Delete", "Press this button to delete account");
    bTestAccount = button(this, "bTestAccount", "Test",
                          "Press this button to test account.  Each account must be tested in order for Glimmerpost "
                          "to function properly");
    bRunSetupWizard = button(this, "bRunSetupWizard", "Run setup wizard", "Run setup wizard");
    lTested = new QLabel("TESTED! OK!", this);
    lTested->setObjectName("lTested");
    lTested->setStyleSheet("color: #1a7f1a; font-weight: bold;");
    lNotTested = new QLabel("NOT TESTED!", this);
    lNotTested->setObjectName("lNotTested");
    lNotTested->setStyleSheet("color: #c01010; font-weight: bold;");
    // Its width is fixed at the full text's size, so the row does not shift when blink empties the
    // label.
    lNotTested->setMinimumWidth(lNotTested->sizeHint().width());

    // Shown instead of the page while a test runs; setBusy switches the stack between the two.
    TestingFrame = new QLabel("Account testing in progress! Please wait...", this);
    TestingFrame->setObjectName("TestingFrame");
    static_cast<QLabel*>(TestingFrame)->setAlignment(Qt::AlignCenter);
    stack_ = new QStackedWidget(this);
    stack_->addWidget(buildPage());
    stack_->addWidget(TestingFrame);

    auto* left = new QVBoxLayout;
    left->addWidget(lbPOP3Accounts, 1);
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(bAddAccount);
    listButtons->addWidget(bDeleteAccount);
    left->addLayout(listButtons);
    left->addWidget(bRunSetupWizard);
    auto* state = new QHBoxLayout;
    state->addWidget(lTested);
    state->addWidget(lNotTested);
    state->addStretch();
    state->addWidget(bTestAccount);
    auto* right = new QVBoxLayout;
    right->addWidget(stack_, 1);
    right->addLayout(state);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(right, 1);

    // Runs for the tab's whole life; blink does nothing while the current account is tested or
    // none is selected.
    BlinkTimer = new QTimer(this);
    BlinkTimer->setInterval(400);
    connect(BlinkTimer, &QTimer::timeout, this, &OptionsAccountsTab::blink);
    BlinkTimer->start();

    // Row changes made during filling, or a reselection of the current row, are ignored; a row of
    // -1 comes when the list is cleared.
    connect(lbPOP3Accounts, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!filling_ && row >= 0 && row != current_) Select(row);
    });
    connect(bAddAccount, &QPushButton::clicked, this, &OptionsAccountsTab::addAccount);
    connect(bDeleteAccount, &QPushButton::clicked, this, &OptionsAccountsTab::deleteAccount);
    connect(bTestAccount, &QPushButton::clicked, this, &OptionsAccountsTab::testAccount);
    connect(bRunSetupWizard, &QPushButton::clicked, this, &OptionsAccountsTab::setupWizardClicked);
    connectFields();
}

OptionsAccountsTab::~OptionsAccountsTab() = default;

// Builds the settings page of one account; it is the stack's first widget, which setBusy returns
// to.
QWidget* OptionsAccountsTab::buildPage() {
    auto* page = new QWidget(this);
    cbAccountEnabled = new QCheckBox("Automaticaly check for new messages", page);
    cbAccountEnabled->setObjectName("cbAccountEnabled");
    lCheckInterval = new QLabel("every", page);
    lCheckInterval->setObjectName("lCheckInterval");
    tPOP3CheckInterval = new QSpinBox(page);
    tPOP3CheckInterval->setObjectName("tPOP3CheckInterval");
    // A record's interval outside 1 to 300 is shown clamped by the spin box, but it stays in the
    // record until the user changes the value.
    tPOP3CheckInterval->setRange(1, 300);
    lMinutes = new QLabel("minutes", page);
    lMinutes->setObjectName("lMinutes");
    tEMailAddress = lineEdit(page, "tEMailAddress");
    tDisplayName = lineEdit(page, "tDisplayName");
    tPOP3Server = lineEdit(page, "tPOP3Server");
    tPOP3ServerPort = lineEdit(page, "tPOP3ServerPort");
    tPOP3UserName = lineEdit(page, "tPOP3UserName");
    tPOP3Password = lineEdit(page, "tPOP3Password");
    tPOP3Password->setEchoMode(QLineEdit::Password);
    cbPOP3UseSPA = new QCheckBox("Use Secure Password Authentication", page);
    cbPOP3UseSPA->setObjectName("cbPOP3UseSPA");
    tSMTPServer = lineEdit(page, "tSMTPServer");
    tSMTPServerPort = lineEdit(page, "tSMTPServerPort");
    for (QLineEdit* port : {tPOP3ServerPort, tSMTPServerPort}) port->setMaximumWidth(70);
    cbPOP3Security = SecurityBox("cbPOP3Security", page);
    cbSMTPSecurity = SecurityBox("cbSMTPSecurity", page);
    // The server names stay readable beside the port and the security choice.
    for (QLineEdit* server : {tPOP3Server, tSMTPServer}) server->setMinimumWidth(130);
    for (QLineEdit* port : {tPOP3ServerPort, tSMTPServerPort}) port->setFixedWidth(56);
    cbSMTPServerRequiresAuthentication = new QCheckBox("SMTP Server requires authentication", page);
    cbSMTPServerRequiresAuthentication->setObjectName("cbSMTPServerRequiresAuthentication");
    bSMTPAuthConfig = button(page, "bSMTPAuthConfig", "Settings...", "Configure SMTP server authentication");
    cbLeaveMessageOnServer = new QCheckBox("Leave messages on server for", page);
    cbLeaveMessageOnServer->setObjectName("cbLeaveMessageOnServer");
    tLeaveForDays = new QSpinBox(page);
    tLeaveForDays->setObjectName("tLeaveForDays");
    // 0 days means mail is not left on the server; the checkbox shows on for any stored value of 1
    // or more.
    tLeaveForDays->setRange(0, 30);

    auto* account = new QGroupBox("Account", page);
    auto* a = new QFormLayout(account);
    a->addRow("E-mail address", tEMailAddress);
    a->addRow("Your name", tDisplayName);
    auto* check = new QHBoxLayout;
    check->addWidget(cbAccountEnabled);
    check->addWidget(lCheckInterval);
    check->addWidget(tPOP3CheckInterval);
    check->addWidget(lMinutes);
    check->addStretch();
    a->addRow(check);
    auto* pop3 = new QGroupBox("Incoming mail (POP3)", page);
    auto* p = new QFormLayout(pop3);
    auto* server = new QHBoxLayout;
    server->addWidget(tPOP3Server, 1);
    server->addWidget(new QLabel("Port", page));
    server->addWidget(tPOP3ServerPort);
    server->addWidget(new QLabel("Security", page));
    server->addWidget(cbPOP3Security);
    p->addRow("POP3 server", server);
    p->addRow("User name", tPOP3UserName);
    p->addRow("Password", tPOP3Password);
    p->addRow(cbPOP3UseSPA);
    auto* leave = new QHBoxLayout;
    leave->addWidget(cbLeaveMessageOnServer);
    leave->addWidget(tLeaveForDays);
    leave->addWidget(new QLabel("days", page));
    leave->addStretch();
    p->addRow(leave);
    auto* smtp = new QGroupBox("Outgoing mail (SMTP)", page);
    auto* s = new QFormLayout(smtp);
    auto* smtpServer = new QHBoxLayout;
    smtpServer->addWidget(tSMTPServer, 1);
    smtpServer->addWidget(new QLabel("Port", page));
    smtpServer->addWidget(tSMTPServerPort);
    smtpServer->addWidget(new QLabel("Security", page));
    smtpServer->addWidget(cbSMTPSecurity);
    s->addRow("SMTP server", smtpServer);
    auto* auth = new QHBoxLayout;
    auth->addWidget(cbSMTPServerRequiresAuthentication);
    auth->addWidget(bSMTPAuthConfig);
    auth->addStretch();
    s->addRow(auth);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(account);
    layout->addWidget(pop3);
    layout->addWidget(smtp);
    layout->addStretch();
    return page;
}

void OptionsAccountsTab::connectFields() {
    // Fields whose change makes the account untested, and where each goes.
    const std::pair<QLineEdit*, std::string MailAccount::*> tested[] = {
        {tPOP3Server, &MailAccount::POP3Server},       {tPOP3ServerPort, &MailAccount::POP3ServerPort},
        {tPOP3UserName, &MailAccount::POP3UserName},   {tPOP3Password, &MailAccount::POP3Password},
        {tSMTPServer, &MailAccount::SMTPServer},       {tSMTPServerPort, &MailAccount::SMTPServerPort}};
    // Each edit converts the text to Text8, passing the stored value along, then marks the account
    // untested. textEdited fires only for the user's typing, so these handlers need no filling_
    // guard.
    for (const auto& [edit, field] : tested) {
        connect(edit, &QLineEdit::textEdited, this, [this, edit = edit, field = field](const QString& text) {
            if (MailAccount* r = record()) r->*field = platform::ToText8(text, r->*field);
            MarkNotTested();
            emit edited();
        });
    }
    // Shared wiring of the POP3 and SMTP security boxes. The chosen index becomes the security
    // value. The port is then replaced by what PortForSecurity proposes from the current port, the
    // new security and the plain and TLS defaults.
    const auto security = [this](QComboBox* box, QLineEdit* port, std::string MailAccount::*portField,
                                 std::int16_t MailAccount::*field, int plain, int tls) {
        // currentIndexChanged also fires for programmatic changes, so the filling_ guard is needed
        // here. An index of -1 arrives when the box is cleared.
        connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this,
                [this, port, portField, field, plain, tls](int index) {
                    MailAccount* r = record();
                    if (filling_ || index < 0 || !r) return;
                    r->*field = static_cast<std::int16_t>(index);
                    const std::string proposed = Accounts::PortForSecurity(r->*portField, r->*field, plain, tls);
                    if (proposed != r->*portField) {
                        r->*portField = proposed;
                        // setText does not emit textEdited, so the port handler does not run
                        // again; the record already holds the proposed port.
                        port->setText(platform::FromText8(proposed));
                    }
                    MarkNotTested();
                    emit edited();
                });
    };
    security(cbPOP3Security, tPOP3ServerPort, &MailAccount::POP3ServerPort, &MailAccount::POP3Security,
             Accounts::kPop3Port, Accounts::kPop3TlsPort);
    security(cbSMTPSecurity, tSMTPServerPort, &MailAccount::SMTPServerPort, &MailAccount::SMTPSecurity,
             Accounts::kSmtpPort, Accounts::kSmtpTlsPort);
    connect(tDisplayName, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (MailAccount* r = record()) r->DisplayName = platform::ToText8(text, r->DisplayName);
        emit edited();
    });
    // The address is not stored on each key. CommitAddress checks and stores it when editing
    // finishes or another account is chosen.
    connect(tEMailAddress, &QLineEdit::textEdited, this, &OptionsAccountsTab::edited);
    connect(tEMailAddress, &QLineEdit::editingFinished, this, [this] { CommitAddress(); });
    connect(tPOP3CheckInterval, &QSpinBox::valueChanged, this, [this](int minutes) {
        if (filling_) return;
        if (MailAccount* r = record()) r->POP3CollectorInterval = static_cast<std::int16_t>(minutes);
        emit edited();
    });
    connect(tLeaveForDays, &QSpinBox::valueChanged, this, [this](int days) {
        // While leaving mail on the server is off, day changes are not stored, so the record keeps
        // 0.
        if (filling_ || !cbLeaveMessageOnServer->isChecked()) return;
        if (MailAccount* r = record()) r->LeaveMessagesOnServer = static_cast<std::int16_t>(days);
        emit edited();
    });
    // clicked fires only for the user's clicks, not for fillPage's setChecked calls, so these
    // handlers need no filling_ guard.
    connect(cbAccountEnabled, &QCheckBox::clicked, this, [this](bool on) {
        if (MailAccount* r = record()) r->AccountEnabled = on ? 1 : 0;
        enableDependents();
        emit edited();
    });
    connect(cbPOP3UseSPA, &QCheckBox::clicked, this, [this](bool on) {
        if (MailAccount* r = record()) r->POP3UseSPA = on ? 1 : 0;
        emit edited();
    });
    // Switching SMTP authentication also marks the account untested and enables or disables the
    // Settings button.
    connect(cbSMTPServerRequiresAuthentication, &QCheckBox::clicked, this, [this](bool on) {
        if (MailAccount* r = record()) r->SMTPRequiresAuth = on ? 1 : 0;
        enableDependents();
        MarkNotTested();
        emit edited();
    });
    connect(cbLeaveMessageOnServer, &QCheckBox::clicked, this, [this] {
        leaveOnServerClicked();
        emit edited();
    });
    connect(bSMTPAuthConfig, &QPushButton::clicked, this, &OptionsAccountsTab::editAuthentication);
}

// Returns null when no account is selected (current_ is -1 after Fill or during a deletion) or
// when the index is past the end.
MailAccount* OptionsAccountsTab::record() {
    if (current_ < 0 || current_ >= static_cast<int>(records_.size())) return nullptr;
    return &records_[current_];
}

std::string OptionsAccountsTab::caption() const { return window()->windowTitle().toStdString(); }

// The list is refilled under filling_, so its row signals are ignored. current_ is -1 before
// Select(0), so Select's CommitAddress finds no record and commits nothing from the old page.
void OptionsAccountsTab::Fill(std::vector<MailAccount> records) {
    records_ = std::move(records);
    filling_ = true;
    lbPOP3Accounts->clear();
    for (const MailAccount& a : records_) lbPOP3Accounts->addItem(platform::FromText8(a.EMailAddress));
    filling_ = false;
    current_ = -1;
    bDeleteAccount->setEnabled(records_.size() > 1);
    if (!records_.empty()) Select(0);
}

void OptionsAccountsTab::Select(int index) {
    if (index < 0 || index >= static_cast<int>(records_.size())) return;
    // Leaving a record first commits its typed address. The message box for an invalid address
    // runs events, so the tab may be destroyed meanwhile, which the QPointer detects. A refused
    // address does not stop the switch; the old record keeps its previous address.
    if (index != current_) {
        const QPointer<OptionsAccountsTab> alive(this);
        CommitAddress();  // a refused address is told in a message box
        if (!alive) return;
    }
    current_ = index;
    filling_ = true;
    // setCurrentRow emits currentRowChanged; filling_ keeps the list's handler from calling Select
    // again.
    lbPOP3Accounts->setCurrentRow(index);
    filling_ = false;
    fillPage();
}

// Loads every widget from the current record under filling_. Then it sets the dependent enabling
// and the tested marks, which read the widgets just set.
void OptionsAccountsTab::fillPage() {
    const MailAccount* r = record();
    if (!r) return;
    filling_ = true;
    cbAccountEnabled->setChecked(r->AccountEnabled != 0);
    tEMailAddress->setText(platform::FromText8(r->EMailAddress));
    tPOP3CheckInterval->setValue(r->POP3CollectorInterval);
    tPOP3Server->setText(platform::FromText8(r->POP3Server));
    tDisplayName->setText(platform::FromText8(r->DisplayName));
    tPOP3UserName->setText(platform::FromText8(r->POP3UserName));
    tPOP3Password->setText(platform::FromText8(r->POP3Password));
    tPOP3ServerPort->setText(platform::FromText8(r->POP3ServerPort));
    cbPOP3Security->setCurrentIndex(r->POP3Security);
    cbSMTPSecurity->setCurrentIndex(r->SMTPSecurity);
    cbPOP3UseSPA->setChecked(r->POP3UseSPA != 0);
    tSMTPServer->setText(platform::FromText8(r->SMTPServer));
    tSMTPServerPort->setText(platform::FromText8(r->SMTPServerPort));
    cbSMTPServerRequiresAuthentication->setChecked(r->SMTPRequiresAuth != 0);
    cbLeaveMessageOnServer->setChecked(r->LeaveMessagesOnServer >= 1);
    tLeaveForDays->setValue(r->LeaveMessagesOnServer);
    filling_ = false;
    enableDependents();
    // Only a stored value of exactly 1 counts as tested.
    showTested(r->AccountTested == 1);
}

void OptionsAccountsTab::enableDependents() {
    const bool enabled = cbAccountEnabled->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(tPOP3CheckInterval), static_cast<QWidget*>(lMinutes),
                       static_cast<QWidget*>(lCheckInterval)})
        w->setEnabled(enabled);
    bSMTPAuthConfig->setEnabled(cbSMTPServerRequiresAuthentication->isChecked());
    tLeaveForDays->setEnabled(cbLeaveMessageOnServer->isChecked());
}

// Checking the box while 0 is stored proposes 2 days; unchecking stores 0. The spin box is set
// under filling_, so its handler does not write the value back.
void OptionsAccountsTab::leaveOnServerClicked() {
    MailAccount* r = record();
    if (!r) return;
    if (cbLeaveMessageOnServer->isChecked()) {
        if (r->LeaveMessagesOnServer == 0) r->LeaveMessagesOnServer = 2;
    } else {
        r->LeaveMessagesOnServer = 0;
    }
    filling_ = true;
    tLeaveForDays->setValue(r->LeaveMessagesOnServer);
    filling_ = false;
    enableDependents();
}

void OptionsAccountsTab::showTested(bool tested) {
    lTested->setVisible(tested);
    lNotTested->setVisible(!tested);
    // The text is reset, so a label blanked by blink shows again.
    lNotTested->setText("NOT TESTED!");
}

void OptionsAccountsTab::MarkNotTested() {
    if (MailAccount* r = record()) r->AccountTested = 0;
    showTested(false);
}

// Toggles the untested label between its text and empty on each 400 ms tick, which makes it blink.
void OptionsAccountsTab::blink() {
    const MailAccount* r = record();
    if (!r || r->AccountTested == 1) return;
    lNotTested->setText(lNotTested->text().isEmpty() ? "NOT TESTED!" : "");
}

// Returns true when there is no record, when the trimmed text equals the stored address, or when
// it is a valid address, which then goes into the record and its list row. An invalid address is
// put back to the stored one and a message is shown. The false return lets testAccount stop.
bool OptionsAccountsTab::CommitAddress() {
    MailAccount* r = record();
    if (!r) return true;
    const std::string typed(text::TrimBlanks(platform::ToText8(tEMailAddress->text(), r->EMailAddress)));
    if (typed == r->EMailAddress) return true;
    if (MiscFuncs::IsValidEmail(typed)) {
        r->EMailAddress = typed;
        if (QListWidgetItem* item = lbPOP3Accounts->item(current_)) item->setText(platform::FromText8(typed));
        return true;
    }
    tEMailAddress->setText(platform::FromText8(r->EMailAddress));
    Prompt::Ask("Entered e-mail address is not valid", caption(), Prompt::Buttons::OK, Prompt::Kind::Exclamation);
    return false;
}

void OptionsAccountsTab::MarkSaved() {
    // Sets each account's LoadedSection to its address; deleteAccount passes LoadedSection to
    // DeleteAccount as the section.
    for (MailAccount& a : records_) a.LoadedSection = a.EMailAddress;
}

// The pending address is committed first; a refusal only shows a message. NewAccount receives the
// count before the push, e.g. 2 when two accounts exist.
void OptionsAccountsTab::addAccount() {
    const QPointer<OptionsAccountsTab> alive(this);
    CommitAddress();  // a refused address is told in a message box
    if (!alive) return;
    records_.push_back(Accounts::NewAccount(static_cast<int>(records_.size())));
    filling_ = true;
    lbPOP3Accounts->addItem(platform::FromText8(records_.back().EMailAddress));
    filling_ = false;
    bDeleteAccount->setEnabled(records_.size() > 1);
    Select(static_cast<int>(records_.size()) - 1);
    emit edited();
}

void OptionsAccountsTab::deleteAccount() {
    // At least one account must remain, so deleting the last one is refused with a message.
    if (records_.size() <= 1) {
        Prompt::Ask("You can not delete the only account configured in Glimmerpost!", caption(), Prompt::Buttons::OK,
                    Prompt::Kind::Exclamation);
        return;
    }
    if (!record()) return;
    // The section is remembered before the confirmation because the box runs events. Afterwards
    // the tab may be gone or another account selected, so the delete goes ahead only if the same
    // record is still current.
    const std::string section = record()->LoadedSection;
    const QPointer<OptionsAccountsTab> alive(this);
    const Prompt::Answer answer = Confirmations::AskToConfirm("Are you sure you want to delete account?",
                                                              "Account deletion", Prompt::Kind::Critical, 2);
    if (!alive || answer != Prompt::Answer::Yes || !record() || record()->LoadedSection != section) return;
    Accounts::MailClientRestore restored = Accounts::MailClientRestore::NothingToRestore;
    std::string why;
    // DeleteAccount writes the accounts file; when it fails, nothing in the list changes.
    if (!Accounts::DeleteAccount(accounts_, section, &restored, &why)) {
        Prompt::Ask("The account could not be deleted: its settings could not be written.", caption(),
                    Prompt::Buttons::OK, Prompt::Kind::Critical);
        return;
    }
    if (restored == Accounts::MailClientRestore::ImportFailed) {
        // The account is gone; the mail program's saved settings were there but were
        // not put back (refused or failed), and stay for a later try.
        Prompt::Ask("The settings of your e-mail application could not be given back for this account:\r\n" + why +
                        "\r\nThe saved settings files have been kept in " + env::ProgramFolder().string() + ".",
                    caption(), Prompt::Buttons::OK, Prompt::Kind::Exclamation);
        // This message box also runs events, so the same checks are made again before the record
        // is removed.
        if (!alive || !record() || record()->LoadedSection != section) return;
    }
    const int index = current_;
    records_.erase(records_.begin() + index);
    // current_ is -1 while the row is taken out. Select below then loads the last remaining record
    // without committing the deleted record's address.
    current_ = -1;
    filling_ = true;
    delete lbPOP3Accounts->takeItem(index);
    filling_ = false;
    Select(static_cast<int>(records_.size()) - 1);
    bDeleteAccount->setEnabled(records_.size() > 1);
    emit edited();
}

// Maps the missing field reported by FirstMissingField to its widget for focus; it returns null
// for a value the switch does not list.
QWidget* OptionsAccountsTab::fieldOf(AccountField field) const {
    switch (field) {
    case AccountField::Address: return tEMailAddress;
    case AccountField::POP3UserName: return tPOP3UserName;
    case AccountField::POP3Password: return tPOP3Password;
    case AccountField::POP3Server: return tPOP3Server;
    case AccountField::POP3ServerPort: return tPOP3ServerPort;
    case AccountField::SMTPServer: return tSMTPServer;
    case AccountField::SMTPServerPort: return tSMTPServerPort;
    }
    return nullptr;
}

void OptionsAccountsTab::testAccount() {
    // No second test while one runs, and none when the typed address is refused or nothing is
    // selected.
    if (testing_ || !CommitAddress() || !record()) return;
    if (const auto missing = FirstMissingField(*record())) {
        // A QPointer, because the message box runs events and the widget could be destroyed before
        // the focus is set.
        const QPointer<QWidget> field = fieldOf(missing->field);
        Prompt::Ask(missing->message, caption(), Prompt::Buttons::OK, Prompt::Kind::Critical);
        if (field) field->setFocus();
        return;
    }
    const int index = current_;
    // A copy of the record is tested, and index remembers which record the result belongs to.
    const MailAccount tested = *record();
    testing_ = true;
    setBusy(true);  // tells the dialog through testingChanged
    QApplication::setOverrideCursor(Qt::BusyCursor);
    test_ = std::make_unique<AccountTest>();
    const QPointer<OptionsAccountsTab> alive(this);
    // Events may run inside Run, so the tab's survival is checked after it; the cursor is restored
    // first either way.
    const AccountTestOutcome outcome = test_->Run(tested);
    QApplication::restoreOverrideCursor();
    if (!alive) return;
    test_.reset();
    testing_ = false;
    setBusy(false);
    // A test that was abandoned, or whose record is no longer current, changes nothing.
    if (outcome.abandoned || index != current_) return;
    if (!outcome.passed()) {
        Prompt::Ask(outcome.FailureText(), caption(), Prompt::Buttons::OK, Prompt::Kind::Critical);
        return;
    }
    // On success the record is marked tested and the next account, if any, is selected.
    records_[index].AccountTested = 1;
    showTested(true);
    if (index + 1 < static_cast<int>(records_.size())) Select(index + 1);
}

void OptionsAccountsTab::AbandonTest() { test_.reset(); }

void OptionsAccountsTab::SetSetupWizardAvailable(bool available) {
    setupWizardAvailable_ = available;
    bRunSetupWizard->setEnabled(available);
}

// Switches between the page and the wait notice and disables the list and the buttons. On leaving
// busy, Delete and the wizard button get back their own conditions rather than being simply
// enabled.
void OptionsAccountsTab::setBusy(bool busy) {
    stack_->setCurrentWidget(busy ? TestingFrame : stack_->widget(0));
    for (QWidget* w : std::initializer_list<QWidget*>{lbPOP3Accounts, bAddAccount, bTestAccount, bRunSetupWizard})
        w->setEnabled(!busy);
    if (busy) {
        bDeleteAccount->setEnabled(false);
    } else {
        bDeleteAccount->setEnabled(records_.size() > 1);
        bRunSetupWizard->setEnabled(setupWizardAvailable_);
    }
    emit testingChanged(busy);
}

// The authentication dialog runs events, so the tab, the selection and the record's section are
// checked again before its choice is applied. An empty choice changes nothing.
void OptionsAccountsTab::editAuthentication() {
    if (!record()) return;
    const int index = current_;
    const std::string section = record()->LoadedSection;
    const QPointer<OptionsAccountsTab> alive(this);
    const auto choice = EditSmtpAuthentication(*record(), window());
    if (!alive || !choice || index != current_ || !record() || record()->LoadedSection != section) return;
    MailAccount& r = *record();
    // Only an actual change of type, user name or password makes the account untested; the values
    // are stored either way.
    if (r.SMTPAuthType != choice->type || r.SMTPAuthUserName != choice->userName ||
        r.SMTPAuthPassword != choice->password)
        MarkNotTested();
    r.SMTPAuthType = choice->type;
    r.SMTPAuthUserName = choice->userName;
    r.SMTPAuthPassword = choice->password;
    emit edited();
}

}  // namespace dialogs
