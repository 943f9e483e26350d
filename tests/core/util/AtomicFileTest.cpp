#include "core/util/AtomicFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/TempFolder.h"

namespace {

using namespace files;
using testing_support::ReadFile;
using testing_support::WriteFile;

class AtomicFileTest : public testing_support::TempFolderTest {
protected:
    std::size_t filesIn(const std::filesystem::path& d) {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(d), {}));
    }
    // The process's threads, as /proc lists them.
    static int threadsOfProcess() {
        return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}));
    }
    static mode_t modeOf(const std::filesystem::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    static mode_t processUmask() {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mask;
    }
};

TEST_F(AtomicFileTest, ReplacesWholeFileAndLeavesNoTemporaryFile) {
    WriteFile(dir() / "a.ini", std::string(1000, 'x'));
    ASSERT_TRUE(WriteFileAtomic(dir() / "a.ini", "short"));
    EXPECT_EQ(ReadFile(dir() / "a.ini"), "short");
    EXPECT_EQ(filesIn(dir()), 1u);
}

TEST_F(AtomicFileTest, NeverModeRefusesAnExistingFile) {
    WriteFile(dir() / "m.eml", "old");
    std::string err;
    EXPECT_FALSE(WriteFileAtomic(dir() / "m.eml", "new", Replace::Never, nullptr, &err));
    EXPECT_EQ(ReadFile(dir() / "m.eml"), "old");
    EXPECT_FALSE(err.empty());
    EXPECT_TRUE(WriteFileAtomic(dir() / "n.eml", "new", Replace::Never));
    EXPECT_EQ(filesIn(dir()), 2u);
}

TEST_F(AtomicFileTest, FailureInReadOnlyFolderKeepsOldFile) {
    WriteFile(dir() / "ro" / "s.ini", "old");
    ASSERT_TRUE(makeReadOnly(dir() / "ro"));
    EXPECT_FALSE(WriteFileAtomic(dir() / "ro" / "s.ini", "new"));
    EXPECT_EQ(ReadFile(dir() / "ro" / "s.ini"), "old");
}

TEST_F(AtomicFileTest, MissingFolderFailsCleanly) {
    EXPECT_FALSE(WriteFileAtomic(dir() / "none" / "x", "data"));
}

TEST_F(AtomicFileTest, BatchDefersSyncsAndStillWrites) {
    SyncBatch batch;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(WriteFileAtomic(dir() / std::to_string(i), "b", Replace::Never, &batch));
    EXPECT_FALSE(batch.Empty());
    EXPECT_TRUE(batch.Commit());
    EXPECT_TRUE(batch.Empty());
    EXPECT_EQ(ReadFile(dir() / "4"), "b");
}

// The syncs run on the batch's workers; Commit still answers for every one of them,
// across folders, and a batch goes on after a failed round.
TEST_F(AtomicFileTest, BatchCommitAnswersForEverySyncOfItsRound) {
    std::filesystem::create_directories(dir() / "a");
    std::filesystem::create_directories(dir() / "b");
    const int threadsBefore = threadsOfProcess();
    SyncBatch batch;
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(WriteFileAtomic(dir() / (i % 2 ? "a" : "b") / std::to_string(i), "x", Replace::Never, &batch));
    batch.AddFile(dir() / "a" / "never-written");
    EXPECT_FALSE(batch.Commit());
    ASSERT_EQ(batch.Failures().size(), 1u);
    EXPECT_EQ(batch.Failures()[0].file, dir() / "a" / "never-written");
    EXPECT_EQ(batch.Failures()[0].reason, std::strerror(ENOENT));
    EXPECT_TRUE(batch.Empty());
    ASSERT_TRUE(WriteFileAtomic(dir() / "b" / "later", "y", Replace::Never, &batch));
    EXPECT_TRUE(batch.Commit());
    EXPECT_EQ(filesIn(dir() / "a") + filesIn(dir() / "b"), 41u);
    // The collector keeps a batch per account for the program's life: between its
    // sessions the batch holds no thread.
    EXPECT_EQ(threadsOfProcess(), threadsBefore);
}

