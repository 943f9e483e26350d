// The confirmation questions that "Always use confirmation dialogs" switches.
#include "core/program/Confirmations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/TempFolder.h"
#include "core/program/ProgramFiles.h"

namespace {

// The fixture replaces the prompt with one that records each question and answers No. TearDown
// removes it and clears the closing flag so later tests start from the defaults.
class ConfirmationsTest : public testing_support::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        Prompt::SetPrompt([this](const Prompt::Request& r) {
            asked.push_back(r.text);
            return Prompt::Answer::No;
        });
    }
    void TearDown() override {
        Prompt::SetPrompt(nullptr);
        Prompt::SetClosing(false);
        TempFolderTest::TearDown();
    }
    // Writes UseConfirmations into the options file with CR LF line ends.
    static void store(const std::string& value) {
        testing_support::WriteFile(ProgramFiles::OptionsIniPath(), "[options]\r\nUseConfirmations=" + value + "\r\n");
    }
    std::vector<std::string> asked;
};

TEST_F(ConfirmationsTest, TheQuestionsAreAskedUnlessSwitchedOff) {
    // Both an empty value and 1 mean the question is asked, and its answer is returned.
    for (const char* v : {"", "1"}) {
        store(v);
        asked.clear();
        EXPECT_EQ(Confirmations::AskToConfirm("Are you sure?", "Title"), Prompt::Answer::No) << v;
        EXPECT_EQ(asked, std::vector<std::string>{"Are you sure?"});
    }
    // With 0, Wanted is false and AskToConfirm answers Yes without asking. While the program is
    // closing, it answers No, and still asks nothing.
    store("0");
    asked.clear();
    EXPECT_FALSE(Confirmations::Wanted());
    EXPECT_EQ(Confirmations::AskToConfirm("Are you sure?", "Title"), Prompt::Answer::Yes);
    EXPECT_TRUE(asked.empty());
    // While the program closes nothing goes ahead, asked or not.
    Prompt::SetClosing(true);
    EXPECT_EQ(Confirmations::AskToConfirm("Are you sure?", "Title"), Prompt::Answer::No);
    EXPECT_TRUE(asked.empty());
}

}  // namespace
