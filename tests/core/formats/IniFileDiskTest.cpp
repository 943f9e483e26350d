// CIniFile against the disk: other writers, failed writes, batches.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "core/TempFolder.h"
#include "core/formats/CIniFile.h"
#include "core/formats/IniStore.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::WriteFile;

// Each test gets its own temporary folder through TempFolderTest, with dir() as its root, and
// works mainly on test.ini inside it while changing that file behind CIniFile's back.
class IniFileDiskTest : public testing_support::TempFolderTest {
protected:
    fs::path file() const { return dir() / "test.ini"; }

    // Rewrites the file in place, as an editor that keeps the inode does.
    void rewriteInPlace(std::string_view text) {
        // Opening with "r+b" needs the file to exist and neither truncates nor replaces it, so the
        // inode stays the same; bytes past the new text are left in place, which is why callers
        // pass text as long as the old.
        std::FILE* f = std::fopen(file().c_str(), "r+b");
        // ASSERT inside a void helper returns only from the helper, so a failed open skips this
        // write but does not end the calling test.
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
};

TEST_F(IniFileDiskTest, AnotherWritersChangeIsSeen) {
    WriteFile(file(), "[s]\r\nk=1\r\n");
    CIniFile ini(file().string());
    ASSERT_EQ(ini.Value("s", "k"), "1");

    // Same size, different modification time.
    const auto before = fs::last_write_time(file());
    rewriteInPlace("[s]\r\nk=2\r\n");
    // Setting the stamp explicitly keeps the step independent of the clock's resolution, since a
    // rewrite within the same tick could leave the time unchanged and the ten-byte size is equal
    // too.
    fs::last_write_time(file(), before + std::chrono::seconds(5));
    EXPECT_EQ(ini.Value("s", "k"), "2");

    // Same size and the very same modification time, but a new file renamed over.
    const auto stamp = fs::last_write_time(file());
    WriteFile(dir() / "new.ini", "[s]\r\nk=3\r\n");
    // Copying the old stamp onto new.ini makes size and time match, so after the rename the read
    // below can only notice that the path now names a different inode.
    fs::last_write_time(dir() / "new.ini", stamp);
    fs::rename(dir() / "new.ini", file());
    EXPECT_EQ(ini.Value("s", "k"), "3");

    // With the file gone, reads give "" and no sections rather than the last copy; once the file
    // is written again, the same object picks it up without being reopened.
    fs::remove(file());
    EXPECT_EQ(ini.Value("s", "k"), "");
    EXPECT_EQ(ini.AllSectionsArray().size(), 0u);
    WriteFile(file(), "[t]\r\nk=4\r\n");
    EXPECT_EQ(ini.Value("t", "k"), "4");
}

// A write starts from the file as it is on disk, not from the object's older copy, so
// added=elsewhere survives and b is appended after it in the same section.
TEST_F(IniFileDiskTest, AWriteBuildsOnAnotherWritersChange) {
    WriteFile(file(), "[s]\r\na=1\r\n");
    CIniFile ini(file().string());
    ASSERT_EQ(ini.Value("s", "a"), "1");
    WriteFile(file(), "[s]\r\na=1\r\nadded=elsewhere\r\n");
    ASSERT_TRUE(ini.Value("s", "b", "2"));
    EXPECT_EQ(ReadFile(file()), "[s]\r\na=1\r\nadded=elsewhere\r\nb=2\r\n");
}

// A write that cannot complete returns false, raises no Change, leaves the old bytes and no
// temporary file, and logs the failure with the path.
TEST_F(IniFileDiskTest, AFullDiskFailsTheWriteAndKeepsTheOldFile) {
    const std::string old = "[s]\r\nk=old\r\n";
    WriteFile(file(), old);
    CIniFile ini(file().string());
    int changes = 0;
    ini.Change.Subscribe([&] { ++changes; });

    // A file-size limit makes write(2) fail as a full disk does, whoever runs the test.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ is ignored above because going past RLIMIT_FSIZE otherwise ends the process;
    // ignored, the oversized write call just fails. Only the soft limit is lowered, so it can be
    // raised back to saved.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // 512 bytes is above the 12-byte old file but well below the file of about 4000 bytes that the
    // new value would need.
    small.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit and handler are put back right after this call, before any check, so a failing
    // EXPECT cannot leave the process limited.
    const bool written = ini.Value("s", "k", std::string(4000, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(written);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(ReadFile(file()), old);
    EXPECT_EQ(ini.Value("s", "k"), "old");
    std::size_t names = 0;
    // glplog.txt is not counted; any entry besides test.ini would be a file the failed write left
    // behind.
    for (const auto& e : fs::directory_iterator(dir())) names += e.path().filename() != "glplog.txt";
    EXPECT_EQ(names, 1u);
    EXPECT_NE(programLog().find("Error in CIniFile::WriteString " + file().string()), std::string::npos);
}

// A path whose folder is missing, or whose parent is a regular file, makes the write fail, and the
// missing folder is not created on the way.
TEST_F(IniFileDiskTest, WritesThatCannotReachTheDiskReportFailure) {
    CIniFile missingFolder((dir() / "nofolder" / "x.ini").string());
    EXPECT_FALSE(missingFolder.Value("s", "k", "v"));
    EXPECT_FALSE(fs::exists(dir() / "nofolder"));

    WriteFile(dir() / "plain", "x");
    CIniFile underAFile((dir() / "plain" / "x.ini").string());
    EXPECT_FALSE(underAFile.Value("s", "k", "v"));

    // Something that is not a file reads as empty and is never replaced.
    fs::create_directory(dir() / "folder.ini");
    CIniFile folder((dir() / "folder.ini").string());
    EXPECT_EQ(folder.Value("s", "k"), "");
    EXPECT_FALSE(folder.Value("s", "k", "v"));
    EXPECT_TRUE(fs::is_directory(dir() / "folder.ini"));
}

// A folder without write permission blocks writing a.ini, and a read-only test.ini is refused too;
// both keep their old text.
TEST_F(IniFileDiskTest, ReadOnlyFolderOrFileFailsTheWrite) {
    const std::string old = "[s]\r\nk=old\r\n";
    WriteFile(dir() / "ro" / "a.ini", old);
    WriteFile(file(), old);
    ASSERT_TRUE(makeReadOnly(dir() / "ro"));
    ASSERT_TRUE(makeFileReadOnly(file()));
    CIniFile inFolder((dir() / "ro" / "a.ini").string()), readOnly(file().string());
    EXPECT_FALSE(inFolder.Value("s", "k", "new"));
    EXPECT_FALSE(readOnly.Value("s", "k", "new"));
    testing_support::SetFolderReadOnly(dir() / "ro", false);
    EXPECT_EQ(ReadFile(dir() / "ro" / "a.ini"), old);
    EXPECT_EQ(ReadFile(file()), old);
    // The refused write did not reach the object's copy either, so the value is still old.
    EXPECT_EQ(inFolder.Value("s", "k"), "old");
}

// Inside a batch, edits go to an in-memory copy that other objects on the same path read too, and
// the file is written only when the outermost batch commits.
TEST_F(IniFileDiskTest, ABatchWritesOnceAndIsSeenAtOnce) {
    WriteFile(file(), "[keep]\r\nk=1\r\n");
    CIniFile ini(file().string()), reader(file().string());
    struct stat before {};
    ASSERT_EQ(::stat(file().c_str(), &before), 0);
    {
        // i % 4 stores 0 to 3, so s2999 holds 2999 % 4 = 3.
        CIniFile::Batch batch(ini);
        for (int i = 0; i < 3000; ++i) ASSERT_TRUE(ini.Value("s" + std::to_string(i), "AccessLevel", i % 4));
        {
            // reader shares ini's copy, so this batch is nested in the open one: its Commit
            // returns true but the file waits for the outer batch.
            CIniFile::Batch inner(reader);
            reader.ClearSection("keep");
            EXPECT_TRUE(inner.Commit());
        }
        EXPECT_EQ(reader.Value("s2999", "AccessLevel"), "3");
        EXPECT_FALSE(reader.SectionExists("keep"));
        EXPECT_EQ(ReadFile(file()), "[keep]\r\nk=1\r\n");  // nothing written yet
        struct stat during {};
        ASSERT_EQ(::stat(file().c_str(), &during), 0);
        // An unchanged inode shows that no write has replaced the file yet.
        EXPECT_EQ(during.st_ino, before.st_ino);
        EXPECT_TRUE(batch.Commit());
        EXPECT_TRUE(batch.Commit());
    }
    struct stat after {};
    ASSERT_EQ(::stat(file().c_str(), &after), 0);
    {
        CIniFile::Batch nothingNew(ini);
        // Clearing a section that was never there and setting s1 to the value it already holds (1
        // % 4 = 1) leave the copy as it was.
        ini.ClearSection("never there");
        ini.Value("s1", "AccessLevel", "1");
    }
    struct stat unchanged {};
    ASSERT_EQ(::stat(file().c_str(), &unchanged), 0);
    EXPECT_EQ(unchanged.st_ino, after.st_ino);  // a batch that changed nothing writes nothing

    CIniFile fresh((dir() / "." / "test.ini").string());
    EXPECT_EQ(fresh.AllSectionsArray().size(), 3000u);
    // Names match without case: S1234 and accesslevel find the value written as 1234 % 4 = 2.
    EXPECT_EQ(fresh.Value("S1234", "accesslevel"), "2");
    EXPECT_EQ(ReadFile(file()).find("[keep]"), std::string::npos);
}

// While a batch is open the object reads only its own copy; at Commit the batch's edits are
// applied over the file as it is then, so theirs and section b are kept and mine follows theirs.
TEST_F(IniFileDiskTest, ABatchKeepsAChangeMadeMeanwhileByAnotherProgram) {
    WriteFile(file(), "[a]\r\nk=1\r\n");
    CIniFile ini(file().string());
    CIniFile::Batch batch(ini);
    ini.Value("a", "mine", "2");
    WriteFile(file(), "[a]\r\nk=1\r\ntheirs=3\r\n[b]\r\nx=4\r\n");
    EXPECT_EQ(ini.Value("a", "theirs"), "");  // the batch's copy rules until it ends
    ASSERT_TRUE(batch.Commit());
    EXPECT_EQ(ReadFile(file()), "[a]\r\nk=1\r\ntheirs=3\r\nmine=2\r\n[b]\r\nx=4\r\n");
}

// When the final rename fails, Commit returns false, and the value read once a file is back comes
// from that file, not from the failed batch.
TEST_F(IniFileDiskTest, AFailedBatchLeavesTheFileAsItWas) {
    WriteFile(file(), "[a]\r\nk=1\r\n");
    CIniFile ini(file().string());
    CIniFile::Batch batch(ini);
    ini.Value("a", "k", "2");
    fs::remove(file());
    fs::create_directory(file());  // the file's place is taken: the rename must fail
    EXPECT_FALSE(batch.Commit());
    fs::remove(file());
    WriteFile(file(), "[a]\r\nk=1\r\n");
    EXPECT_EQ(ini.Value("a", "k"), "1");
}

// When the file cannot be loaded, each edit in the batch is refused at once; a batch whose every
// edit was refused commits as a failure, again on a second call, and the file is left as it was.
TEST_F(IniFileDiskTest, ABatchOnAFileThatCannotBeReadFailsAndWritesNothing) {
    // Larger than any reader takes (a sparse file costs nothing), or not a file at all.
    struct Case {
        const char* name;
        bool folder;
    };
    for (const Case& c : {Case{"too large", false}, Case{"a folder", true}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file());
        if (c.folder) {
            fs::create_directory(file());
        } else {
            WriteFile(file(), "[a]\r\nk=1\r\n");
            // One byte over kMaxFileSize is the smallest size the limit rejects.
            fs::resize_file(file(), IniStore::kMaxFileSize + 1);
        }
        CIniFile ini(file().string());
        CIniFile::Batch batch(ini);
        EXPECT_FALSE(ini.Value("a", "k", "2"));
        EXPECT_FALSE(ini.ClearSection("a"));
        EXPECT_FALSE(batch.Commit()) << "every edit was refused: the batch is no success";
        EXPECT_FALSE(batch.Commit());
        if (c.folder) EXPECT_TRUE(fs::is_directory(file()));
        else EXPECT_EQ(fs::file_size(file()), IniStore::kMaxFileSize + 1);
    }
}

// A value of kMaxFileSize bytes plus the section and key text is too large for readers;
// kMaxFileSize - 64 fits, since [a], k=1, big= and the line ends add only 16 bytes.
TEST_F(IniFileDiskTest, AWriteThatTheReadersWouldRefuseIsRefused) {
    WriteFile(file(), "[a]\r\nk=1\r\n");
    CIniFile ini(file().string());
    const std::string huge(IniStore::kMaxFileSize, 'x');
    EXPECT_FALSE(ini.Value("a", "big", huge));
    {
        CIniFile::Batch batch(ini);
        EXPECT_TRUE(ini.Value("a", "big", huge));  // only the copy so far
        // Within a batch the size is checked only at Commit, which fails; afterwards neither the
        // file nor the copy holds big.
        EXPECT_FALSE(batch.Commit());
    }
    EXPECT_EQ(ReadFile(file()), "[a]\r\nk=1\r\n");
    EXPECT_EQ(ini.Value("a", "big"), "");
    // What fits is written, and reads back.
    const std::string most(IniStore::kMaxFileSize - 64, 'x');
    ASSERT_TRUE(ini.Value("a", "big", most));
    EXPECT_LE(fs::file_size(file()), IniStore::kMaxFileSize);
    EXPECT_EQ(CIniFile((dir() / "." / "test.ini").string()).Value("a", "big").size(), most.size());
}

}  // namespace