// The collector's files are served at once: the mail program may take one (and delete
// it) and an approval may move one to another folder before the session's commit. The
// batch syncs what was written, wherever it went, and none of that fails the commit.
TEST_F(AtomicFileTest, BatchSyncsWhatWasWrittenWhereverItWent) {
    std::filesystem::create_directories(dir() / "held");
    std::filesystem::create_directories(dir() / "inbox");
    SyncBatch batch;
    for (const char* name : {"moved", "deleted", "renamed", "kept"})
        ASSERT_TRUE(WriteFileAtomic(dir() / "held" / name, name, Replace::Never, &batch));
    std::filesystem::rename(dir() / "held" / "moved", dir() / "inbox" / "moved");
    std::filesystem::remove(dir() / "held" / "deleted");
    std::filesystem::rename(dir() / "held" / "renamed", dir() / "held" / "renamed ~2");
    EXPECT_TRUE(batch.Commit());
    EXPECT_TRUE(batch.Failures().empty());
    EXPECT_EQ(ReadFile(dir() / "inbox" / "moved"), "moved");
    EXPECT_EQ(ReadFile(dir() / "held" / "renamed ~2"), "renamed");
}

// A session of thousands of messages never holds more descriptors than the bound: once
// half of it waits, those files are synced (and closed) early, and the commit still
// answers for all of them.
TEST_F(AtomicFileTest, BatchHoldsAtMostTheBoundOfDescriptors) {
    const std::size_t files = 2 * SyncBatch::kMaxHeldFiles + 10;
    SyncBatch batch;
    std::size_t most = 0;
    for (std::size_t i = 0; i < files; ++i) {
        ASSERT_TRUE(WriteFileAtomic(dir() / std::to_string(i), "x", Replace::Never, &batch));
        most = std::max(most, SyncBatch::HeldFiles());
    }
    EXPECT_LE(most, SyncBatch::kMaxHeldFiles);
    EXPECT_GE(most, SyncBatch::kMaxHeldFiles / 2) << "files are held until half the bound, not synced one by one";
    EXPECT_FALSE(batch.Empty());
    EXPECT_TRUE(batch.Commit());
    EXPECT_EQ(SyncBatch::HeldFiles(), 0u);
    EXPECT_EQ(filesIn(dir()), files);
}

TEST_F(AtomicFileTest, ReadWholeFileHonoursTheCap) {
    WriteFile(dir() / "big", std::string(200000, 'z'));
    std::string out;
    ASSERT_TRUE(ReadWholeFile(dir() / "big", out, 70000));
    EXPECT_EQ(out.size(), 70000u);
    ASSERT_TRUE(ReadWholeFile(dir() / "big", out));
    EXPECT_EQ(out.size(), 200000u);
    EXPECT_FALSE(ReadWholeFile(dir() / "nothing", out));
}

TEST_F(AtomicFileTest, OptionsDecideTheModeOfTheFileWritten) {
    WriteOptions ownerOnly;
    ownerOnly.newFileMode = 0600;
    WriteOptions forced = ownerOnly;
    forced.keepMode = false;
    struct Case {
        const char* name;
        int oldMode;  // -1: no file before
        WriteOptions options;
        mode_t expected;
    } const cases[] = {
        {"new, umask", -1, WriteOptions{}, static_cast<mode_t>(0600 & ~processUmask())},
        {"new, given", -1, ownerOnly, 0600},
        {"replaced, kept", 0640, WriteOptions{}, 0640},
        {"replaced, kept over given", 0604, ownerOnly, 0604},
        {"replaced, forced", 0644, forced, 0600},
    };
    for (const Case& c : cases) {
        const auto file = dir() / c.name;
        if (c.oldMode >= 0) {
            WriteFile(file, "old");
            ASSERT_EQ(::chmod(file.c_str(), static_cast<mode_t>(c.oldMode)), 0);
        }
        std::string err;
        ASSERT_TRUE(WriteFileAtomic(file, "new", c.options, &err)) << c.name << ": " << err;
        EXPECT_EQ(ReadFile(file), "new") << c.name;
        EXPECT_EQ(modeOf(file), c.expected) << c.name;
    }
    // The plain write (messages, the header cache) is the owner's alone, over any mode.
    WriteFile(dir() / "message.eml", "old");
    ASSERT_EQ(::chmod((dir() / "message.eml").c_str(), 0644), 0);
    ASSERT_TRUE(WriteFileAtomic(dir() / "message.eml", "new"));
    EXPECT_EQ(modeOf(dir() / "message.eml"), 0600u);
}

