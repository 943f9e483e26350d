// New files under the first free name of a series, in an account's mail folders.
#include "core/model/SeriesFile.h"

#include <string>

#include "core/TempFolder.h"
#include "core/program/ProgramFiles.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;
namespace fs = std::filesystem;

// The fixture's series(base) gives a FileSeries with the stamp "STAMP" and names built as
// SeriesName(base, n) plus ".x". Its third member is null, so only files that already exist count
// as taken until a test sets a taken rule itself.
class SeriesFileTest : public testing_support::TempFolderTest {
protected:
    static files::FileSeries series(const std::string& base) {
        return {"STAMP", [base](int n) { return files::SeriesName(base, n) + ".x"; }, nullptr};
    }
};

// Any n of 1 or less gives the base unchanged. Larger numbers add an underscore and the number
// padded to four digits, so 42 becomes "37622D5_0042".
TEST(SeriesName, TheFirstIsTheBaseThenFourDigitNumbers) {
    struct Case { int n; const char* name; };
    const Case cases[] = {{1, "37622D5"}, {0, "37622D5"}, {2, "37622D5_0002"}, {42, "37622D5_0042"},
                          {9999, "37622D5_9999"}};
    for (const Case& c : cases) EXPECT_EQ(files::SeriesName("37622D5", c.n), c.name) << c.n;
}

// Because s.x already exists, number 1 is skipped and number 2 gives s_0002.x. The old file keeps
// its content and the new one gets "new".
TEST_F(SeriesFileTest, TakesTheFirstFreeNameAndNeverReplacesAFile) {
    WriteFile(dir() / "s.x", "old");
    std::string error;
    const fs::path made = files::CreateInSeries(dir(), series("s"), "new", &error);
    EXPECT_EQ(made, dir() / "s_0002.x") << error;
    EXPECT_EQ(ReadFile(dir() / "s.x"), "old");
    EXPECT_EQ(ReadFile(made), "new");

    // The caller's own rule of what is taken counts, not only the file itself.
    files::FileSeries guarded = series("g");
    // No g files exist, but the rule marks 1 to 4 as taken, so the first free number is 5 and the
    // name is g_0005.x.
    guarded.taken = [](const fs::path&, int n) { return n < 5; };
    EXPECT_EQ(files::CreateInSeries(dir(), guarded, "t"), dir() / "g_0005.x");
}

TEST_F(SeriesFileTest, FailuresSayWhyAndWriteNothing) {
    files::FileSeries full = series("f");
    // When every number is taken, the result is an empty path and the error names both the stamp
    // and the folder.
    full.taken = [](const fs::path&, int) { return true; };
    std::string error;
    EXPECT_TRUE(files::CreateInSeries(dir(), full, "t", &error).empty());
    EXPECT_EQ(error, "Every name for the time stamp STAMP is taken in " + dir().string());

    for (const char* account : {"", "  ", "..", "a/b"}) {
        error.clear();
        EXPECT_TRUE(files::CreateInAccountFolder(account, "OutBox", series("s"), "t", &error).empty());
        EXPECT_EQ(error, "The account name \"" + std::string(account) + "\" cannot be a folder name");
    }
    EXPECT_FALSE(fs::exists(ProgramFiles::AccountsFolder()));

    // A file where the account's MailDir should be: the folder cannot be made.
    WriteFile(ProgramFiles::InAccountsFolder("me@home.test") / "MailDir", "not a folder");
    error.clear();
    // A plain file named MailDir makes MailDir/InBox impossible to create. The error begins with
    // the full folder path and ": ", followed by the reason from the system.
    EXPECT_TRUE(files::CreateInAccountFolder("me@home.test", "InBox", series("s"), "t", &error).empty());
    EXPECT_EQ(error.rfind("Cannot create the folder " +
                              (ProgramFiles::InAccountsFolder("me@home.test") / "MailDir" / "InBox").string() + ": ",
                          0),
              0u)
        << error;
}

TEST_F(SeriesFileTest, TheAccountFolderIsMadeForATrimmedName) {
    // The blanks around the account name are trimmed before it becomes a folder name, and
    // AccountMailFolder gives the same folder. In an empty folder the first free name is the base
    // itself, s.x.
    const fs::path made = files::CreateInAccountFolder(" me@home.test ", "OutBox", series("s"), "t");
    const fs::path folder = ProgramFiles::InAccountsFolder("me@home.test") / "MailDir" / "OutBox";
    EXPECT_EQ(made, folder / "s.x");
    EXPECT_EQ(files::AccountMailFolder(" me@home.test ", "OutBox"), folder);
    EXPECT_EQ(ReadFile(made), "t");
}

}  // namespace
