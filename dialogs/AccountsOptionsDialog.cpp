/*
 * Runs the options dialog for general settings, mail accounts, aliases and confirmation messages.
 * load fills the four tabs from the program's settings and ini files, and an edit on any tab marks
 * the dialog modified. OK checks the fields, then saves with the mail engines unloaded and loads
 * them again. While an account test runs, OK, Cancel and the tab bar are disabled, and only the
 * program's end may close the dialog. After every wait on a box or on events, the code checks that
 * the dialog, or the program, still exists before touching it.
 */
#include "dialogs/AccountsOptionsDialog.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>

#include "core/program/AccountCheck.h"
#include "core/model/Aliases.h"
#include "core/formats/CIniFile.h"
#include "core/model/CMessages.h"
#include "core/util/Log.h"
#include "core/program/MailAccount.h"
#include "core/program/OptionsSave.h"
#include "core/util/Prompt.h"
#include "dialogs/MessagePreviewFile.h"
#include "dialogs/OptionsAccountsTab.h"
#include "dialogs/OptionsAliasesTab.h"
#include "dialogs/OptionsGeneralTab.h"
#include "dialogs/OptionsMessagesTab.h"
#include "mainwindow/EngineSet.h"
#include "mainwindow/GlimmerpostProgram.h"
#include "platform/AliveGuard.h"
#include "platform/EventWait.h"
#include "platform/FormResourcesApply.h"

