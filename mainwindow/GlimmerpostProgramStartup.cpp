// GlimmerpostProgram: the start-up sequence.
#include "mainwindow/GlimmerpostProgram.h"

#include <exception>
#include <string>

#include "core/model/CDomains.h"
#include "core/formats/CIniFile.h"
#include "core/model/CMailRules.h"
#include "core/model/CMessages.h"
#include "core/model/CSenders.h"
#include "core/program/DisplaySettings.h"
#include "core/util/Environment.h"
#include "core/program/InstallationSecret.h"
#include "core/util/Log.h"
#include "core/program/LogTrim.h"
#include "core/program/MailAccount.h"
#include "core/program/ProductInfo.h"
#include "core/program/ProgramFiles.h"
#include "core/program/ProgramSettings.h"
#include "core/util/PrivateFolder.h"
#include "core/util/Prompt.h"
#include "core/program/StartupFiles.h"
#include "platform/Text8.h"
#include "platform/WindowHelpers.h"

namespace mainwindow {

// Each entry holds a member function that returns false to stop the start-up; Start lists them in
// the order they must run, and runStep calls each one through this pointer.
struct GlimmerpostProgram::Step {
    bool (GlimmerpostProgram::*run)();
};

GlimmerpostProgram::GlimmerpostProgram() = default;

CIniFile& GlimmerpostProgram::OptionsIni() { return settings_->Ini(); }

GlimmerpostProgram::StartResult GlimmerpostProgram::Start() {
    // A second call runs nothing again. It reports ShutDown once the end has run, and Running
    // otherwise.
    if (started_) return shutDownDone_ ? StartResult::ShutDown : StartResult::Running;
    // While starting_ is set, RequestShutDown and the shutDown hook only note the request;
    // runSteps then takes it between steps.
    started_ = starting_ = true;
    // Boxes shown during start-up can be answered again. A request to shut down sets this back.
    Prompt::SetClosing(false);
    MiscFuncs::WriteLog(0, "i", Startup::LoadingLogText());
    // A data folder kept from before, or files copied in, may still be open to others.
    const std::string tightened =
        files::TightenLogText(env::ProgramFolder(), files::MakeFolderPrivate(env::ProgramFolder()));
    if (!tightened.empty()) MiscFuncs::WriteLog(0, "!", tightened);
    // The order is required: readSettings dereferences settings_ from openSettings, the wizard and
    // fillPages need form_ and the settings files, and the pages are filled before the geometry
    // and the first page.
    static constexpr Step kSteps[] = {
        {&GlimmerpostProgram::ensureAccountsFolder},
        {&GlimmerpostProgram::openSettings},    {&GlimmerpostProgram::readSettings},
        {&GlimmerpostProgram::createLists},     {&GlimmerpostProgram::createMainForm},
        {&GlimmerpostProgram::loadAuthDialog},  {&GlimmerpostProgram::runSetupWizard},
        {&GlimmerpostProgram::runAddressImport}, {&GlimmerpostProgram::checkAccountFolders},
        {&GlimmerpostProgram::fillPages},       {&GlimmerpostProgram::restoreWindow},
        {&GlimmerpostProgram::showFirstPage},   {&GlimmerpostProgram::loadWindows},
        {&GlimmerpostProgram::addTrayIcon},     {&GlimmerpostProgram::finishLoading},
    };
    // complete is false when a step returned false, threw, or a shut-down request arrived
    // meanwhile.
    const bool complete = runSteps(kSteps, std::size(kSteps));
    // Cleared before endStart, so that RequestShutDown runs the end instead of only noting it
    // again.
    starting_ = false;
    // Checked first: runSetupWizard stopped the steps, but this is no failure. The exit code is 0
    // and the window is not shown.
    if (unconfigured_) {
        endStart(0);
        return StartResult::Unconfigured;
    }
    // A failure together with a pending request skips this branch and ends below with code 0. A
    // failure with no window ends with code 1.
    if (!complete && !shutDownRequested_) {
        if (!form_) {
            endStart(1);
            return StartResult::Failed;
        }
        showAfterFailure();
    }
    if (shutDownRequested_) {
        endStart(0);
        return StartResult::ShutDown;
    }
    // An activation asked for while starting is handed to the window only now that it is laid out.
    if (activationPending_) form_->ActivateFromOtherInstance();
    return StartResult::Running;
}

bool GlimmerpostProgram::runSteps(const Step* steps, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // A shut-down asked for meanwhile is taken before anything more is started.
        if (shutDownRequested_) return false;
        if (!runStep(steps[i])) return false;
    }
    // The last step may have let events run and brought in a request, so the result is checked
    // again after the loop.
    return !shutDownRequested_;
}

bool GlimmerpostProgram::runStep(const Step& step) {
    try {
        // An exception becomes a logged failure. A plain false return logs nothing here, because
        // the step has logged why.
        return (this->*step.run)();
    } catch (const std::exception& e) {
        failed(e.what());
    } catch (...) {
        failed("unknown error");
    }
    return false;
}

