/*
 * Tests the startup steps that work on the program's files inside a temporary folder. It covers
 * the fixed log texts and the rule that reads the accounts file to decide whether the setup wizard
 * runs and whether the program closes. It also covers the creation of each account's mail folders
 * with the outbox warning, the running marker file, and the display state kept in the options
 * file. The fixture can replace the prompt handler with one that records each request and answers
 * OK, and it puts the default back in TearDown before the temporary folder is removed.
 */
#include "core/program/StartupFiles.h"

#include <string>
#include <vector>

#include "core/TempFolder.h"
#include "core/program/DisplaySettings.h"
#include "core/program/ProgramFiles.h"
#include "core/program/ProgramSettings.h"
#include "core/util/Prompt.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;
namespace fs = std::filesystem;

class StartupFilesTest : public testing_support::TempFolderTest {
protected:
    // The recording lambda captures this, so it is removed before the fixture goes away.
    void TearDown() override {
        Prompt::SetPrompt(nullptr);
        TempFolderTest::TearDown();
    }
    // Every prompt shown after this call is appended to prompts_ and answered with OK.
    void recordPrompts() {
        Prompt::SetPrompt([this](const Prompt::Request& r) {
            prompts_.push_back(r);
            return Prompt::Answer::OK;
        });
    }
    std::vector<Prompt::Request> prompts_;
};

TEST(StartupTextsTest, LogLinesAreExact) {
    EXPECT_EQ(Startup::LoadingLogText(), "glimmerpost 1.0 is loading");
    EXPECT_EQ(Startup::ClosingUnconfiguredLogText(), "glimmerpost is closing due to unconfigured accounts");
    EXPECT_EQ(Startup::LoadedLogText(), "glimmerpost has been loaded successfuly");
    EXPECT_EQ(Startup::ClosedLogText(), "glimmerpost closed");
}

// Only the length of the text after trimming matters. Up to three characters runs the wizard, and
// fewer than three also closes the program. Embedded NUL bytes count, so the five-byte literal
// made with ""s is long enough for neither.
TEST(StartupRuleTest, SectionTextLengthDecidesWizardAndClosing) {
    using std::string_literals::operator""s;
    struct Case { std::string text; bool wizard, closes; };
    const Case cases[] = {
        {"", true, true},
        {"ab", true, true},
        {"  ab  ", true, true},
        {"abc", true, false},  // the wizard runs, but the program does not close
        {"a\0b\0c"s, false, false},
        {"bob@example.com", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Startup::NeedsSetupWizard(c.text), c.wizard) << c.text;
        EXPECT_EQ(Startup::ClosesUnconfigured(c.text), c.closes) << c.text;
    }
}

// An empty accounts file triggers both results, and one account section with a single key clears
// both.
TEST_F(StartupFilesTest, ARuleOnTheFileItself) {
    CIniFile accounts(ProgramFiles::AccountsIniPath().string());
    EXPECT_TRUE(Startup::NeedsSetupWizard(accounts));
    EXPECT_TRUE(Startup::ClosesUnconfigured(accounts));
    accounts.Value("me@example.com", "DisplayName", "Me");
    EXPECT_FALSE(Startup::NeedsSetupWizard(accounts));
    EXPECT_FALSE(Startup::ClosesUnconfigured(accounts));
}

