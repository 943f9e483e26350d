// glimmerpost-approval: see approval/ApprovalService.h.
#include <QCoreApplication>

#include <iostream>

#include "approval/ApprovalService.h"
#include "approval/ServiceOptions.h"
#include "core/program/CommandLine.h"
#include "core/util/Log.h"
#include "platform/ProgramMain.h"

namespace {

// Passed to RunServiceMain and to the error answer in run(), so help and errors show the same
// usage.
const CommandLine::Usage kUsage{
    "glimmerpost-approval",
    "The approval page of Glimmerpost's registration requests: it asks a sender for his\n"
    "name and reason and mails the registration reply to the account he wrote to.\n"
    "--listen and --smtp are required; it keeps no data folder.",
    {{"--listen HOST:PORT", "where the page listens (port 0: any free port)"},
     {"--smtp HOST:PORT", "the SMTP relay the replies go through"},
     {"--from ADDRESS", "the replies' sender (register@glimmerpost.example)"},
     {"--key FILE", "the installation.key of the one installation served: only its links are taken"}}};

int run(QCoreApplication& app, const std::vector<std::string>& arguments) {
    std::string error;
    const std::optional<approval::ServiceOptions> options = approval::ParseOptions(arguments, &error);
    // A bad command line is answered with the usage and the parse error, and CommandLine::Answer
    // gives the exit code.
    if (!options) return CommandLine::Answer(kUsage, CommandLine::Action::Error, error);
    // The service keeps no program log; its lines go to standard error.
    logs::SetLogLevel(-1);
    approval::ApprovalService service(*options);
    const quint16 port = service.start();
    // A port of 0 from start() means the service could not listen. Otherwise it is the bound port,
    // which differs from the option when --listen gave port 0.
    if (port == 0) return 1;
    std::cout << "listening on " << options->listen.host << ":" << port << std::endl;
    // The event loop runs the service from here until the application quits.
    return app.exec();
}

}  // namespace

// --help and --version are answered by RunServiceMain before run() is called.
int main(int argc, char** argv) { return platform::RunServiceMain(argc, argv, kUsage, run); }