namespace dialogs {

// The tab that load shows first, counted from 1; a value outside 1-4 shows the first tab.
int AccountsOptionsDialog::OptionsStartTab = 1;

namespace {
std::function<void(QWidget*)>& setupWizard() {
    // One wizard for the whole program, empty until SetOptionsSetupWizard installs one.
    static std::function<void(QWidget*)> wizard;
    return wizard;
}
}  // namespace

void SetOptionsSetupWizard(std::function<void(QWidget* owner)> wizard) { setupWizard() = std::move(wizard); }
std::function<void(QWidget* owner)> OptionsSetupWizard() { return setupWizard(); }

namespace {

constexpr const char* kCaption = "E-mail accounts options";

void addTab(QTabWidget* tabs, QWidget* page, const char* caption, const char* tip) {
    const int index = tabs->addTab(page, QString::fromUtf8(caption));
    tabs->setTabToolTip(index, QString::fromUtf8(tip));
}

}  // namespace

AccountsOptionsDialog::AccountsOptionsDialog(mainwindow::GlimmerpostProgram& program, OptionsDialogServices services,
                                             QWidget* owner)
    : QDialog(owner), program_(program), services_(std::move(services)) {
    setObjectName("AccountsOptionsDialog");
    setWindowTitle(kCaption);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("AccountsOptionsTabStrip");
    general_ = new OptionsGeneralTab(tabs_);
    accounts_ = new OptionsAccountsTab(program.AccountsIni(), tabs_);
    aliases_ = new OptionsAliasesTab(tabs_);
    messages_ = new OptionsMessagesTab(tabs_);
    addTab(tabs_, general_, "General", "General options");
    addTab(tabs_, accounts_, "E-mail accounts", "List of e-mail accounts and options");
    addTab(tabs_, aliases_, "Aliases", "list of email addresses used (your email addresses)");
    addTab(tabs_, messages_, "Messages",
           "Confirmation messages.  These tell valid senders instructions on how to email you.");
    ok_ = new QPushButton("OK", this);
    ok_->setObjectName("OkButton");
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("CancelButton");
    status_ = new QStatusBar(this);
    status_->setObjectName("sbTips");
    status_->setSizeGripEnabled(false);
    tip_ = new QLabel(this);
    tip_->setTextFormat(Qt::PlainText);
    // However long a tip is, it never widens the dialog (nor moves OK and Cancel).
    tip_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    tip_->setMinimumWidth(0);
    modifiedPanel_ = new QLabel(this);
    modifiedPanel_->setMinimumWidth(70);
    status_->addWidget(tip_, 1);
    status_->addPermanentWidget(modifiedPanel_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_, 1);
    layout->addLayout(buttons);
    layout->addWidget(status_);
    resize(720, 600);

    const auto edited = [this] {
        // Filling the tabs in load emits these same signals, so loading_ keeps those changes from
        // counting as edits.
        if (!loading_) SetModified(true);
    };
    connect(general_, &OptionsGeneralTab::edited, this, edited);
    connect(accounts_, &OptionsAccountsTab::edited, this, edited);
    connect(aliases_, &OptionsAliasesTab::edited, this, edited);
    connect(messages_, &OptionsMessagesTab::edited, this, edited);
    connect(general_, &OptionsGeneralTab::daysChanged, messages_, &OptionsMessagesTab::ShowDeletionNotice);
    connect(messages_, &OptionsMessagesTab::previewClicked, this, &AccountsOptionsDialog::previewMessage);
    connect(accounts_, &OptionsAccountsTab::testingChanged, this, &AccountsOptionsDialog::testingChanged);
    connect(accounts_, &OptionsAccountsTab::setupWizardClicked, this, &AccountsOptionsDialog::runSetupWizard);
    // The result of Save is dropped here: Save itself shows any fault, and it closes the dialog
    // when it succeeds.
    connect(ok_, &QPushButton::clicked, this, [this] { Save(); });
    connect(cancel_, &QPushButton::clicked, this, &AccountsOptionsDialog::reject);
    // Only the widgets that exist now are watched, so only they show their status tip on hover.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
    accounts_->SetSetupWizardAvailable(static_cast<bool>(services_.runSetupWizard));
    load();
}

AccountsOptionsDialog::~AccountsOptionsDialog() = default;

void AccountsOptionsDialog::load() {
    loading_ = true;
    const DialogOptions o = LoadDialogOptions(program_.Settings());
    general_->Fill(o);
    std::array<std::string, 5> texts;
    for (int i = 0; i < 5; ++i) texts[i] = o.messageTexts[i];
    messages_->Fill(texts, o.sendAutoDelNote);
    messages_->ShowDeletionNotice(general_->tDays->text());
    messages_->FillServiceAddress(o.approvalServiceAddress);
    aliases_->Fill(Aliases::ReadAliases(program_.AliasesIni()));
    MiscFuncs::ApplyFormResources(this, program_.ResourcesIni());
    accounts_->Fill(Accounts::LoadAccounts(program_.AccountsIni()));
    const int tab = OptionsStartTab >= 1 && OptionsStartTab <= 4 ? OptionsStartTab : 1;
    // The tab widget counts from 0, hence tab - 1.
    tabs_->setCurrentIndex(tab - 1);
    loading_ = false;
    // Called after loading_ is cleared, so the dialog opens unmodified.
    SetModified(false);
}

void AccountsOptionsDialog::SetModified(bool modified) {
    // Repeated calls are skipped, except that when the dialog is marked modified and the panel is
    // still blank, the text is written anyway.
    if (modified_ == modified && !(modified && modifiedPanel_->text().isEmpty())) return;
    modified_ = modified;
    modifiedPanel_->setText(modified ? "Modified" : "");
}

void AccountsOptionsDialog::SetTip(const QString& tip) {
    // The text is set only when it changes, which avoids a needless setText on every Enter event
    // that carries the same tip.
    if (tip_->text() != tip) tip_->setText(tip);
}

bool AccountsOptionsDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter)
        if (auto* w = qobject_cast<QWidget*>(watched)) SetTip(w->statusTip());
    // The event is always passed on and never consumed.
    return QDialog::eventFilter(watched, event);
}

void AccountsOptionsDialog::testingChanged(bool testing) {
    ok_->setEnabled(!testing);
    cancel_->setEnabled(!testing);
    // With the tab bar disabled, the accounts tab stays in front for the whole test.
    tabs_->tabBar()->setEnabled(!testing);
}

bool AccountsOptionsDialog::askToDrop() {
    const QPointer<AccountsOptionsDialog> alive(this);
    const Prompt::Answer answer = Prompt::Ask("You have made changes to options! Do you want to save changes?",
                                              kCaption, Prompt::Buttons::YesNo, Prompt::Kind::Question, 1);
    // Only No drops the changes. Yes keeps the dialog open so the user can press OK, and a dialog
    // destroyed during the box is not closed again.
    return alive && answer == Prompt::Answer::No;
}

void AccountsOptionsDialog::reject() {
    if (accounts_->Testing()) {
        // The socket of the test is in use: only the program's end closes the dialog now.
        if (!Prompt::Closing()) return;
        accounts_->AbandonTest();
        QDialog::reject();
        return;
    }
    // An unmodified dialog closes at once; a modified one closes only after a No.
    if (!modified_ || askToDrop()) QDialog::reject();
}

