/*
 * Tests the INI parser, its case-insensitive lookups, its edits and Serialize, often by parsing
 * the serialized text again to check that memory and file hold the same names and values.
 * SectionList and KeyList return names each followed by a NUL, so expected values use the s suffix
 * to keep the embedded NULs.
 */
#include "core/formats/IniDocument.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using IniStore::IniDocument;
using namespace std::string_literals;

// Gives the value or "<absent>", so a missing key can be told from an empty value.
std::string valueOr(const IniDocument& d, std::string_view s, std::string_view k, std::string fallback = "<absent>") {
    const std::string* v = d.Find(s, k);
    return v ? *v : fallback;
}

TEST(IniDocumentTest, ParseReadsTheLineKinds) {
    // Lines before the first section are dropped, names and values are trimmed, text after ']' is
    // ignored, ';' lines and lines without a key or '=' give no key, only the first '=' splits,
    // the first of two equal keys wins, "[a]b]" names section a]b, the CR of "\r\r\n" goes, and
    // "[one]" joins "[ One ]" under its first spelling.
    const IniDocument d = IniDocument::Parse(
        "stray=before any section\r\n"
        "[ One ]  trailing\r\n"
        "  Name = Bob Smith \t\r\n"
        "empty=\n"
        "; note=not a key\n"
        "no equals sign\n"
        "=no key\n"
        "eq=a=b\n"
        "name=second one is ignored\n"
        "[a]b]\n"
        "k=v\r\r\n"
        "[one]\n"
        "merged=yes\n"
        "[tail]\n"
        "last=no newline");
    EXPECT_EQ(d.SectionList(), "One\0a]b\0tail\0"s);
    EXPECT_EQ(d.KeyList("ONE"), "Name\0empty\0eq\0merged\0"s);
    EXPECT_EQ(valueOr(d, "one", "name"), "Bob Smith");
    EXPECT_EQ(valueOr(d, "one", "empty"), "");
    EXPECT_EQ(valueOr(d, "one", "eq"), "a=b");
    EXPECT_EQ(valueOr(d, "one", "merged"), "yes");
    EXPECT_EQ(valueOr(d, "a]b", "k"), "v");
    EXPECT_EQ(valueOr(d, "tail", "last"), "no newline");
    EXPECT_EQ(valueOr(d, "one", "; note"), "<absent>");
    EXPECT_EQ(valueOr(d, "", "stray"), "<absent>");
    EXPECT_FALSE(d.HasSection("missing"));
}

TEST(IniDocumentTest, StrayControlBytesAndByteOrderMark) {
    // The NUL inside k's value and a lone CR become spaces instead of ending the line, so
    // "AccessLevel=3" stays inside x's value rather than turning into a key; the mark before [s]
    // is written back.
    const IniDocument d = IniDocument::Parse("\xEF\xBB\xBF[s]\nk=a\0b\n\0[t]\nx=1\rAccessLevel=3\nKey\rWith=cr\n"s);
    EXPECT_EQ(d.SectionList(), "s\0t\0"s);
    EXPECT_EQ(valueOr(d, "s", "k"), "a b");
    EXPECT_EQ(valueOr(d, "t", "x"), "1 AccessLevel=3");
    EXPECT_EQ(valueOr(d, "t", "key\rwith"), "cr");  // looked up as it is stored
    // Serialize ends every line with CR LF and writes the CR inside the key as a space.
    EXPECT_EQ(d.Serialize(), "\xEF\xBB\xBF[s]\r\nk=a b\r\n[t]\r\nx=1 AccessLevel=3\r\nKey With=cr\r\n");
}

TEST(IniDocumentTest, UnmatchedLinesSurviveARewrite) {
    IniDocument d = IniDocument::Parse("; head\n[s]\n; comment\nk=1\n\n[t]\nx=1\n");
    // The new key goes right after k=1, before the blank line, and section u goes at the end;
    // comments and blank lines stay where they were.
    ASSERT_EQ(d.Set("s", "new", "2"), ChangeResult::Changed);
    ASSERT_EQ(d.Set("u", "z", "3"), ChangeResult::Changed);
    EXPECT_EQ(d.Serialize(), "; head\r\n[s]\r\n; comment\r\nk=1\r\nnew=2\r\n\r\n[t]\r\nx=1\r\n[u]\r\nz=3\r\n");
}

TEST(IniDocumentTest, EditsKeepTheCaseFirstWritten) {
    IniDocument d;
    EXPECT_EQ(d.Set("Bob@X.com", "AccessLevel", "1"), ChangeResult::Changed);
    // A new value given in other letter case changes only the value; section and key keep their
    // first spelling.
    EXPECT_EQ(d.Set("bob@x.COM", "accesslevel", "3"), ChangeResult::Changed);
    EXPECT_EQ(d.Set("BOB@x.com", "ACCESSLEVEL", "3"), ChangeResult::Unchanged);
    EXPECT_EQ(d.Serialize(), "[Bob@X.com]\r\nAccessLevel=3\r\n");
}

