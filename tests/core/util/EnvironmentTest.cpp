#include "core/util/Environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

TEST(Environment, ClockCanBePinnedAndRestored) {
    env::SetClock([] { return env::LocalTime{2026, 12, 8, 7, 52, 6}; });
    EXPECT_EQ(env::Now().minute, 52);
    env::SetClock(nullptr);
    EXPECT_GE(env::Now().year, 2024);
}

// The first look at the program folder, before any was set, may find the working
// folder gone; the child runs alone (threadsafe style) so that the look is its first.
TEST(Environment, AWorkingFolderThatWasRemovedLeavesTheProgramFolderEmpty) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    namespace fs = std::filesystem;
    EXPECT_EXIT(
        {
            const fs::path gone = fs::temp_directory_path() / ("glp-gone-" + std::to_string(::getpid()));
            std::error_code ec;
            fs::create_directory(gone, ec);
            if (ec || ::chdir(gone.c_str()) != 0 || ::rmdir(gone.c_str()) != 0) std::_Exit(2);
            std::_Exit(env::ProgramFolder().empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
