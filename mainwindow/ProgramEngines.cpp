/*
 * Owns the program's engines, the registration request form, SMTP proxy, POP3 server, SMTP spooler
 * and POP3 collector, each in a unique_ptr, and registers a load and an unload call for each, by
 * name, with the program's EngineSet. Attach does that registration and stores program_, which
 * every hook reads when it runs; it also routes the main form's check-for-mail command to the
 * collector. Each load builds its engine's hooks, which report sessions to the main window, change
 * sender status or queue mail through the spooler, and skips the engine when a list it needs is
 * missing. The destructor unloads whatever is still loaded.
 */
#include "mainwindow/ProgramEngines.h"

#include <string>

#include "core/model/CSenders.h"
#include "core/util/Log.h"
#include "engines/POP3CollectorForm.h"
#include "engines/POP3ServerForm.h"
#include "engines/RegRequestForm.h"
#include "engines/SMTPProxyForm.h"
#include "engines/SMTPSpooler.h"
#include "mainwindow/GlimmerpostProgram.h"

namespace mainwindow {

namespace {

// The main window's activity display when the window exists.
template <class Call>
void report(GlimmerpostProgram* program, Call call) {
    // The call runs only when the program is attached and its main window exists; otherwise the
    // report is dropped.
    if (program && program->MainForm()) call(*program->MainForm());
}

}  // namespace

ProgramEngines::ProgramEngines() = default;

ProgramEngines::~ProgramEngines() {
    // In the shut-down order, should the program not have unloaded them.
    unloadCollector();
    unloadPop3Server();
    unloadProxy();
    // spooler_ and regRequest_ are only reset, since neither has an unload step here.
    spooler_.reset();
    regRequest_.reset();
}

void ProgramEngines::Attach(GlimmerpostProgram& program) {
    program_ = &program;
    EngineSet& set = program.Engines();
    set.Register({"RegRequestForm", [this](GlimmerpostProgram& p) { loadRegRequest(p); },
                  [this] { regRequest_.reset(); }});
    set.Register({"SMTPProxyForm", [this](GlimmerpostProgram& p) { loadProxy(p); }, [this] { unloadProxy(); }});
    set.Register({"POP3ServerForm", [this](GlimmerpostProgram& p) { loadPop3Server(p); },
                  [this] { unloadPop3Server(); }});
    set.Register({"SMTPSpooler", [this](GlimmerpostProgram& p) { loadSpooler(p); }, [this] { spooler_.reset(); }});
    set.Register({"POP3CollectorForm", [this](GlimmerpostProgram& p) { loadCollector(p); },
                  [this] { unloadCollector(); }});
    // The tray's "Check for new mail" reaches the collector through this hook; like the registered
    // lambdas, it captures this.
    program.FormHooks().checkForNewMail = [this] { CheckMailNow(); };
}

bool ProgramEngines::QueueMail(MessageType type, std::string_view account, std::string_view recipient,
                               std::string_view subject) {
    // Returns false while the spooler is not loaded. The check is made at each call, so engines
    // loaded before the spooler queue mail once it exists.
    if (!spooler_) return false;
    return spooler_->AddNewMessage(type, account, recipient, subject);
}

void ProgramEngines::CheckMailNow() {
    // Does nothing without a loaded collector.
    if (collector_) collector_->CheckForNewMailImmedeately();
}

void ProgramEngines::loadRegRequest(GlimmerpostProgram& program) {
    // Needs the senders list; the message store is passed as a pointer and may be null.
    if (!program.Senders()) return;
    RegRequestForm::Hooks hooks;
    hooks.addNewMessage = [this](MessageType type, std::string_view account, std::string_view recipient,
                                 std::string_view subject) { return QueueMail(type, account, recipient, subject); };
    regRequest_ = std::make_unique<RegRequestForm>(*program.Senders(), program.Messages(), std::move(hooks));
}

void ProgramEngines::loadProxy(GlimmerpostProgram& program) {
    SMTPProxyForm::Hooks hooks;
    hooks.sessionStarted = [this] { report(program_, [](GlimmerpostMainForm& f) { f.SMTPSessionStarted(); }); };
    hooks.sessionEnded = [this] { report(program_, [](GlimmerpostMainForm& f) { f.SMTPSessionEnded(); }); };
    hooks.approveRecipient = [this](const std::string& address) {
        // Gives the recipient the proxy's status and reason; only a Failed result is logged, and
        // other results pass silently.
        if (program_ && program_->Senders() &&
            program_->Senders()->ChangeStatus("", address, static_cast<SenderStatus>(SMTPProxyForm::kRecipientStatus),
                                              SMTPProxyForm::kRecipientReason) == ChangeResult::Failed)
            MiscFuncs::WriteLog(0, "#", "Error in SMTPProxyForm the recipient " + address + " could not be approved");
    };
    proxy_ = std::make_unique<SMTPProxyForm>(std::move(hooks));
    // The local port is passed as decimal text.
    proxy_->Load(std::to_string(program.LocalSMTPPort()));
}

void ProgramEngines::loadPop3Server(GlimmerpostProgram& program) {
    if (!program.Messages()) return;
    pop3Server_ = std::make_unique<POP3ServerForm>(*program.Messages());
    pop3Server_->Form_Load(std::to_string(program.LocalPOP3Port()));
}

// The program argument is unused, because the hooks read program_ when they run.
void ProgramEngines::loadSpooler(GlimmerpostProgram&) {
    SMTPSpooler::Hooks hooks;
    hooks.sessionStarted = [this] { report(program_, [](GlimmerpostMainForm& f) { f.SMTPSessionStarted(); }); };
    hooks.sessionEnded = [this] { report(program_, [](GlimmerpostMainForm& f) { f.SMTPSessionEnded(); }); };
    hooks.unsentRegRequestFile = [this](const std::string& address, const std::string& parkedPath) {
        if (program_ && program_->Senders()) program_->Senders()->UnsentRegRequestFile(address, parkedPath);
    };
    spooler_ = std::make_unique<SMTPSpooler>(std::move(hooks));
}

void ProgramEngines::loadCollector(GlimmerpostProgram& program) {
    // All four lists are needed; if one is missing the collector stays unloaded and CheckMailNow
    // does nothing.
    if (!program.Domains() || !program.Senders() || !program.Messages() || !program.Rules()) return;
    POP3CollectorForm::Hooks hooks;
    hooks.sessionStarted = [this] { report(program_, [](GlimmerpostMainForm& f) { f.POP3SessionStarted(); }); };
    hooks.sessionOutcome = [this](std::string_view account, std::string_view failure) {
        // The views are copied into strings owned by the inner call.
        report(program_, [a = std::string(account), w = std::string(failure)](GlimmerpostMainForm& f) {
            f.activity().POP3AccountResult(a, w);
        });
    };
    hooks.sessionEnded = [this](std::int32_t n) {
        report(program_, [n](GlimmerpostMainForm& f) { f.POP3SessionEnded(n); });
    };
    hooks.addNewMessage = [this](MessageType type, std::string_view account, std::string_view recipient,
                                 std::string_view subject) { return QueueMail(type, account, recipient, subject); };
    POP3CollectorForm::Lists lists{*program.Domains(), *program.Senders(), *program.Messages(), *program.Rules()};
    collector_ = std::make_unique<POP3CollectorForm>(lists, std::move(hooks));
    collector_->Form_Load();
}

// Each unload runs the engine's own unload before the object is destroyed, and does nothing when
// the engine is not loaded.
void ProgramEngines::unloadProxy() {
    if (proxy_) proxy_->Unload();
    proxy_.reset();
}

void ProgramEngines::unloadPop3Server() {
    if (pop3Server_) pop3Server_->Form_Unload();
    pop3Server_.reset();
}

void ProgramEngines::unloadCollector() {
    if (collector_) collector_->Form_Unload();
    collector_.reset();
}

}  // namespace mainwindow
