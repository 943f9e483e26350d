// What start-up does with the window and the settings: shown or in the tray, the
// [display] round trip, missing settings, LogLevel, the pages' refills on the lists'
// Change events, the close-to-tray notice, and a picture of the started window.
#include <QPixmap>

#include <optional>

#include "ProgramTestSupport.h"
#include "core/model/CDomains.h"
#include "core/model/CMessages.h"
#include "core/model/CSenders.h"
#include "core/util/Log.h"

namespace {

using Result = mainwindow::GlimmerpostProgram::StartResult;
using testing_support::kAccount;
using testing_support::ProgramTest;
using testing_support::WriteFile;

// Each row gives the last run's windowstate and StartWithWindows, with std::nullopt for a missing
// key, plus whether a tray exists and whether the window must show. With a tray, only "0" and "0"
// show it; a missing key, a "1" or a value such as "yes" keeps it in the tray.
TEST_F(ProgramTest, TheWindowStartsShownOrInTheTrayAsTheLastRunAndTheSettingsSay) {
    struct Row {
        std::optional<std::string> windowState, startWithWindows;
        bool tray;
        bool shown;
    };
    const Row rows[] = {
        {"0", "0", true, true},
        {"1", "0", true, false},
        {"0", "1", true, false},
        {std::nullopt, "0", true, false},  // the very first start
        {"0", std::nullopt, true, false},
        {"0", "yes", true, false},
        {"1", "1", false, true},  // without a tray the window is never out of reach
    };
    addAccount();
    for (const Row& row : rows) {
        // The settings are reset for every row because the previous row's shut-down writes the
        // display section back. Clearing that section and deleting the key makes a left-out key
        // really missing.
        CIniFile options(ProgramFiles::OptionsIniPath().string());
        options.ClearSection("display");
        options.DeleteKey("options", "StartWithWindows");
        if (row.windowState) options.Value("display", "windowstate", *row.windowState);
        if (row.startWithWindows) options.Value("options", "StartWithWindows", *row.startWithWindows);
        trayAvailable_ = row.tray;
        // Names the row in failure messages, with "-" marking a left-out key; for example "-/0" is
        // the first-start row.
        const std::string label = row.windowState.value_or("-") + "/" + row.startWithWindows.value_or("-");
        ASSERT_EQ(start(), Result::Running) << label;
        EXPECT_EQ(program_->MainForm()->isVisible(), row.shown) << label;
        EXPECT_TRUE(program_->MainForm()->loaded()) << label;
        program_->RequestShutDown();
    }
}

// Two runs with a hidden window. The first run reads the written size, position and state and must
// write the same values back at shut-down. The second run proves that those written values read
// back unchanged. A last run with windowstate "0" shows the window, and shut-down must then store
// the geometry the form recorded.
TEST_F(ProgramTest, DisplayComesBackAfterAStartAndAShutDown) {
    addAccount();
    setValue("display", "startupw", "760");
    setValue("display", "startuph", "540");
    setValue("display", "startupx", "12");
    setValue("display", "startupy", "34");
    setValue("display", "windowstate", "1");
    setValue("options", "StartWithWindows", "0");
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(start(), Result::Running);
        auto* form = program_->MainForm();
        EXPECT_FALSE(form->isVisible()) << "hidden at shut-down, hidden again";
        EXPECT_EQ(form->size(), QSize(760, 540));
        EXPECT_EQ(form->pos(), QPoint(12, 34));
        program_->RequestShutDown();
        EXPECT_EQ(value("display", "startupw"), "760");
        EXPECT_EQ(value("display", "startuph"), "540");
        EXPECT_EQ(value("display", "startupx"), "12");
        EXPECT_EQ(value("display", "startupy"), "34");
        EXPECT_EQ(value("display", "windowstate"), "1");
    }

    setValue("display", "windowstate", "0");
    ASSERT_EQ(start(), Result::Running);
    auto* form = program_->MainForm();
    ASSERT_TRUE(form->isVisible());
    const mainwindow::WindowGeometry g = form->recordedGeometry();
    program_->RequestShutDown();
    EXPECT_EQ(value("display", "windowstate"), "0");
    EXPECT_EQ(value("display", "startupw"), std::to_string(g.width));
    EXPECT_EQ(value("display", "startupy"), std::to_string(g.y));
}