void GlimmerpostProgram::failed(std::string_view what) {
    // For example, failed("unknown error") logs "Error in MainForm::Load unknown error".
    MiscFuncs::WriteLog(0, "#", "Error in MainForm::Load " + std::string(what));
}

void GlimmerpostProgram::trace(std::string_view what) {
    if (trace_) trace_(what);
}

bool GlimmerpostProgram::ensureAccountsFolder() { return Startup::EnsureAccountsFolder(); }

bool GlimmerpostProgram::openSettings() {
    trace("OptionsIni");
    // Each name is traced before its object is made, so when a constructor throws, the last traced
    // name is the one that failed.
    settings_ = std::make_unique<ProgramSettings>(ProgramFiles::OptionsIniPath().string());
    trace("accounts.ini");
    accountsIni_ = std::make_unique<CIniFile>(Accounts::ProgramAccounts());
    trace("aliases.ini");
    aliasesIni_ = std::make_unique<CIniFile>(ProgramFiles::AliasesIniPath().string());
    trace("resources.ini");
    resourcesIni_ = std::make_unique<CIniFile>(ProgramFiles::ResourcesIniPath().string());
    return true;
}

void GlimmerpostProgram::ReadLocalPorts() {
    // Called before openSettings, this does nothing and both ports stay 0.
    if (!settings_) return;
    pop3Port_ = settings_->LocalPOP3Port();
    smtpPort_ = settings_->LocalSMTPPort();
}

bool GlimmerpostProgram::readSettings() {
    ReadLocalPorts();
    // A LogLevel that is no 16-bit number reads as the default: the start goes on.
    logs::SetLogLevel(settings_->LogLevel());
    // A flood of refused connections writes lines faster than anyone reads them: the
    // log is cut back to MaxLogSize whenever it passes twice that, not only at the end.
    const std::int64_t limit = settings_->MaxLogSizeBytes();
    // With a MaxLogSizeBytes of 1000000, the log is cut back to 1000000 bytes each time it passes
    // 2000000.
    logs::SetProgramLogBound(2 * limit, [limit] {
        LogTrim::TrimLogFileTo(ProgramFiles::ProgramLogPath(), limit, ProgramFiles::TrimTempPath());
    });
    // Made at the first start; a start without one goes on, and nothing it sends or
    // receives then verifies.
    InstallationSecret::Ensure();
    return true;
}

bool GlimmerpostProgram::createLists() {
    trace("CDomains");
    // The message store is made after the sender list, because it is attached to it. The rule set
    // is made last.
    domains_ = std::make_unique<CDomains>();
    subscribe(domains_->Change, domainsToken_, &ListViews::fillDomains);
    trace("CSenders");
    senders_ = std::make_unique<CSenders>();
    subscribe(senders_->Change, sendersToken_, &ListViews::fillSenders);
    trace("CMessages");
    messages_ = std::make_unique<CMessages>(CMessages::Start::LoadCaches);
    // Set as soon as the store exists, so shut-down deletes the running marker only when a store
    // was released.
    hadMessageStore_ = true;
    // The choice is made once, here: a fillMessages set after createLists is never used.
    subscribe(messages_->Change, messagesToken_,
              views_.fillMessages ? &ListViews::fillMessages : &ListViews::fillSenders);
    // Runs the moves of the held mail of the senders that the sender list expired.
    senders_->AttachMessageStore(*messages_);
    trace("CMailRules");
    rules_ = std::make_unique<CMailRules>();
    return true;
}

void GlimmerpostProgram::subscribe(events::ChangeEvent& event, events::ChangeEvent::Token& token,
                                   std::function<void(GlimmerpostProgram&)> ListViews::*fill) {
    // The lambda holds the member pointer, not the function. A hook set later in Views() is still
    // called, and nothing refills once releaseLists has cleared viewsReady_.
    token = event.Subscribe([this, fill] {
        // Until the pages have been filled once, their first fill shows every change.
        if (viewsReady_ && views_.*fill) (views_.*fill)(*this);
    });
}

bool GlimmerpostProgram::createMainForm() {
    // The window's web-page commands take their addresses when it is made.
    ProductInfo::SetProductIdentity(ProductInfo::kProductName);
    MainFormIdentity identity;
    identity.caption = ProductInfo::MainWindowCaption();
    identity.productPage = ProductInfo::HomePage();
    identity.helpPage = ProductInfo::HelpPage();
    form_ = std::make_unique<GlimmerpostMainForm>(identity, completedHooks());
    return true;
}

MainFormHooks GlimmerpostProgram::completedHooks() {
    // The window gets a copy, so changes to FormHooks() after createMainForm do not reach it.
    MainFormHooks h = formHooks_;
    if (!h.waitingSenders)
        h.waitingSenders = [this] {
            // This gives 0 once the sender list has been released.
            return senders_ ? static_cast<int>(senders_->List(SenderStatus::WaitingAuth).Count()) : 0;
        };
    if (!h.trayCloseMsgShown) h.trayCloseMsgShown = [this] { return Display::TrayCloseMsgShown(OptionsIni()); };
    if (!h.setTrayCloseMsgShown) h.setTrayCloseMsgShown = [this] { Display::SetTrayCloseMsgShown(OptionsIni()); };
    if (!h.importAddressBook && import_) h.importAddressBook = [this] { import_(*this, form_.get()); };
    // The end of the run is the program's own: it must run once and in order.
    h.shutDown = [this] {
        // While starting, this only records the request, and the steps stop before the next one.
        // Afterwards it runs the whole end.
        if (starting_) shutDownRequested_ = true;
        else runShutDown();
    };
    h.requestShutDown = [this] { RequestShutDown(); };
    // Does nothing while starting, because Start ends the run itself through endStart.
    h.quitApplication = [this] {
        if (!starting_) quit(exitCode_);
    };
    return h;
}