bool AccountsOptionsDialog::refuse(const std::string& message, int tab, QWidget* focus) {
    // tab counts from 1 in the order the tabs were added: 1 General, 2 E-mail accounts, 3 Aliases,
    // 4 Messages.
    tabs_->setCurrentIndex(tab - 1);
    const QPointer<QWidget> target(focus);  // the dialog may be gone after the box
    Prompt::Ask(message, kCaption, Prompt::Buttons::OK, Prompt::Kind::Exclamation);
    if (target) target->setFocus();
    // Always false, so callers can end with return refuse(...).
    return false;
}

bool AccountsOptionsDialog::Save() {
    // An unfinished test, or an address that the accounts tab will not commit, stops OK before
    // anything is saved.
    if (accounts_->Testing() || !accounts_->CommitAddress()) return false;
    DialogOptions o;
    general_->Collect(o);
    const std::array<std::string, 5> texts = messages_->Texts();
    for (int i = 0; i < 5; ++i) o.messageTexts[i] = texts[i];
    o.sendAutoDelNote = messages_->cbAutoRejectNotification->isChecked();
    o.approvalServiceAddress = messages_->ServiceAddress();
    // The checks run in this order and stop at the first fault: general and message options, then
    // the account list, then the enabled accounts.
    if (const auto fault = CheckDialogOptions(o)) {
        if (fault->field == DialogOptionField::ApprovalServiceAddress)
            return refuse(fault->message, 4, messages_->tApprovalServiceAddress);
        return refuse(fault->message, 1, general_->FieldOf(fault->field));
    }
    if (const auto fault = Accounts::CheckAccountList(program_.AccountsIni(), accounts_->Records())) {
        accounts_->Select(fault->index);
        return refuse(fault->message, 2, accounts_->tEMailAddress);
    }
    if (!checkEnabledAccounts()) return false;
    // Everything the save needs is taken now, as it was checked: once events ran, the
    // dialog or the program may be gone.
    OptionsSave::Request request;
    // o is moved in here; it is not read after this line.
    request.options = std::move(o);
    request.aliases = aliases_->Aliases();
    request.accounts = accounts_->Records();
    request.setAutoStart = services_.setAutoStart;
    // The autostart state before the save goes with the request, read while the program is surely
    // still there.
    request.autoStartBefore = program_.Settings().StartWithWindows();
    const OptionsSave::Files files{program_.Settings().Ini().IniFile(), program_.AliasesIni().IniFile(),
                                   program_.AccountsIni().IniFile()};
    const QPointer<AccountsOptionsDialog> alive(this);
    const OptionsSave::Result result = saveStopped(program_, files, request);
    // If the dialog went away during the save, only the outcome is returned.
    if (!alive) return result.saved;
    if (!result.saved) {
        // Each failing step shows its message on the tab it concerns, with the focus on its field
        // when there is one.
        switch (result.failed) {
        case OptionsSave::Step::AutoStart: return refuse(result.message, 1, general_->cbAutoStart);
        case OptionsSave::Step::Aliases: return refuse(result.message, 3, nullptr);
        case OptionsSave::Step::Accounts: return refuse(result.message, 2, accounts_->tEMailAddress);
        default: return refuse(result.message, 1, nullptr);
        }
    }
    accounts_->MarkSaved();
    SetModified(false);
    // accept closes the dialog without reject's save question.
    accept();
    return true;
}

// An enabled account without a POP3 server, user name or password would fail at every
// check: OK names it, shows it and puts the cursor in the empty field.
bool AccountsOptionsDialog::checkEnabledAccounts() {
    const auto fault = Accounts::CheckEnabledAccounts(accounts_->Records());
    if (!fault) return true;
    accounts_->Select(fault->index);
    // Any field other than the server or the user name is taken to be the password.
    QLineEdit* field = fault->field == Accounts::AccountField::POP3Server     ? accounts_->tPOP3Server
                       : fault->field == Accounts::AccountField::POP3UserName ? accounts_->tPOP3UserName
                                                                                : accounts_->tPOP3Password;
    return refuse(fault->message, 2, field);
}

