/*
 * Tests the message keys of the form account\MailDir\folder\file.eml. SplitKey and PathOfKey
 * accept only the InBox, WaitingAuth and Recycled folders, matched without regard to case. The
 * file name must end in .eml and have no separators or tabs. PathOfKey, FolderPath, MailDirPath
 * and KeyInFolder map keys to paths under the program folder's accounts directory, using each
 * folder's own spelling. The CaselessText equality and hash fold only ASCII letters.
 */
#include "core/model/MessageKey.h"

#include <gtest/gtest.h>

#include <string>

#include "core/TempFolder.h"
#include "core/util/CaselessText.h"
#include "core/util/Environment.h"

namespace {

namespace fs = std::filesystem;
using namespace MessageKeys;

TEST(MessageKeyTest, SplitAcceptsOnlyTheThreeFoldersAndSafeNames) {
    struct Case {
        const char* key;
        bool ok;
    };
    // Rejected keys include other folders and extensions, a bare ".eml", subfolders, "..", slashes
    // or tabs in any part, an empty account, a missing MailDir and the empty key.
    const Case cases[] = {
        {"me@home.org\\MailDir\\InBox\\a@x.com 1.eml", true},
        {"me@home.org\\maildir\\WAITINGAUTH\\a@x.com 1.EML", true},
        {"me@home.org\\MailDir\\Recycled\\x.eml", true},
        {"me@home.org\\MailDir\\OutBox\\x.eml", false},
        {"me@home.org\\MailDir\\InBox\\x.rrm", false},
        {"me@home.org\\MailDir\\InBox\\.eml", false},
        {"me@home.org\\MailDir\\InBox\\sub\\x.eml", false},
        {"me@home.org\\MailDir\\InBox\\..\\x.eml", false},
        {"..\\MailDir\\InBox\\x.eml", false},
        {"a/b\\MailDir\\InBox\\x.eml", false},
        {"me@home.org\\MailDir\\InBox\\x/y.eml", false},
        {"me@home.org\\MailDir\\InBox\\x\ty.eml", false},
        {"\\MailDir\\InBox\\x.eml", false},
        {"me@home.org\\InBox\\x.eml", false},
        {"", false},
    };
    for (const Case& c : cases) {
        KeyParts parts;
        EXPECT_EQ(SplitKey(c.key, parts), c.ok) << c.key;
        // PathOfKey gives an empty path exactly for the keys that SplitKey rejects, so callers can
        // test either one.
        EXPECT_EQ(PathOfKey(c.key).empty(), !c.ok) << c.key;
    }
    KeyParts parts;
    // The account is compared without regard to case, but parts.account keeps the key's own
    // spelling, while the folder comes back as the canonical kInBox.
    ASSERT_TRUE(SplitKeyOfAccount("ME@home.org\\MailDir\\inbox\\f.eml", "me@HOME.org", parts));
    EXPECT_EQ(parts.account, "ME@home.org");
    EXPECT_EQ(parts.canonical, kInBox);
    EXPECT_EQ(parts.file, "f.eml");
    // The whole account must match, so a longer name that starts with the same text is rejected.
    EXPECT_FALSE(SplitKeyOfAccount("me@home.org.au\\MailDir\\InBox\\f.eml", "me@home.org", parts));
    EXPECT_FALSE(SplitKeyOfAccount("other@home.org\\MailDir\\InBox\\f.eml", "me@home.org", parts));
}

class MessageKeyPathTest : public testing_support::TempFolderTest {};

TEST_F(MessageKeyPathTest, PathsUseTheFoldersOwnSpelling) {
    // A key written in lower case still maps to the "MailDir" and "WaitingAuth" directories.
    EXPECT_EQ(PathOfKey("me@home.org\\maildir\\waitingauth\\a b.eml"),
              dir() / "accounts" / "me@home.org" / "MailDir" / "WaitingAuth" / "a b.eml");
    EXPECT_EQ(KeyInFolder("me@home.org\\MailDir\\InBox\\f.eml", "maildir\\recycled"),
              "me@home.org\\MailDir\\Recycled\\f.eml");
    // Moving into a folder outside the three indexed ones gives an empty key.
    EXPECT_EQ(KeyInFolder("me@home.org\\MailDir\\InBox\\f.eml", "MailDir\\OutBox"), "");
    EXPECT_EQ(FolderPath("me@home.org", "MailDir\\OutBox"), dir() / "accounts" / "me@home.org" / "MailDir" / "OutBox");
    EXPECT_TRUE(FolderPath("..", "MailDir\\InBox").empty());
}

// The paths are made as one text: whatever the program folder looks like, they must
// be exactly what joining the names with "/" gives, byte for byte.
TEST_F(MessageKeyPathTest, PathsAreTheNamesJoinedWhateverTheProgramFolderLooksLike) {
    // The folders cover a trailing separator, a relative path, the root and an empty path.
    const fs::path folders[] = {dir(), dir() / "", "relative/glp", "/", ""};
    for (const fs::path& folder : folders) {
        env::SetProgramFolder(folder);
        const fs::path mailDir = folder / "accounts" / "Me@home.org" / "MailDir";
        EXPECT_EQ(MailDirPath("Me@home.org").native(), mailDir.native()) << folder;
        EXPECT_EQ(FolderPath("Me@home.org", "maildir\\recycled").native(), (mailDir / "Recycled").native()) << folder;
        EXPECT_EQ(PathOfKey("Me@home.org\\MailDir\\InBox\\a@x.com 1.eml").native(),
                  (mailDir / "InBox" / "a@x.com 1.eml").native())
            << folder;
    }
    // The program folder is reset to the temp directory so that later tests see the fixture's
    // layout.
    env::SetProgramFolder(dir());
}

// The word-at-a-time comparison and hash must agree with a byte-by-byte reading at
// every length and at every position of a difference, tails included.
TEST(CaselessTextTest, AgreesWithBytewiseComparisonAtEveryLength) {
    const text::CaseInsensitiveEqual equal;
    const text::CaseInsensitiveHash hash;
    for (std::size_t size = 0; size <= 40; ++size) {
        std::string lower, upper;
        for (std::size_t i = 0; i < size; ++i) {
            // The letters cycle through a to z, so lengths past 26 repeat the alphabet.
            lower += static_cast<char>('a' + i % 26);
            upper += static_cast<char>('A' + i % 26);
        }
        EXPECT_TRUE(equal(lower, upper)) << size;
        EXPECT_EQ(hash(lower), hash(upper)) << size;
        for (std::size_t at = 0; at < size; ++at) {
            std::string other = lower;
            other[at] = '@';  // '@' and '`' sit beside the letters: neither folds
            EXPECT_FALSE(equal(lower, other)) << size << " at " << at;
            // XOR with 0x20 turns the letter into its upper case and XOR with 0x80 then sets the
            // high bit. A comparison that masked off bits instead of folding only letters would
            // wrongly call the two equal.
            other[at] = static_cast<char>(lower[at] ^ 0x20 ^ 0x80);
            EXPECT_FALSE(equal(lower, other)) << size << " at " << at;
        }
    }
    // Each pair here differs only in the 0x20 bit, as letter pairs do, so this checks that
    // non-letters are not folded.
    EXPECT_FALSE(equal("[\\]^_", "{|}~\x7f")) << "only letters fold";
    EXPECT_FALSE(equal("abc", "abcd"));
    EXPECT_NE(hash("me@home.org\\MailDir\\InBox\\a.eml"), hash("me@home.org\\MailDir\\InBox\\b.eml"));
}

}  // namespace
