#pragma once
// The program's low-level file handling, in one place.
//
// Durable whole-file writes. The new contents go to a temporary file beside the
// target, are flushed and synced, and the temporary file is renamed over the target,
// so that a crash or a full disk leaves either the old file or the new one, never a
// mixture. The folder is synced too, so the rename itself survives a crash.
//
// A caller that writes many files before one moment that needs them on disk (the
// collector stores a session's messages before its QUIT) can defer the syncs to a
// SyncBatch and wait for them once: a few worker threads of the batch start each
// file's write-back while the caller goes on with its other work, and sync the files
// side by side at the commit (concurrent syncs share the file system's journal
// commits). The batch syncs each file through a descriptor of the file it was given,
// held from AddFile to the sync: a file renamed, moved to another folder or deleted
// in between is still synced (or needs nothing), and never fails the commit.
//
// Capped whole-file reads, file stamps that tell one version of a file from the next,
// and an advisory lock on a folder for writers that must not lose each other's changes.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace files {

class SyncBatch;

// How an existing target is treated.
enum class Replace { Allow, Never };

// Writes bytes to path atomically. With Replace::Never an existing file is left
// alone and the call fails (the check and the rename are one step: link(2)).
// With a batch, the data and folder syncs are deferred to batch.Commit().
// On failure returns false, removes its temporary file and fills *error when given.
// The file gets mode 0600, also when it replaces one with other permissions, and a
// folder that cannot be synced after the rename fails the call.
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes,
                     Replace replace = Replace::Allow, SyncBatch* batch = nullptr,
                     std::string* error = nullptr);

struct WriteOptions {
    Replace replace = Replace::Allow;
    SyncBatch* batch = nullptr;
    // The mode of a file that did not exist before (or of every file when keepMode is
    // off); without one, 0600 less the process's umask: what the program writes is
    // its user's alone.
    std::optional<mode_t> newFileMode;
    // A file that is replaced keeps its permission bits.
    bool keepMode = true;
    // An existing file that the process may not write to is not replaced (rename(2)
    // alone would replace it, as the folder is what it checks).
    bool refuseReadOnlyTarget = true;
    // Creates the missing folders above path first.
    bool createFolder = false;
    // When the folder cannot be synced after the rename the new file is in place and
    // whole, and that is logged and counted a success; true makes it a failure.
    bool requireFolderSync = false;
    // A path that is a symbolic link (or a chain of them) is written through: the file
    // it leads to is replaced, beside it, and the link stays a link. Without it the
    // link itself is replaced by the new file.
    bool throughSymlink = false;
};

// WriteFileAtomic as the options say.
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, const WriteOptions& options,
                     std::string* error = nullptr);

// Reads a whole file; false when it cannot be read. maxBytes caps what is read (a
// longer file gives its first maxBytes bytes).
bool ReadWholeFile(const std::filesystem::path& path, std::string& out,
                   std::size_t maxBytes = static_cast<std::size_t>(-1));

// What tells one version of a file from the next: a rename brings a new inode, a
// rewrite in place a new change time, even when size and modification time stay.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of path now. A missing file (also one below something that is not a
// folder) is a stamp too, with exists false. False, with *error, when the path cannot
// be examined for another reason.
bool StampOf(const std::filesystem::path& path, FileStamp& stamp, std::string* error = nullptr);

enum class FileReadStatus { Read, Missing, NotAFile, TooLarge, Failed };

// Reads the whole regular file at path, refusing one of more than maxBytes bytes.
// stamp is that of the version read, taken from the open file; where nothing could be
// read it is the path's stamp as far as it can be had (exists false when missing).
// out holds the bytes only with FileReadStatus::Read; *error describes any other outcome.
FileReadStatus ReadWholeFileStamped(const std::filesystem::path& path, std::string& out, std::size_t maxBytes,
                                    FileStamp& stamp, std::string* error = nullptr);

// The folder a file lives in ("." for a bare name).
std::filesystem::path FolderOf(const std::filesystem::path& path);

// Syncs the folder entry of path (after a rename or unlink in it).
bool SyncFolderOf(const std::filesystem::path& path);

// What a batch could not make durable: the file (or folder) as it was added, and the
// system's reason.
struct SyncFailure {
    std::filesystem::path file;
    std::string reason;
};

// The work on files added to a batch runs on its worker threads (started at the first
// AddFile, ended by Commit); only Commit waits for it. Each file is held open from
// AddFile until it is synced, so what is synced is what was written, wherever the file
// has gone since. A batch holds at most kMaxHeldFiles such descriptors at once (and
// so, mostly, does the process): once half of them wait, its workers sync those files
// at once and close them, while the caller goes on, so a session of thousands of
// messages never runs out of descriptors. The folders the files were added in are synced at the commit; whoever
// moves a file to another folder syncs the folder it moved to. The owner's thread
// alone calls the members.
class SyncBatch {
public:
    static constexpr std::size_t kMaxHeldFiles = 256;

    SyncBatch();
    SyncBatch(const SyncBatch&) = delete;
    SyncBatch& operator=(const SyncBatch&) = delete;
    ~SyncBatch();  // commits whatever is pending

    // Opens file to sync it later; a file that cannot be opened fails the commit.
    void AddFile(const std::filesystem::path& file);
    // The same with a descriptor of the file open already, which the batch takes over
    // (and closes once the file is synced).
    void AddFile(const std::filesystem::path& file, int fd);
    // Syncs every file added since the last Commit, on the workers and the caller's
    // thread side by side, then the folders they were added in; true when all
    // succeeded. Failures() then tells what failed and why.
    bool Commit();
    // No file was added since the last Commit.
    bool Empty() const { return held_.empty() && !added_; }
    // What the last Commit could not sync (empty after a success).
    const std::vector<SyncFailure>& Failures() const { return failures_; }
    // Descriptors the process's batches hold now.
    static std::size_t HeldFiles();

    struct Handle;

private:
    struct Queue;
    void startWorkers();
    void stopWorkers();
    void syncHeld();

    std::unique_ptr<Queue> queue_;
    std::vector<std::thread> workers_;
    std::vector<std::shared_ptr<Handle>> held_;   // added since the last Commit, not synced yet
    bool added_ = false;                          // a file was added since the last Commit
    std::vector<std::filesystem::path> folders_;  // the folders they were added in
    std::vector<SyncFailure> failures_;
};

// An exclusive advisory lock (flock) on a folder for as long as the object lives;
// creates the folder when missing. Where locks are not supported it does not wait.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace files
