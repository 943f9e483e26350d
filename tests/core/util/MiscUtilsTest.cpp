/*
 * Tests the small helpers in MiscFuncs, files and text: SafeDir's folder listing, blank and flag
 * checks, formatting one-liners, GUID strings, short paths, wildcard matching and trimming.
 * SafeDir works as a generator. The first call, with a path and pattern, fills the caller's
 * DirList and returns the first name. Each later call with an empty string returns the next name,
 * and an empty string once the list is used up. The file tests share a temporary folder reached
 * through dir(), and some tests replace process-wide hooks in env (the event pump, the GUID
 * source).
 */
#include "core/util/MiscUtils.h"

#include <sys/stat.h>

#include "core/TempFolder.h"
#include "core/util/Wildcard.h"

namespace {

using namespace MiscFuncs;
using namespace files;
using namespace text;
using testing_support::WriteFile;

// Each test gets its own temporary folder through dir(); GetShortPath's test below reuses the
// fixture for that folder.
class SafeDirTest : public testing_support::TempFolderTest {};

TEST_F(SafeDirTest, HandsOutEveryMatchOncePerCall) {
    for (const char* n : {"a.eml", "B.EML", "c.eml", "d.txt"}) WriteFile(dir() / n, "x");
    std::filesystem::create_directory(dir() / "sub.eml");
    DirList list;
    // Names come back in byte order while matching ignores case: 'B' (0x42) sorts before 'a'
    // (0x61), so "B.EML" is first even though "a.eml" was written first.
    EXPECT_EQ(SafeDir(list, (dir() / "*.eml").string()), "B.EML");  // case ignored, folders not listed
    EXPECT_EQ(SafeDir(list, ""), "a.eml");
    EXPECT_EQ(SafeDir(list, ""), "c.eml");
    // Calls made after the list runs out keep returning an empty string rather than failing or
    // starting over.
    EXPECT_EQ(SafeDir(list, ""), "");
    EXPECT_EQ(SafeDir(list, ""), "");
}

TEST_F(SafeDirTest, PatternsFollowTheDesktopRules) {
    for (const char* n : {"bob@x.com 1.eml", "bob@x.co 2.eml", "[x].eml", "noext"}) WriteFile(dir() / n, "x");
    struct Case { const char* pattern; std::vector<std::string> names; };
    const Case cases[] = {
        {"bob@x.com *.eml", {"bob@x.com 1.eml"}},
        {"BOB@X.CO ?.EML", {"bob@x.co 2.eml"}},
        {"[x].eml", {"[x].eml"}},
        {"*.*", {"[x].eml", "bob@x.co 2.eml", "bob@x.com 1.eml", "noext"}},
        {"nothing*", {}},
    };
    for (const Case& c : cases) {
        DirList list;
        std::vector<std::string> got;
        // Drains the generator: the first call passes the pattern, and later calls pass "" until
        // an empty name ends the loop.
        for (std::string n = SafeDir(list, (dir() / c.pattern).string()); !n.empty(); n = SafeDir(list, ""))
            got.push_back(n);
        EXPECT_EQ(got, c.names) << c.pattern;
    }
}

TEST_F(SafeDirTest, ExistenceTestAndFolders) {
    std::filesystem::create_directory(dir() / "InBox");
    DirList list;
    // With kDirFolders a folder can be found by a name in any case, and it is returned with its
    // real case. Without the flag, the same name finds nothing, because folders are left out.
    EXPECT_EQ(SafeDir(list, (dir() / "inbox").string(), kDirFolders), "InBox");
    EXPECT_EQ(SafeDir(list, (dir() / "inbox").string()), "");
}

TEST_F(SafeDirTest, UnreadableFolderLogsAndKeepsGoing) {
    // The list starts with a leftover entry so the test can show that a failed listing empties it
    // before returning an empty name.
    DirList list{"stale"};
    EXPECT_EQ(SafeDir(list, (dir() / "gone" / "*.eml").string()), "");
    EXPECT_TRUE(list.empty());
    EXPECT_NE(programLog().find("Error in SafeDir  "), std::string::npos);
}

TEST_F(SafeDirTest, EventsRunWhileCollectingAndCannotDisturbTheListing) {
    for (int i = 0; i < 600; ++i) WriteFile(dir() / ("m" + std::to_string(i) + ".eml"), "x");
    int pumps = 0;
    bool inHandler = false;
    // The handler starts a listing of its own, and that listing may pump events again; inHandler
    // stops the handler from nesting inside itself. The 600 files make the collection long enough
    // to pump at least once, and the outer count must still reach all 600.
    env::SetEventPump([&] {
        ++pumps;
        if (inHandler) return;
        inHandler = true;
        DirList other;  // a handler starting its own listing
        SafeDir(other, (dir() / "*.eml").string());
        inHandler = false;
    });
    DirList list;
    int count = 0;
    for (std::string n = SafeDir(list, (dir() / "*.eml").string()); !n.empty(); n = SafeDir(list, "")) ++count;
    EXPECT_EQ(count, 600);
    EXPECT_GT(pumps, 0);
}

TEST(MiscFuncsText, BlankAndFlagTests) {
    EXPECT_TRUE(IsBlank(""));
    EXPECT_TRUE(IsBlank("   "));
    // Built with an explicit length so the NUL characters stay in the string; a plain literal
    // would end at the first NUL.
    EXPECT_TRUE(IsBlank(std::string("\0\0", 2)));
    EXPECT_TRUE(IsBlank(std::string(" \0 ", 3)));
    EXPECT_FALSE(IsBlank("\t"));
    EXPECT_FALSE(IsBlank(" x "));
    // Spaces around "1" are ignored, but "01" and "true" are not accepted as set.
    EXPECT_TRUE(IsFlagSet(" 1 "));
    EXPECT_FALSE(IsFlagSet("01"));
    EXPECT_FALSE(IsFlagSet("true"));
    EXPECT_FALSE(IsFlagSet(""));
}

TEST(MiscFuncsText, OneLiners) {
    // Fills with the difference of the two numbers: 5 - 2 = 3 zeros; when the difference is
    // negative, as with 2 - 5, the result is empty.
    EXPECT_EQ(ZeroFill(5, 2), "000");
    EXPECT_EQ(ZeroFill(2, 5), "");
    EXPECT_EQ(DeletionNoticeText("7"),
              "Please note that if you will not register within 7 day(s), all of your messages will be "
              "automaticaly deleted");
    // Equal values give the second argument.
    struct V { int v, tag; bool operator<(const V& o) const { return v < o.v; }
               bool operator>(const V& o) const { return v > o.v; } };
    // V compares only v, so tag shows which of two equal arguments came back.
    EXPECT_EQ(MinOf(V{1, 1}, V{1, 2}).tag, 2);
    EXPECT_EQ(MaxOf(V{1, 1}, V{1, 2}).tag, 2);
    EXPECT_EQ(MinOf(1, 2), 1);
    EXPECT_EQ(MaxOf(1, 2), 2);
}

TEST(MiscFuncsText, GuidStringsAreUniqueAndZeroWhenTheSourceFails) {
    const std::string a = NewGuidString(), b = NewGuidString();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    // A real GUID string is 32 uppercase hexadecimal digits, with no dashes or braces.
    EXPECT_EQ(a.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // The replacement source reports failure, which makes NewGuidString fall back to a fixed
    // string shorter than a real GUID.
    env::SetGuidSource([](std::array<std::uint8_t, 16>&) { return false; });
    EXPECT_EQ(NewGuidString(), "00000000");
    // Passes nullptr so the failing lambda does not stay installed for later tests.
    env::SetGuidSource(nullptr);
}

TEST_F(SafeDirTest, ShortPathIsThePathWhenItExists) {
    WriteFile(dir() / "f.reg", "x");
    // When the file exists, the result is the same path; a missing file or an empty path gives an
    // empty string.
    EXPECT_EQ(GetShortPath((dir() / "f.reg").string()), (dir() / "f.reg").string());
    EXPECT_EQ(GetShortPath((dir() / "none.reg").string()), "");
    EXPECT_EQ(GetShortPath(""), "");
}

TEST(Wildcard, MatchesWithoutBlowingUp) {
    struct Case { const char* text; const char* pattern; bool match; };
    const Case cases[] = {
        {"", "", true},         {"", "*", true},          {"a", "", false},
        {"abc", "a*c", true},   {"abc", "a?c", true},     {"ac", "a?c", false},
        {"ABC", "abc", true},   {"x[1]", "x[1]", true},   {"aXbXc", "*b*", true},
        {"mississippi", "m*iss*ppi", true}, {"mississippi", "m*iss*ppx", false},
    };
    // The third argument true makes matching ignore case; the next line shows that false makes
    // "ABC" and "abc" differ.
    for (const Case& c : cases) EXPECT_EQ(wildcard::WildcardMatch(c.text, c.pattern, true), c.match) << c.pattern;
    EXPECT_FALSE(wildcard::WildcardMatch("ABC", "abc", false));
    const std::string big(100000, 'a');
    // With seven stars and a final 'b' that never appears, a matcher that retried every split of
    // the 100000 characters would not finish in any usable time, so the run itself checks the
    // matcher.
    EXPECT_FALSE(wildcard::WildcardMatch(big, "*a*a*a*a*a*a*b*", true));  // returns at once
}

TEST(TrimTest, BlanksAndTabsGoAtBothEndsOnly) {
    // Spaces and tabs go only at the two ends; the " \t " between a and b is kept.
    EXPECT_EQ(TrimBlanksAndTabs(" \t a \t b\t "), "a \t b");
    EXPECT_EQ(TrimBlanksAndTabs("\t \t"), "");
    EXPECT_EQ(TrimBlanksAndTabs(""), "");
    // TrimBlanks removes only spaces, so the leading tab stays.
    EXPECT_EQ(TrimBlanks("\ta "), "\ta");
}

}  // namespace