TEST_F(AtomicFileTest, AReadOnlyTargetIsRefusedAndKept) {
    WriteFile(dir() / "ro.ini", "old");
    ASSERT_TRUE(makeFileReadOnly(dir() / "ro.ini"));
    std::string err;
    EXPECT_FALSE(WriteFileAtomic(dir() / "ro.ini", "new", WriteOptions{}, &err));
    EXPECT_NE(err.find("read-only"), std::string::npos) << err;
    EXPECT_EQ(ReadFile(dir() / "ro.ini"), "old");
    EXPECT_EQ(filesIn(dir()), 1u);
}

TEST_F(AtomicFileTest, CreateFolderMakesTheMissingFolders) {
    WriteOptions options;
    options.createFolder = true;
    const auto file = dir() / "a" / "b" / "c.reg";
    ASSERT_TRUE(WriteFileAtomic(file, "data", options));
    EXPECT_EQ(ReadFile(file), "data");

    WriteFile(dir() / "plain", "x");
    std::string err;
    EXPECT_FALSE(WriteFileAtomic(dir() / "plain" / "c.reg", "data", options, &err));
    EXPECT_FALSE(err.empty());
    EXPECT_FALSE(WriteFileAtomic(dir() / "none" / "c.reg", "data", WriteOptions{}));
    EXPECT_FALSE(std::filesystem::exists(dir() / "none"));
}

// Written through a link, the file it leads to changes (its temporary file beside it)
// and every link stays a link; a link to a file not made yet makes it. Without the
// option the link itself is replaced, as before.
TEST_F(AtomicFileTest, ThroughASymlinkTheFileItLeadsToIsWrittenAndTheLinkStays) {
    namespace fs = std::filesystem;
    fs::create_directories(dir() / "dotfiles" / "sub");
    fs::create_directories(dir() / "config");
    WriteFile(dir() / "dotfiles" / "sub" / "registry.reg", "old");
    fs::create_symlink("sub/registry.reg", dir() / "dotfiles" / "relative.reg");  // relative to its folder
    fs::create_symlink(dir() / "dotfiles" / "relative.reg", dir() / "config" / "registry.reg");  // a chain
    WriteOptions options;
    options.throughSymlink = true;
    options.newFileMode = 0600;
    options.keepMode = false;
    ASSERT_TRUE(WriteFileAtomic(dir() / "config" / "registry.reg", "new", options));
    EXPECT_EQ(ReadFile(dir() / "dotfiles" / "sub" / "registry.reg"), "new");
    EXPECT_TRUE(fs::is_symlink(dir() / "config" / "registry.reg"));
    EXPECT_TRUE(fs::is_symlink(dir() / "dotfiles" / "relative.reg"));
    EXPECT_EQ(modeOf(dir() / "dotfiles" / "sub" / "registry.reg"), 0600u);
    EXPECT_EQ(filesIn(dir() / "dotfiles" / "sub"), 1u) << "no temporary file left";
    EXPECT_EQ(filesIn(dir() / "config"), 1u);

    // A link to a file that is not there yet (a fresh dotfiles folder) makes the file.
    fs::create_symlink(dir() / "dotfiles" / "later.reg", dir() / "config" / "later.reg");
    ASSERT_TRUE(WriteFileAtomic(dir() / "config" / "later.reg", "made", options));
    EXPECT_EQ(ReadFile(dir() / "dotfiles" / "later.reg"), "made");
    EXPECT_TRUE(fs::is_symlink(dir() / "config" / "later.reg"));

    // Links in a loop lead nowhere: nothing is written.
    fs::create_symlink("loop-b", dir() / "config" / "loop-a");
    fs::create_symlink("loop-a", dir() / "config" / "loop-b");
    std::string err;
    EXPECT_FALSE(WriteFileAtomic(dir() / "config" / "loop-a", "x", options, &err));
    EXPECT_FALSE(err.empty());
    EXPECT_TRUE(fs::is_symlink(dir() / "config" / "loop-a"));

    // Without the option the link is what is replaced.
    ASSERT_TRUE(WriteFileAtomic(dir() / "config" / "registry.reg", "detached", WriteOptions{}));
    EXPECT_FALSE(fs::is_symlink(dir() / "config" / "registry.reg"));
    EXPECT_EQ(ReadFile(dir() / "dotfiles" / "sub" / "registry.reg"), "new");
}

