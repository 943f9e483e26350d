// The real program, end to end: it starts on a temporary data folder, a second start
// on the same folder ends at once and leaves the first one's files alone, and SIGTERM
// takes the orderly end with exit code 0. Its data folder and files are its user's
// alone, and its local servers serve no other user's process.
#include <QProcess>
#include <QProcessEnvironment>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/formats/CIniFile.h"
#include "core/program/ProgramFiles.h"
#include "core/TempFolder.h"
#include "ProgramProcessSupport.h"
#include "platform/EventWait.h"
#include "support/CommandLineRun.h"
#include "support/Peers.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::WriteFile;
using testing_support::CommandResult;
using testing_support::PeerProgram;
using testing_support::RunCommand;

constexpr qint64 kStartMs = 20000;  // generous for the sanitizer build
constexpr qint64 kEndMs = 15000;

struct FileState {
    std::string bytes;
    fs::file_time_type written;
    bool operator==(const FileState&) const = default;
};

std::map<std::string, FileState> snapshot(const fs::path& folder) {
    std::map<std::string, FileState> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = {ReadFile(entry.path()), entry.last_write_time()};
    return files;
}

class ProgramProcessTest : public testing_support::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        platform::InstallEventPump();
        testing_support::PrepareProgramFolder(dir(), pop3Port.port(), smtpPort.port());
        // An old log above the default limit of 32 KB, for the trim at the end.
        std::string old;
        for (int i = 0; old.size() < 40000; ++i) old += "12-01-2026 10:00:00  i old line " + std::to_string(i) + "\r\n";
        WriteFile(dir() / "glplog.txt", old);
    }

    void startProgram(QProcess& p) { testing_support::StartProgramProcess(p, dir()); }

    // The engines' ports, held for the program until the test ends.
    const testing_support::ReservedPort pop3Port, smtpPort;
};