OptionsSave::Result AccountsOptionsDialog::saveStopped(mainwindow::GlimmerpostProgram& program,
                                                       const OptionsSave::Files& files,
                                                       const OptionsSave::Request& request) {
    using mainwindow::EngineSet;
    // Nothing of the dialog is read after events ran, and the program only while its
    // watch says it is still running.
    const platform::AliveToken::Watch running = program.RunningWatch();
    // The engines are unloaded in the set's unload order, and events are pumped before the files
    // are written.
    EngineSet& engines = program.Engines();
    for (std::string_view name : EngineSet::kEngineUnloadOrder) engines.Unload(name);
    platform::PumpEvents();
    const OptionsSave::Result result = OptionsSave::Save(files, request);
    if (result.saved)
        for (const MailAccount& a : request.accounts) Accounts::EnsureAccountFolders(a.EMailAddress);
    // If the program ended during the pump, the engines stay unloaded and the result is returned
    // as it is.
    if (!running) return result;
    program.ReadLocalPorts();
    for (std::string_view name : EngineSet::kEngineLoadOrder) {
        // The watch is checked again before each engine, since each load and each pump can end the
        // program.
        if (!running) return result;
        try {
            engines.Load(name, program);
        } catch (const std::exception& e) {
            // A failing engine is logged, and the engines after it still load.
            MiscFuncs::WriteLog(0, "#", std::string("Error in AccountsOptionsDialog::OkButton_Click ") + e.what());
        }
        platform::PumpEvents();
    }
    // Messages are reloaded only when the save reports a rename.
    if (running && result.renamed) reloadMessages(program);
    return result;
}

void AccountsOptionsDialog::reloadMessages(mainwindow::GlimmerpostProgram& program) {
    CMessages* messages = program.Messages();
    if (!messages) return;
    messages->ResetCollection();
    // The accounts are read back from the ini just written, so the reload follows the saved list.
    for (const MailAccount& a : Accounts::LoadAccounts(program.AccountsIni())) messages->LoadMessages(a.EMailAddress);
    if (program.Views().fillSenders) program.Views().fillSenders(program);
}

void AccountsOptionsDialog::previewMessage() {
    PreviewTexts t;
    const std::array<std::string, 5> texts = messages_->Texts();
    // Any selection except 1 previews the registration request built from texts 0-2. Selection 1
    // previews the confirmation, with text1 taken from texts[3], text2 from texts[4] and no third
    // text.
    const bool request = messages_->SelectedMessage() != 1;
    t.kind = request ? MessageType::RegistrationRequest : MessageType::Confirmation;
    t.text1 = texts[request ? 0 : 3];
    t.text2 = texts[request ? 1 : 4];
    t.text3 = request ? texts[2] : std::string();
    // The first account's address, when there is one, goes into the sample.
    if (!accounts_->Records().empty()) t.account = accounts_->Records().front().EMailAddress;
    // The deletion note's days appear only in a request, and only when auto-reject notes are on.
    if (request && messages_->cbAutoRejectNotification->isChecked()) t.noteDays = general_->tDays->text().toStdString();
    t.serviceAddress = messages_->ServiceAddress();
    const auto path = WritePreviewFile(t);
    if (!path) {
        Prompt::Ask("The sample message could not be written.", kCaption, Prompt::Buttons::OK, Prompt::Kind::Exclamation);
        return;
    }
    // When no open-file service is given, the result counts as no mail client found.
    const OpenFileResult opened = services_.openFile ? services_.openFile(*path) : OpenFileResult::NoHandler;
    if (opened == OpenFileResult::NoHandler)
        Prompt::Ask("Could not find e-mail client", kCaption, Prompt::Buttons::OK, Prompt::Kind::Exclamation);
    else if (opened == OpenFileResult::Failed)
        Prompt::Ask("Message could not be open by e-mail client", kCaption, Prompt::Buttons::OK,
                    Prompt::Kind::Exclamation);
}

void AccountsOptionsDialog::runSetupWizard() {
    if (!services_.runSetupWizard) return;
    const QPointer<AccountsOptionsDialog> alive(this);
    services_.runSetupWizard(this);
    // The base reject skips both the save question and the test check of this class's reject.
    if (alive) QDialog::reject();  // the wizard has saved what it set up; the dialog's edits go
}

}  // namespace dialogs
