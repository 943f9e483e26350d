/*
 * Tests files::MakeFolderPrivate, which walks a folder tree from its root and removes the group
 * and others permission bits from the folders and files it finds. It counts the changes it made,
 * and any failures, in a TightenResult. TightenLogText turns a result into a log line, or an empty
 * string when nothing changed. The test builds a tree with two links pointing outside it, sets
 * known modes, runs the walk twice, and reads each mode back with lstat.
 */
#include "core/util/PrivateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include "core/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::WriteFile;

// Uses lstat so a link reports its own mode, not its target's. The 07777 mask keeps the
// permission, setuid, setgid and sticky bits and drops the file-type bits. Returns 0 when lstat
// fails.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class PrivateFolderTest : public testing_support::TempFolderTest {};

// Group's and others' bits go from every folder and file, the owner's stay; a second
// run finds nothing; what a link points at, and the link, are left alone.
TEST_F(PrivateFolderTest, EverythingInsideIsClosedToOthersAndLinksAreNotFollowed) {
    const fs::path data = dir() / "data";
    const fs::path outside = dir() / "outside";
    fs::create_directories(data / "accounts" / "a@b.example" / "MailDir" / "InBox");
    fs::create_directories(outside);
    WriteFile(data / "accounts.ini", "[a@b.example]\r\n");
    WriteFile(data / "accounts" / "a@b.example" / "MailDir" / "InBox" / "m.eml", "mail");
    WriteFile(data / "installation.key", "key");
    WriteFile(outside / "theirs.txt", "x");
    struct Entry {
        fs::path path;
        mode_t before, after;
    };
    // The setgid bit goes too: InBox goes from 02775 to 0700. A folder or file keeps only its
    // owner's bits, so 0644 becomes 0600.
    const std::vector<Entry> entries = {
        {data, 0755, 0700},
        {data / "accounts", 0777, 0700},
        {data / "accounts" / "a@b.example" / "MailDir" / "InBox", 02775, 0700},
        {data / "accounts.ini", 0644, 0600},
        {data / "accounts" / "a@b.example" / "MailDir" / "InBox" / "m.eml", 0666, 0600},
        {data / "installation.key", 0400, 0400},  // already private: untouched
        {outside, 0755, 0755},
        {outside / "theirs.txt", 0644, 0644},
    };
    for (const Entry& e : entries) ASSERT_EQ(::chmod(e.path.c_str(), e.before), 0) << e.path;
    // The links are made after the chmod loop, and they point to the outside folder and file,
    // whose 0755 and 0644 must survive the walk.
    fs::create_symlink(outside, data / "folder-link");
    fs::create_symlink(outside / "theirs.txt", data / "file-link");

    const files::TightenResult result = files::MakeFolderPrivate(data);
    EXPECT_EQ(result.folders, 5u) << "with the two folders between accounts and InBox";
    // installation.key is not counted: at 0400 it has nothing to remove.
    EXPECT_EQ(result.files, 2u);
    EXPECT_EQ(result.failed, 0u);
    for (const Entry& e : entries) EXPECT_EQ(modeOf(e.path), e.after) << e.path;
    EXPECT_TRUE(fs::is_symlink(data / "folder-link"));
    const std::string line = files::TightenLogText(data, result);
    EXPECT_NE(line.find("made private: 5 folders and 2 files that other users could reach"), std::string::npos)
        << line;

    const files::TightenResult again = files::MakeFolderPrivate(data);
    EXPECT_EQ(again.folders + again.files + again.failed, 0u);
    EXPECT_EQ(files::TightenLogText(data, again), "");
    // A folder that does not exist gives zero counts instead of an error.
    EXPECT_EQ(files::MakeFolderPrivate(dir() / "no-such-folder").folders, 0u);
}

}  // namespace