TEST(IniDocumentTest, EditsStoreWhatTheFileGivesBack) {
    struct Case { const char* section; std::string key, value, storedSection, storedKey, storedValue; };
    const Case cases[] = {
        {"s", "k", "line\r\nAccessLevel=3", "s", "k", "line  AccessLevel=3"},
        {"s", "k", "nul\0inside"s, "s", "k", "nul inside"},
        {" s\n", "\tk ", "  padded \r", "s", "k", "padded"},
        {"x\r\n[y", "k", "v", "x  [y", "k", "v"},
        {"s", "k", "a=b;c", "s", "k", "a=b;c"},
        {"s", "k]", "\"quoted\"", "s", "k]", "\"quoted\""},
    };
    for (const Case& c : cases) {
        IniDocument d;
        ASSERT_EQ(d.Set(c.section, c.key, c.value), ChangeResult::Changed) << c.key;
        const IniDocument again = IniDocument::Parse(d.Serialize());
        EXPECT_EQ(again.SectionList(), c.storedSection + '\0');
        EXPECT_EQ(again.KeyList(c.storedSection), c.storedKey + '\0');
        EXPECT_EQ(valueOr(again, c.storedSection, c.storedKey), c.storedValue);
        // Set already stores the cleaned form, so the document in memory agrees with the file.
        EXPECT_EQ(valueOr(d, c.storedSection, c.storedKey), c.storedValue) << "memory and file disagree";
    }
}

TEST(IniDocumentTest, NamesThatCannotBeReadBackAreRefused) {
    struct Case { const char* section; const char* key; };
    // Empty or blank names, a key holding '=' and keys starting with ';' or '[' could not be read
    // back as keys; Set refuses each and writes nothing.
    const Case cases[] = {{"", "k"}, {" \r\n", "k"}, {"s", ""}, {"s", " \t"},
                          {"s", "a=b"}, {"s", ";k"}, {"s", "[k"}};
    for (const Case& c : cases) {
        IniDocument d;
        EXPECT_EQ(d.Set(c.section, c.key, "v"), ChangeResult::Failed) << c.section << "/" << c.key;
        EXPECT_EQ(d.Serialize(), "");
    }
}

TEST(IniDocumentTest, RemovingKeysAndSections) {
    IniDocument d = IniDocument::Parse("[a]\nk=1\nj=2\n[b]\nk=3\n");
    // Removal ignores letter case; removing the same key again finds nothing.
    EXPECT_EQ(d.RemoveKey("A", "K"), ChangeResult::Changed);
    EXPECT_EQ(d.RemoveKey("a", "k"), ChangeResult::Unchanged);
    EXPECT_EQ(d.RemoveSection("missing"), ChangeResult::Unchanged);
    EXPECT_EQ(d.RemoveSection("B"), ChangeResult::Changed);
    // An edit without a value removes the key; section a, now without keys, is still written as
    // its header.
    EXPECT_EQ(d.Apply({"a", "j", std::nullopt}), ChangeResult::Changed);
    EXPECT_EQ(d.Serialize(), "[a]\r\n");
    EXPECT_EQ(d.Apply({"b", "k", "4"}), ChangeResult::Changed);
    EXPECT_EQ(d.SectionList(), "a\0b\0"s);
}

TEST(IniDocumentTest, LargeSectionsAndManyRemovals) {
    IniDocument d;
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(d.Set("Aliases", "Alias" + std::to_string(i) + "@x.com", "1"), ChangeResult::Changed);
    // Changes an existing key named in another spelling.
    EXPECT_EQ(d.Set("aliases", "ALIAS250@X.COM", "2"), ChangeResult::Changed);
    EXPECT_EQ(d.RemoveKey("aliases", "alias0@x.com"), ChangeResult::Changed);
    EXPECT_EQ(valueOr(d, "Aliases", "alias250@x.com"), "2");
    EXPECT_EQ(valueOr(d, "Aliases", "alias0@x.com"), "<absent>");
    EXPECT_EQ(valueOr(d, "Aliases", "alias499@x.com"), "1");

    for (int i = 0; i < 3000; ++i) d.Set("s" + std::to_string(i), "k", std::to_string(i));
    // Keeps s0 and each multiple of 3, 1000 of the 3000 sections, which with Aliases makes 1001.
    for (int i = 1; i < 3000; ++i) {
        if (i % 3 == 0) continue;
        ASSERT_EQ(d.RemoveSection("S" + std::to_string(i)), ChangeResult::Changed);
    }
    EXPECT_EQ(d.SectionCount(), 1001u);
    EXPECT_EQ(valueOr(d, "s2997", "k"), "2997");
    EXPECT_EQ(valueOr(d, "s2998", "k"), "<absent>");
    // s1 was removed, so it comes back as a new section at the end, and the re-parse must keep
    // that order.
    d.Set("s1", "k", "back");
    const IniDocument again = IniDocument::Parse(d.Serialize());
    EXPECT_EQ(again.SectionList(), d.SectionList());
    // 15 characters: Aliases, s0 and s3 with their NULs, then the s of s6.
    EXPECT_EQ(again.SectionList().substr(0, 15), "Aliases\0s0\0s3\0s"s);
    EXPECT_EQ(valueOr(again, "s1", "k"), "back");
}

}  // namespace