TEST_F(AtomicFileTest, TheStampChangesOnARewriteOfTheSameSize) {
    const auto file = dir() / "s.ini";
    FileStamp first, second, missing;
    ASSERT_TRUE(WriteFileAtomic(file, "aaaa", WriteOptions{}));
    ASSERT_TRUE(StampOf(file, first));
    ASSERT_TRUE(WriteFileAtomic(file, "bbbb", WriteOptions{}));
    ASSERT_TRUE(StampOf(file, second));
    EXPECT_TRUE(first.exists && second.exists);
    EXPECT_EQ(first.size, second.size);
    EXPECT_NE(first, second);

    EXPECT_TRUE(StampOf(dir() / "gone", missing));
    EXPECT_FALSE(missing.exists);
    EXPECT_TRUE(StampOf(file / "below", missing));  // below a file: missing too
    EXPECT_FALSE(missing.exists);
}

TEST_F(AtomicFileTest, TheStampedReaderTellsItsOutcomesApart) {
    WriteFile(dir() / "fits", std::string(100, 'f'));
    WriteFile(dir() / "big", std::string(101, 'b'));
    std::filesystem::create_directory(dir() / "folder");
    struct Case {
        const char* name;
        FileReadStatus expected;
        std::size_t size;
        bool stamped;
    } const cases[] = {
        {"fits", FileReadStatus::Read, 100, true},
        {"big", FileReadStatus::TooLarge, 0, true},
        {"folder", FileReadStatus::NotAFile, 0, true},
        {"nothing", FileReadStatus::Missing, 0, false},
    };
    for (const Case& c : cases) {
        std::string out = "stale", err;
        FileStamp stamp, now;
        EXPECT_EQ(ReadWholeFileStamped(dir() / c.name, out, 100, stamp, &err), c.expected) << c.name;
        EXPECT_EQ(out.size(), c.size) << c.name;
        EXPECT_EQ(err.empty(), c.expected == FileReadStatus::Read) << c.name;
        ASSERT_TRUE(StampOf(dir() / c.name, now));
        EXPECT_EQ(stamp.exists, c.stamped) << c.name;
        EXPECT_EQ(stamp, now) << c.name;
    }
}

TEST_F(AtomicFileTest, TheStampedReaderStampsAFileItMayNotRead) {
    WriteFile(dir() / "locked", "secret");
    // Permissions do not bind the superuser: as root, the read runs without its privileges.
    testing_support::UnprivilegedScope unprivileged;
    ASSERT_TRUE(unprivileged.ok());
    ASSERT_EQ(::chmod((dir() / "locked").c_str(), 0), 0);
    std::string out;
    FileStamp stamp;
    EXPECT_EQ(ReadWholeFileStamped(dir() / "locked", out, 100, stamp), FileReadStatus::Failed);
    EXPECT_TRUE(stamp.exists);
}

}  // namespace