bool GlimmerpostProgram::loadAuthDialog() {
    engines_.Load(EngineSet::kAuthDialog, *this);
    return true;
}

bool GlimmerpostProgram::runSetupWizard() {
    // ClosesUnconfigured is checked even when no wizard ran, so an accounts.ini without an account
    // ends the run either way. Returning false with unconfigured_ set makes Start return
    // Unconfigured.
    if (Startup::NeedsSetupWizard(*accountsIni_)) {
        if (wizard_) openImportAfterSetup_ = wizard_(*this, form_.get()).openImportAfterSetup;
        else MiscFuncs::WriteLog(0, "i", "SetupWizard is not available");
    }
    if (!Startup::ClosesUnconfigured(*accountsIni_)) return true;
    MiscFuncs::WriteLog(0, "i", Startup::ClosingUnconfiguredLogText());
    unconfigured_ = true;
    return false;
}

bool GlimmerpostProgram::runAddressImport() {
    // Runs only when the wizard asked for the import.
    if (!openImportAfterSetup_) return true;
    if (import_) import_(*this, form_.get());
    else MiscFuncs::WriteLog(0, "i", "AddressBookImportDialog is not available");
    return true;
}

bool GlimmerpostProgram::checkAccountFolders() {
    // A failed check shows a critical box, but the start goes on.
    if (!Startup::CheckAccountFolders(*accountsIni_, *settings_))
        Prompt::Ask(Startup::RuinedFoldersText(), ProductInfo::MainWindowCaption(), Prompt::Buttons::OK,
                    Prompt::Kind::Critical);
    return true;
}

bool GlimmerpostProgram::fillPages() {
    form_->ApplyResources(*resourcesIni_);
    form_->SetListIcons();
    // The tray menu's pictures are set as it loads; the senders grid uses its menu.
    engines_.Load(EngineSet::kTrayMenu, *this);
    if (views_.fillSenders) views_.fillSenders(*this);
    if (views_.fillRules) views_.fillRules(*this);
    return true;
}

bool GlimmerpostProgram::restoreWindow() {
    const Display::WindowGeometry g = Display::ReadWindowGeometry(OptionsIni());
    form_->RestoreGeometry(g.width, g.height, g.left, g.top);
    // Set only after RestoreGeometry returned. If it threw, the stored [display] values are not
    // overwritten at the end.
    laidOut_ = true;
    form_->ShowAtStart(Display::StartsHidden(OptionsIni()));
    return true;
}

bool GlimmerpostProgram::showFirstPage() {
    if (views_.fillDomains) views_.fillDomains(*this);
    // From here on, every list change refills its page. MarkLoaded makes a close from now on ask
    // first.
    viewsReady_ = true;
    form_->ShowPage(1);
    form_->MarkLoaded();
    return true;
}

bool GlimmerpostProgram::loadWindows() {
    for (std::string_view name : EngineSet::kLoadOrder) {
        // DoEvents below may deliver a request, which is taken before the next window loads.
        if (shutDownRequested_) return false;
        engines_.Load(name, *this);
        env::DoEvents();
    }
    return true;
}

bool GlimmerpostProgram::addTrayIcon() {
    // The window's own event handling is its procedure; it runs from its creation.
    form_->AddTrayIcon();
    return true;
}

bool GlimmerpostProgram::finishLoading() {
    platform::SetBusyCursorForm(form_.get());
    MiscFuncs::WriteLog(0, "i", Startup::LoadedLogText());
    // If the marker cannot be written, the window is shown through showAfterFailure and the
    // caption is not set.
    if (!Startup::WriteRunningMarker()) return false;
    form_->setWindowTitle(platform::FromText8(ProductInfo::MainWindowCaption()));
    return true;
}

void GlimmerpostProgram::showAfterFailure() {
    // The window is shown even when [display] asked for the tray, so that it can be seen and ended
    // after a failure.
    form_->ShowAtStart(false);
    if (!form_->loaded()) form_->MarkLoaded();
    form_->AddTrayIcon();
    platform::SetBusyCursorForm(form_.get());
}

void GlimmerpostProgram::ActivateFromOtherInstance() {
    // Before the window exists, or while starting, the activation is remembered, and Start passes
    // it on at its end. After shut-down it is ignored.
    if (starting_ || !form_) {
        activationPending_ = true;
        return;
    }
    if (!shutDownDone_) form_->ActivateFromOtherInstance();
}

}  // namespace mainwindow
