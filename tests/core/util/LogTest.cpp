#include "core/util/Log.h"

#include "core/TempFolder.h"
#include "core/program/LogTrim.h"

#include <algorithm>

namespace {

using testing_support::ReadFile;

class LogTest : public testing_support::TempFolderTest {};

TEST_F(LogTest, LineFormatsAreExact) {
    MiscFuncs::WriteLog(0, "#", "x");
    MiscFuncs::WriteMessageLog("bob@example.com", "Accepted", "Sender is approved");
    EXPECT_EQ(programLog(), "12-08-2026 07:52:06  # x\r\n");
    EXPECT_EQ(ReadFile(dir() / "msglog.txt"),
              "12-08-2026 07:52:06 Message from bob@example.com Accepted because Sender is approved\r\n");
}

TEST_F(LogTest, LevelFilterComparesSigned) {
    struct Case { std::int16_t logLevel, lineLevel; bool written; };
    const Case cases[] = {{0, 0, true}, {0, 1, false}, {0, 4, false}, {4, 4, true},
                          {3, 4, false}, {-1, 0, false}, {2, -1, true}};
    for (const Case& c : cases) {
        std::filesystem::remove(dir() / "glplog.txt");
        logs::SetLogLevel(c.logLevel);
        MiscFuncs::WriteLog(c.lineLevel, "i", "t");
        EXPECT_EQ(!programLog().empty(), c.written) << c.logLevel << " / " << c.lineLevel;
    }
}

TEST_F(LogTest, UnwritableFolderLosesTheEntryQuietly) {
    env::SetProgramFolder(dir() / "missing" / "folder");
    MiscFuncs::WriteLog(0, "i", "lost");  // must neither throw nor create anything
    MiscFuncs::WriteMessageLog("a", "b", "c");
    EXPECT_FALSE(std::filesystem::exists(dir() / "missing"));
}

// The log keeps its file open between lines; a line still goes to the file the path
// names when it is written, whatever happened to the file since the last line.
TEST_F(LogTest, EachLineGoesToTheFileThePathNamesThen) {
    const std::filesystem::path log = dir() / "msglog.txt";
    const std::string line = "12-08-2026 07:52:06 Message from a b because c\r\n";
    MiscFuncs::WriteMessageLog("a", "b", "c");
    // Replaced by rename, as the log trim does.
    testing_support::WriteFile(dir() / "trimmed", "kept\r\n");
    std::filesystem::rename(dir() / "trimmed", log);
    MiscFuncs::WriteMessageLog("a", "b", "c");
    EXPECT_EQ(ReadFile(log), "kept\r\n" + line);
    // Cut in place.
    std::filesystem::resize_file(log, 0);
    MiscFuncs::WriteMessageLog("a", "b", "c");
    EXPECT_EQ(ReadFile(log), line);
    // Removed.
    std::filesystem::remove(log);
    MiscFuncs::WriteMessageLog("a", "b", "c");
    EXPECT_EQ(ReadFile(log), line);
    // Another program folder.
    std::filesystem::create_directories(dir() / "other");
    env::SetProgramFolder(dir() / "other");
    MiscFuncs::WriteMessageLog("a", "b", "c");
    EXPECT_EQ(ReadFile(dir() / "other" / "msglog.txt"), line);
    EXPECT_EQ(ReadFile(log), line);
}

TEST(OneLineText, KeepsOneLineAndCutsLongText) {
    struct Case { std::string_view text; std::size_t cap; std::string_view expected; };
    const Case cases[] = {
        {"plain text", 100, "plain text"},
        {"tab\tkept", 100, "tab\tkept"},
        {"ends with a line end\r\n", 100, "ends with a line end"},
        {"ends with a bare LF\n", 100, "ends with a bare LF"},
        {"ends with a bare CR\r", 100, "ends with a bare CR"},
        {"250-one\r\n250-two\n250 three", 100, "250-one 250-two 250 three"},
        {"a\r\n12-01-2026 00:00:00  i forged", 100, "a 12-01-2026 00:00:00  i forged"},
        {"bare\rCR", 100, "bare?CR"},
        {std::string_view("nul\0esc\x1b del\x7f", 13), 100, "nul?esc? del?"},
        {"8-bit \xe9\xff stays", 100, "8-bit \xe9\xff stays"},
        {"abcdef", 6, "abcdef"},
        {"abcdefg", 6, "abcdef..."},
        {"abcdefg\r\n", 7, "abcdefg"},
        {"", 10, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(logs::OneLineText(c.text, c.cap), c.expected) << c.text;
}

TEST_F(LogTest, BothLogsWriteEveryTextAsOneBoundedLine) {
    MiscFuncs::WriteLog(0, "#", "Error in SafeDir \r\n12-08-2026 07:52:06  i forged\x01");
    MiscFuncs::WriteLog(0, "!", std::string(5000, 'x'));
    MiscFuncs::WriteMessageLog("evil\r\n12-08-2026 07:52:06 Message from a", "Accepted\x1b",
                               std::string(3000, 'r'));
    const std::string longText(logs::kMaxLogText, 'x');
    EXPECT_EQ(programLog(), "12-08-2026 07:52:06  # Error in SafeDir  12-08-2026 07:52:06  i forged?\r\n"
                            "12-08-2026 07:52:06  ! " + longText + "...\r\n");
    EXPECT_EQ(ReadFile(dir() / "msglog.txt"),
              "12-08-2026 07:52:06 Message from evil 12-08-2026 07:52:06 Message from a Accepted? because " +
                  std::string(logs::kMaxLogText, 'r') + "...\r\n");
}

}  // namespace

namespace {

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// A refusal repeated thousands of times a second is ten lines and one with the count,
// written when another line (or another second) comes; nothing is lost or doubled.
TEST_F(LogTest, ABurstOfOneLineIsWrittenWithItsCount) {
    int second = 6;
    env::SetClock([&] { return env::LocalTime{2026, 12, 8, 7, 52, second}; });
    for (int i = 0; i < 5000; ++i) MiscFuncs::WriteLog(0, "#", "refused");
    MiscFuncs::WriteLog(0, "i", "other");
    for (int i = 0; i < 30; ++i) MiscFuncs::WriteLog(0, "#", "refused");
    second = 7;
    for (int i = 0; i < 12; ++i) MiscFuncs::WriteLog(0, "#", "refused");
    logs::FlushProgramLog();
    std::string expected;
    for (int i = 0; i < 10; ++i) expected += "12-08-2026 07:52:06  # refused\r\n";
    expected += "12-08-2026 07:52:06  # refused (4990 times more)\r\n";
    expected += "12-08-2026 07:52:06  i other\r\n";
    for (int i = 0; i < 10; ++i) expected += "12-08-2026 07:52:06  # refused\r\n";
    expected += "12-08-2026 07:52:06  # refused (20 times more)\r\n";
    for (int i = 0; i < 10; ++i) expected += "12-08-2026 07:52:07  # refused\r\n";
    expected += "12-08-2026 07:52:07  # refused (2 times more)\r\n";
    EXPECT_EQ(programLog(), expected);
}

// While the program runs the log is cut back whenever this process has taken it past
// its bound, keeping its newest lines; without a bound it only grows.
TEST_F(LogTest, TheProgramLogStaysUnderItsBound) {
    const std::filesystem::path log = dir() / "glplog.txt";
    int cuts = 0;
    logs::SetProgramLogBound(8000, [&] {
        ++cuts;
        LogTrim::TrimLogFileTo(log, 4000, dir() / "tmplog.txt");
    });
    std::uintmax_t most = 0;
    for (int i = 0; i < 2000; ++i) {
        MiscFuncs::WriteLog(0, "i", "line " + std::to_string(i) + std::string(60, '.'));
        most = std::max(most, std::filesystem::file_size(log));
    }
    logs::SetProgramLogBound(0, nullptr);
    EXPECT_LE(most, 8000u + 100u);
    EXPECT_GE(cuts, 2000 * 90 / 4000 - 1);
    const std::string kept = programLog();
    EXPECT_LE(kept.size(), 8000u);
    EXPECT_NE(kept.find("line 1999."), std::string::npos) << "the newest line stays";
    EXPECT_EQ(Count(kept, "line 0."), 0u);
    EXPECT_EQ(kept.rfind("12-08-2026", 0), 0u) << "cut at a line boundary";
    for (int i = 0; i < 200; ++i) MiscFuncs::WriteLog(0, "i", "unbounded " + std::to_string(i) + std::string(60, '.'));
    EXPECT_GT(std::filesystem::file_size(log), 8000u + 100u);
}

// A cut that cannot shorten the log (a full disk, say) is not tried again for every
// line of a flood: only once the log has grown by half its bound more. Every line is
// still written.
TEST_F(LogTest, ACutThatFailsIsNotTriedForEveryLine) {
    int cuts = 0;
    logs::SetProgramLogBound(8000, [&] { ++cuts; });
    for (int i = 0; i < 2000; ++i) MiscFuncs::WriteLog(0, "i", "line " + std::to_string(i) + std::string(60, '.'));
    logs::SetProgramLogBound(0, nullptr);
    const std::string kept = programLog();
    EXPECT_EQ(Count(kept, "\r\n"), 2000u);
    EXPECT_GE(cuts, 1);
    EXPECT_LE(static_cast<std::size_t>(cuts), kept.size() / 4000 + 1);
}
