#pragma once
// The real program as a child process on a test's temporary program folder: one
// account (disabled) with its folders, and the engines on ports the test holds, never
// on the defaults.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <filesystem>
#include <string>

#include "core/formats/CIniFile.h"
#include "core/program/ProgramFiles.h"
#include "support/CommandLineRun.h"

namespace testing_support {

inline void PrepareProgramFolder(const std::filesystem::path& folder, quint16 pop3Port, quint16 smtpPort) {
    CIniFile accounts((folder / "accounts.ini").string());
    accounts.Value("me@example.com", "AccountEnabled", "0");
    CIniFile options(ProgramFiles::OptionsIniPath().string());
    options.Value("options", "POP3ServerPort", std::to_string(pop3Port));
    options.Value("options", "SMTPServerPort", std::to_string(smtpPort));
    for (const char* leaf : {"InBox", "OutBox", "WaitingAuth", "Recycled"})
        std::filesystem::create_directories(folder / "accounts" / "me@example.com" / "MailDir" / leaf);
}

// Starts the program on the folder, offscreen, its errors on the test's stderr.
inline void StartProgramProcess(QProcess& program, const std::filesystem::path& folder) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("GLIMMERPOST_HOME");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(ProgramPath("glimmerpost"), {"--home", QString::fromStdString(folder.string())});
}

}  // namespace testing_support