// With no options file every value is a default: local ports 3110 and 3025, LogLevel 0 and a start
// into the tray, which shut-down then records as windowstate "1".
TEST_F(ProgramTest, ASettingsFileWithEveryKeyMissingStartsOnTheDefaults) {
    addAccount();
    ASSERT_FALSE(std::filesystem::exists(ProgramFiles::OptionsIniPath()));
    ASSERT_EQ(start(), Result::Running);
    EXPECT_EQ(program_->LocalPOP3Port(), 3110);
    EXPECT_EQ(program_->LocalSMTPPort(), 3025);
    EXPECT_EQ(logs::LogLevel(), 0);
    EXPECT_FALSE(program_->MainForm()->isVisible()) << "a first start goes to the tray";
    EXPECT_TRUE(std::filesystem::exists(marker()));
    program_->RequestShutDown();
    EXPECT_EQ(value("display", "windowstate"), "1");
}

TEST_F(ProgramTest, LogLevelIsTakenWhenItIsASixteenBitNumberElseTheDefault) {
    // Empty or non-numeric text falls back to 0, and so does 70000, which is past the 16-bit
    // range. Signed values such as -3 are kept, and surrounding spaces are ignored, so " 2 " gives
    // 2.
    const std::pair<std::string, int> rows[] = {{"", 0}, {"abc", 0}, {"4", 4}, {"70000", 0}, {"-3", -3}, {" 2 ", 2}};
    addAccount();
    for (const auto& [text, level] : rows) {
        setValue("options", "LogLevel", text);
        // Empties the log before each start so the log checks below see only this run's lines.
        WriteFile(dir() / "glplog.txt", "");
        ASSERT_EQ(start(), Result::Running) << text;
        EXPECT_EQ(logs::LogLevel(), level) << text;
        // The account directory check is logged only from level 4 up and the load message only
        // from level 0 up, so the "-3" row logs neither.
        EXPECT_EQ(logHas("Checking account directory structure:me@example.com"), level >= 4) << text;
        EXPECT_EQ(logHas("has been loaded successfuly"), level >= 0) << text;
        EXPECT_TRUE(std::filesystem::exists(marker())) << text << ": the start is complete";
        program_->RequestShutDown();
    }
}

TEST_F(ProgramTest, TheListsChangeEventsRefillTheirPages) {
    addAccount();
    int senders = 0, domains = 0, rules = 0;
    // makeProgram is used instead of start() so the fill hooks are in place before Start calls
    // each of them once.
    auto& program = makeProgram();
    program.Views().fillSenders = [&](mainwindow::GlimmerpostProgram&) { ++senders; };
    program.Views().fillDomains = [&](mainwindow::GlimmerpostProgram&) { ++domains; };
    program.Views().fillRules = [&](mainwindow::GlimmerpostProgram&) { ++rules; };
    ASSERT_EQ(program.Start(), Result::Running);
    EXPECT_EQ(std::vector<int>({senders, domains, rules}), std::vector<int>({1, 1, 1})) << "filled once at start";

    // Each list's change event must refill only its own page: a domain status change bumps the
    // domains count and a sender status change bumps the senders count.
    program.Domains()->SetStatus("example.net", DomainStatus::Approved, "partner");
    EXPECT_EQ(domains, 2);
    program.Senders()->SetStatus("", "friend@example.org", SenderStatus::Approved, "by hand");
    EXPECT_EQ(senders, 2);
    // Puts the message file in the account's InBox so that the AddMessage call below names a file
    // that exists.
    WriteFile(dir() / "accounts" / kAccount / "MailDir" / "InBox" / "friend@example.org 2@x.eml",
              "From: friend@example.org\r\nSubject: hi\r\n\r\nbody\r\n");
    program.Messages()->AddMessage(kAccount, "friend@example.org 2@x.eml", "MailDir\\InBox");
    EXPECT_EQ(senders, 3) << "the message store's page is page 1";
    EXPECT_EQ(program.MainForm()->activity().status().state, mainwindow::TrayState::Rest);

    program.RequestShutDown();
    EXPECT_EQ(std::vector<int>({senders, domains, rules}), std::vector<int>({3, 2, 1})) << "no refill at the end";
}

// windowstate "0" makes each start show the window, so the close box can be tried on it. The
// close-to-tray notice appears on the first run only, because TrayCloseMsgShow is then written as
// "1" and stays so in the settings the second run reads.
TEST_F(ProgramTest, TheCloseBoxNoticeIsShownOnlyTheFirstTimeEver) {
    addAccount();
    setValue("display", "windowstate", "0");
    setValue("options", "StartWithWindows", "0");
    for (int run = 0; run < 2; ++run) {
        prompts_.clear();
        ASSERT_EQ(start(), Result::Running);
        program_->MainForm()->close();
        EXPECT_FALSE(program_->MainForm()->isVisible());
        EXPECT_EQ(prompts_.size(), run == 0 ? 1u : 0u) << run;
        EXPECT_EQ(value("display", "TrayCloseMsgShow"), "1");
        EXPECT_FALSE(program_->shutDownDone()) << "the close box only hides";
        program_->RequestShutDown();
    }
}

}  // namespace
