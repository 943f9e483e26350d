/*
 * Keeps the main window's page controllers joined to the program. Attach makes the domains and
 * rules controllers at once. The senders view, tray menu and preview form are made later, by
 * callbacks that Attach stores in the program's view fills and engine set. Those callbacks capture
 * this, so each run reads the current senders_, trayMenu_ and preview_ and copes with any of them
 * being null. The two domain actions are also kept in members, so a senders view made after
 * SetSendersDomainActions still receives them.
 */
#include "mainwindow/ProgramPages.h"

#include "core/util/Log.h"
#include "engines/RegRequestForm.h"
#include "mainwindow/DomainsView.h"
#include "mainwindow/GlimmerpostProgram.h"
#include "mainwindow/MessagePreviewForm.h"
#include "mainwindow/ProgramEngines.h"
#include "mainwindow/RulesView.h"
#include "mainwindow/SendersPage.h"
#include "mainwindow/SendersView.h"
#include "mainwindow/SystrayMenuForm.h"
#include "platform/SafeDelete.h"

namespace mainwindow {

ProgramPages::ProgramPages() = default;
ProgramPages::~ProgramPages() = default;

// QPointer::data() gives null once the Qt object is destroyed, so a deleted view or form reads as
// absent rather than dangling.
SendersView* ProgramPages::Senders() const { return senders_.data(); }
MessagePreviewForm* ProgramPages::Preview() const { return preview_.data(); }

// Stores both actions for views made later and, if the senders view already exists, copies them
// into its links at once.
void ProgramPages::SetSendersDomainActions(SendersDomainAction approve, SendersDomainAction block) {
    approveDomain_ = std::move(approve);
    blockDomain_ = std::move(block);
    if (senders_) {
        senders_->links().approveSendersDomain = approveDomain_;
        senders_->links().blockSendersDomain = blockDomain_;
    }
}

void ProgramPages::Attach(GlimmerpostProgram& program, ProgramEngines& engines) {
    engines_ = &engines;
    ListViews& views = program.Views();
    // The first call is start-up's fill; later ones are the lists' changes.
    views.fillSenders = [this](GlimmerpostProgram& p) {
        // Once the view exists, each fill is forwarded as a change notice. The first fill instead
        // builds the view and fills its grid whole; the view stays unbuilt while the main form or
        // its senders page is missing.
        if (senders_) return senders_->SendersChanged();
        if (SendersView* view = makeSendersView(p)) view->FillSendersGrid();
    };
    views.fillMessages = [this](GlimmerpostProgram& p) {
        if (senders_) return senders_->MessagesChanged();
        if (SendersView* view = makeSendersView(p)) view->FillSendersGrid();
    };

    LoadableWindow menu;
    menu.name = "SystrayMenuForm";
    menu.load = [this](GlimmerpostProgram& p) { loadTrayMenu(p); };
    // Dropping the menu here lets the next load build a fresh one, since loadTrayMenu returns
    // early only while trayMenu_ is set.
    menu.unload = [this] { trayMenu_.reset(); };
    program.Engines().Register(std::move(menu));

    LoadableWindow preview;
    preview.name = "MessagePreviewForm";
    preview.load = [this](GlimmerpostProgram& p) {
        // A second load keeps the form already made.
        if (!preview_) preview_ = new MessagePreviewForm(p, p.MainForm());
    };
    // The form is not deleted here. Once Qt destroys it, preview_ reads null and the next load
    // builds a new form.
    preview.unload = [this] { platform::DeleteWhenSafe(preview_.data()); };
    program.Engines().Register(std::move(preview));

    // Falls back to the main form's own menu while no tray-menu window is loaded, and does nothing
    // when neither exists.
    program.FormHooks().popupTrayMenu = [this, &program](const QPoint& at) {
        if (trayMenu_) trayMenu_->PopupSystray(at);
        else if (GlimmerpostMainForm* form = program.MainForm()) form->PopupFallbackTrayMenu(at);
    };

    // Both controllers exist before the fill hooks below can run, because fillDomains and
    // fillRules dereference them unchecked.
    domains_ = std::make_unique<DomainsView>(program);
    rules_ = std::make_unique<RulesView>(program);
    views.fillDomains = [this](GlimmerpostProgram&) { domains_->DomainsChanged(); };
    views.fillRules = [this](GlimmerpostProgram&) { rules_->FillRulesListBox(); };
    // Every selected sender's domain, or the current row's when none is selected.
    const auto senders = [](const std::string& current, const std::vector<std::string>& selected) {
        // Example: current "a@x" with nothing selected gives {"a@x"}; with "b@y" and "c@z"
        // selected, the current row is ignored and those two go on.
        return selected.empty() ? std::vector<std::string>{current} : selected;
    };
    // The actions hold a reference to the DomainsView owned by domains_, which lives as long as
    // this object.
    DomainsView& domains = *domains_;
    SetSendersDomainActions(
        [&domains, senders](const std::string& c, const std::vector<std::string>& s) {
            domains.ApproveSendersDomain(senders(c, s));
        },
        [&domains, senders](const std::string& c, const std::vector<std::string>& s) {
            domains.BlockSendersDomain(senders(c, s));
        });
}

// Returns early when a menu exists, so each load builds at most one.
void ProgramPages::loadTrayMenu(GlimmerpostProgram& program) {
    if (trayMenu_) return;
    // The main form is looked up at each click rather than now, so a menu item does nothing while
    // the form is gone.
    auto form = [&program] { return program.MainForm(); };
    SystrayMenuForm::Targets t;
    t.open = [form] { if (auto* f = form()) f->mOpen_Click(); };
    t.checkNewMail = [form] { if (auto* f = form()) f->mCheckNewMail_Click(); };
    t.tellAFriend = [form] { if (auto* f = form()) f->cmdTell_Click(); };
    t.sendFeedback = [form] { if (auto* f = form()) f->cmdFeedback_Click(); };
    t.exit = [form] { if (auto* f = form()) f->mExit_Click(); };
    // These items act through senders_, so they do nothing until the senders page has had its
    // first fill.
    t.individualsButton = [this](int button) { if (senders_) senders_->MenuButton(button); };
    t.acceptMessages = [this] { if (senders_) senders_->MenuAcceptMessages(); };
    t.deleteMessages = [this] { if (senders_) senders_->MenuDeleteMessages(); };
    t.acceptMessagesFromSender = [this] { if (senders_) senders_->MenuAcceptMessagesFromSender(); };
    t.approveSendersDomain = [this] { if (senders_) senders_->MenuApproveSendersDomain(); };
    t.blockSendersDomain = [this] { if (senders_) senders_->MenuBlockSendersDomain(); };
    trayMenu_ = std::make_unique<SystrayMenuForm>(std::move(t));
    trayMenu_->SetImages();
}

// Builds nothing and returns null when the main form or its senders page is missing. The links
// reach the tray menu, preview and registration pop-up through this at each use, so they see
// whatever is loaded at that time.
SendersView* ProgramPages::makeSendersView(GlimmerpostProgram& program) {
    GlimmerpostMainForm* form = program.MainForm();
    if (!form || !form->sendersPage()) return nullptr;
    SendersLinks links;
    links.menu = [this] { return trayMenu_.get(); };
    links.preview = [this] { return preview_.data(); };
    // With no engines attached or no registration form, the request is only logged.
    links.authorize = [this](const std::string& address) {
        if (RegRequestForm* popup = engines_ ? engines_->RegRequest() : nullptr) popup->Authrize(address);
        else MiscFuncs::WriteLog(0, "i", "RegRequestForm is not available");
    };
    links.approveSendersDomain = approveDomain_;
    links.blockSendersDomain = blockDomain_;
    // senders_ is a QPointer, which watches the view but never deletes it.
    senders_ = new SendersView(program, *form->sendersPage(), std::move(links));
    return senders_.data();
}

}  // namespace mainwindow