TEST_F(ProgramProcessTest, StartsOnceEndsOnSigtermAndASecondStartTouchesNothing) {
    QProcess first;
    startProgram(first);
    ASSERT_TRUE(first.waitForStarted(kStartMs));
    ASSERT_TRUE(platform::WaitUntil(
        [&] { return fs::exists(dir() / "glpcs.flg") || first.state() == QProcess::NotRunning; }, kStartMs));
    ASSERT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(logHas("glimmerpost 1.0 is loading"));
    EXPECT_TRUE(logHas("glimmerpost has been loaded successfuly"));
    const auto before = snapshot(dir());

    QProcess second;
    startProgram(second);
    ASSERT_TRUE(second.waitForStarted(kStartMs));
    ASSERT_TRUE(platform::WaitUntil([&] { return second.state() == QProcess::NotRunning; }, kEndMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(snapshot(dir()) == before) << "the first instance's files are as they were";
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    ASSERT_TRUE(platform::WaitUntil([&] { return first.state() == QProcess::NotRunning; }, kEndMs));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_FALSE(fs::exists(dir() / "glpcs.flg"));
    const CIniFile options((dir() / "glimmerpost.ini").string());
    EXPECT_FALSE(options.Value("display", "windowstate").empty());
    EXPECT_FALSE(options.Value("display", "startupw").empty());
    const std::string log = programLog();
    EXPECT_TRUE(log.ends_with(" i glimmerpost closed\r\n"));
    EXPECT_LT(log.size(), 36000u) << "trimmed to about 32 KB";
    EXPECT_EQ(log.rfind("12-01-2026", 0), 0u) << "cut at a line boundary";
    EXPECT_NE(log.find("glimmerpost has been loaded successfuly"), std::string::npos) << "the newest lines stay";
    EXPECT_FALSE(fs::exists(dir() / "tmplog.txt"));
}

std::string modeText(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "missing";
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return text;
}

// Every folder and file in the data folder is closed to other users, those kept from
// before as well as those the program writes while it runs; one log line tells what
// start-up tightened.
TEST_F(ProgramProcessTest, TheDataFolderAndEveryFileInItAreTheUsersAlone) {
    const fs::path inbox = dir() / "accounts" / "me@example.com" / "MailDir" / "InBox";
    WriteFile(inbox / "old-message.eml", "From: a@b.example\r\n\r\nold mail\r\n");
    WriteFile(dir() / "senders.ini", "[a@b.example]\r\n");
    for (const auto& entry : fs::recursive_directory_iterator(dir()))
        fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
    fs::permissions(dir(), fs::perms(0755));
    const fs::path outside = dir().parent_path() / ("glp-outside-" + std::to_string(::getpid()));
    WriteFile(outside, "not the program's");
    fs::permissions(outside, fs::perms(0644));
    fs::create_symlink(outside, dir() / "link-to-outside");

    QProcess program;
    startProgram(program);
    ASSERT_TRUE(program.waitForStarted(kStartMs));
    ASSERT_TRUE(platform::WaitUntil(
        [&] { return fs::exists(dir() / "glpcs.flg") || program.state() == QProcess::NotRunning; }, kStartMs));
    program.terminate();
    ASSERT_TRUE(platform::WaitUntil([&] { return program.state() == QProcess::NotRunning; }, kEndMs));

    EXPECT_TRUE(logHas("made private: ")) << programLog();
    std::size_t checked = 0;
    EXPECT_EQ(modeText(dir()), "0700");
    for (const auto& entry : fs::recursive_directory_iterator(dir())) {
        if (entry.is_symlink()) continue;
        ++checked;
        EXPECT_EQ(modeText(entry.path()), entry.is_directory() ? "0700" : "0600")
            << fs::relative(entry.path(), dir()).string();
    }
    EXPECT_GT(checked, 10u) << "the logs, settings, marker files and messages were looked at";
    EXPECT_EQ(modeText(outside), "0644") << "a link is not followed";
    fs::remove(outside);
}

// A process of another user (made for the test, removed after) is closed on at both
// local servers before it is greeted, and the refusals are logged; the user's own
// process is served.
TEST_F(ProgramProcessTest, AnotherUsersProcessIsRefusedBeforeTheGreeting) {
    GLP_REQUIRE_PEERS(PeerProgram::Python);
    if (::geteuid() != 0) GTEST_SKIP() << "making a second user needs root";
    const testing_support::TemporaryUser user;
    ASSERT_FALSE(user.name().isEmpty()) << user.error();
    const QString& other = user.name();

    QProcess program;
    startProgram(program);
    ASSERT_TRUE(program.waitForStarted(kStartMs));
    ASSERT_TRUE(platform::WaitUntil(
        [&] { return fs::exists(dir() / "glpcs.flg") || program.state() == QProcess::NotRunning; }, kStartMs));
    const QString firstBytes = QStringLiteral(R"PY(
import socket, sys
with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5) as s:
    s.settimeout(5)
    try:
        print(repr(s.recv(64)))
    except socket.timeout:
        print("silent")
)PY");
    for (const quint16 port : {pop3Port.port(), smtpPort.port()}) {
        SCOPED_TRACE(port);
        const CommandResult theirs = RunCommand(
            "runuser", {"-u", other, "--", "/usr/bin/python3", "-c", firstBytes, QString::number(port)});
        ASSERT_TRUE(theirs.ok()) << theirs.describe();
        EXPECT_EQ(theirs.out.trimmed(), "b''") << "closed without a byte";
        const CommandResult ours = RunCommand("/usr/bin/python3", {"-c", firstBytes, QString::number(port)});
        ASSERT_TRUE(ours.ok()) << ours.describe();
        EXPECT_TRUE(ours.out.startsWith("b'+OK") || ours.out.startsWith("b'220")) << ours.out.toStdString();
    }
    program.terminate();
    ASSERT_TRUE(platform::WaitUntil([&] { return program.state() == QProcess::NotRunning; }, kEndMs));
    EXPECT_TRUE(logHas("POP3 Server Error! Refused 1 connections from processes of other users")) << programLog();
    EXPECT_TRUE(logHas("SMTP proxy Error! Refused 1 connections from processes of other users"));
}

// --help and --version answer without a display or a data folder; a wrong option
// prints the usage and ends with 2, also without touching a data folder.
TEST(ProgramCommandLine, HelpVersionAndWrongOptions) {
    testing_support::ExpectCommandLine("glimmerpost",
                                       {
                                           {{"--version"}, 0, "glimmerpost 1.0.0\n"},
                                           {{"--help"}, 0, "Usage: glimmerpost [--home DIR]"},
                                           {{"-platform", "offscreen", "--bogus"}, 2, ""},
                                           {{"-platform", "offscreen", "--home"}, 2, ""},
                                       },
                                       "Usage: glimmerpost", kEndMs);
}

}  // namespace