// The log level is set before the check, and the check's informational lines are looked for below.
TEST_F(StartupFilesTest, CheckAccountFoldersCreatesTheMissingFoldersAndLogs) {
    logs::SetLogLevel(4);
    recordPrompts();
    WriteFile(ProgramFiles::AccountsIniPath(), "[a@x.com]\r\nDisplayName=A\r\n[b@x.com]\r\nDisplayName=B\r\n");
    const CIniFile accounts(ProgramFiles::AccountsIniPath().string());
    const ProgramSettings settings;
    ASSERT_TRUE(Startup::EnsureAccountsFolder());
    // The check returns false when it had to create any folder, and true once every folder already
    // existed, as the next call shows.
    EXPECT_FALSE(Startup::CheckAccountFolders(accounts, settings));
    for (const char* account : {"a@x.com", "b@x.com"})
        for (const char* sub : {"MailDir/InBox", "MailDir/OutBox", "MailDir/WaitingAuth", "MailDir/Recycled"})
            EXPECT_TRUE(fs::is_directory(ProgramFiles::InAccountsFolder(account) / sub)) << account << " " << sub;
    const std::string log = programLog();
    EXPECT_NE(log.find("  i Checking account directory structure:a@x.com\r\n"), std::string::npos);
    EXPECT_NE(log.find("  i Checking account directory structure:b@x.com\r\n"), std::string::npos);
    EXPECT_TRUE(prompts_.empty());

    EXPECT_TRUE(Startup::CheckAccountFolders(accounts, settings));  // nothing missing now
    // Removing a single subfolder of one account is enough to make the check report false again.
    fs::remove(ProgramFiles::InAccountsFolder("b@x.com") / "MailDir" / "Recycled");
    EXPECT_FALSE(Startup::CheckAccountFolders(accounts, settings));
}

// Only files ending in .eml count, in either case, so the parked .emr file is left out. That gives
// the first account 3 against a limit of 2; the second account has exactly 2, which is not over
// the limit, so only one prompt appears.
TEST_F(StartupFilesTest, CheckAccountFoldersWarnsWhenTheOutBoxHoldsTooManyMails) {
    recordPrompts();
    WriteFile(ProgramFiles::AccountsIniPath(), "[a@x.com]\r\nK=1\r\n[b@x.com]\r\nK=1\r\n");
    WriteFile(ProgramFiles::OptionsIniPath(), "[options]\r\nMaxUnsentMessages=2\r\n");
    const fs::path outA = ProgramFiles::InAccountsFolder("a@x.com") / "MailDir" / "OutBox";
    const fs::path outB = ProgramFiles::InAccountsFolder("b@x.com") / "MailDir" / "OutBox";
    for (const char* f : {"1.eml", "2.EML", "3.eml", "parked.emr"}) WriteFile(outA / f, "x");
    for (const char* f : {"1.eml", "2.eml"}) WriteFile(outB / f, "x");  // at the limit: no warning
    EXPECT_EQ(Startup::CountOutBoxMessages("a@x.com"), 3u);

    const CIniFile accounts(ProgramFiles::AccountsIniPath().string());
    Startup::CheckAccountFolders(accounts, ProgramSettings());
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(prompts_[0].text, "You have 3 unsent registration requests and confirmations from a@x.com\r\n"
                                "Please check settings of your SMTP server");
    EXPECT_EQ(prompts_[0].caption, "Possible misconfiguration...");
    EXPECT_EQ(prompts_[0].kind, Prompt::Kind::Critical);
    EXPECT_EQ(prompts_[0].buttons, Prompt::Buttons::OK);
}

// A section name that climbs out with ../ is not made into a folder. Nothing appears beside the
// accounts folder, and the check reports false.
TEST_F(StartupFilesTest, AnAccountNameThatIsNoFolderNameIsSkipped) {
    WriteFile(ProgramFiles::AccountsIniPath(), "[../outside]\r\nK=1\r\n");
    const CIniFile accounts(ProgramFiles::AccountsIniPath().string());
    EXPECT_FALSE(Startup::CheckAccountFolders(accounts, ProgramSettings()));
    EXPECT_FALSE(fs::exists(dir() / "outside"));
}

// The marker holds the fixed test clock in the log form, followed by CRLF. A second write replaces
// the file instead of appending to it, and deleting a marker that is already gone still succeeds.
TEST_F(StartupFilesTest, RunningMarkerIsWrittenFoundAndDeleted) {
    EXPECT_FALSE(Startup::RunningMarkerExists());
    ASSERT_TRUE(Startup::WriteRunningMarker());
    EXPECT_TRUE(Startup::RunningMarkerExists());
    EXPECT_EQ(ReadFile(dir() / "glpcs.flg"), "12-08-2026 07:52:06\r\n");
    ASSERT_TRUE(Startup::WriteRunningMarker());  // replaced, not appended
    EXPECT_EQ(ReadFile(dir() / "glpcs.flg"), "12-08-2026 07:52:06\r\n");
    ASSERT_TRUE(Startup::DeleteRunningMarker());
    EXPECT_FALSE(Startup::RunningMarkerExists());
    EXPECT_TRUE(Startup::DeleteRunningMarker());
}

// The window starts hidden unless both texts read as integers and neither of them is 1. An empty
// or non-numeric text counts as hidden, surrounding spaces are accepted, and 2 behaves like 0.
TEST(DisplayRuleTest, StartsHiddenUnlessBothConvertAndNeitherIsOne) {
    struct Case { const char* windowState; const char* startWithWindows; bool hidden; };
    const Case cases[] = {
        {"0", "0", false}, {"1", "0", true},  {"0", "1", true},   {"1", "1", true},
        {"0", "", true},   {"", "0", true},   {"", "", true},     {"0", "yes", true},
        {"2", "0", false}, {"0", " 0 ", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Display::StartsHidden(c.windowState, c.startWithWindows), c.hidden)
            << '"' << c.windowState << "\" \"" << c.startWithWindows << '"';
}

// With a fresh options file the geometry reads as all zeros, and the window starts hidden because
// both keys are missing.
TEST_F(StartupFilesTest, DisplayStateRoundTrips) {
    CIniFile options(ProgramFiles::OptionsIniPath().string());
    EXPECT_TRUE(Display::StartsHidden(options));  // the very first start
    const Display::WindowGeometry none = Display::ReadWindowGeometry(options);
    EXPECT_FALSE(none.width || none.height || none.left || none.top);

    options.Value("options", "StartWithWindows", "0");
    // The display section is written after the existing options section, with the keys in the
    // order y, x, w, h, state, and the file is saved at once.
    ASSERT_TRUE(Display::WriteWindowState(options, -8, 40, 1024, 700, false));
    EXPECT_EQ(ReadFile(ProgramFiles::OptionsIniPath()),
              "[options]\r\nStartWithWindows=0\r\n[display]\r\nstartupy=40\r\nstartupx=-8\r\nstartupw=1024\r\n"
              "startuph=700\r\nwindowstate=0\r\n");
    const Display::WindowGeometry g = Display::ReadWindowGeometry(options);
    EXPECT_EQ(g.left, -8);
    EXPECT_EQ(g.top, 40);
    EXPECT_EQ(g.width, 1024);
    EXPECT_EQ(g.height, 700);
    EXPECT_FALSE(Display::StartsHidden(options));
    // The last argument stores windowstate 1, which makes the next start hidden.
    ASSERT_TRUE(Display::WriteWindowState(options, 0, 0, 800, 600, true));
    EXPECT_TRUE(Display::StartsHidden(options));  // shut down while in the tray

    // Each geometry field is read on its own. A non-number or a value beyond int gives 0 for that
    // field only, a decimal is rounded (12.6 becomes 13), and top keeps the 0 written last.
    options.Value("display", "startupw", "wide");
    options.Value("display", "startuph", "99999999999");
    options.Value("display", "startupx", "12.6");
    const Display::WindowGeometry partial = Display::ReadWindowGeometry(options);
    EXPECT_FALSE(partial.width);
    EXPECT_FALSE(partial.height);
    EXPECT_EQ(partial.left, 13);
    EXPECT_EQ(partial.top, 0);

    EXPECT_FALSE(Display::TrayCloseMsgShown(options));
    ASSERT_TRUE(Display::SetTrayCloseMsgShown(options));
    EXPECT_TRUE(Display::TrayCloseMsgShown(options));
    EXPECT_EQ(options.Value("display", "TrayCloseMsgShow"), "1");
}

}  // namespace

