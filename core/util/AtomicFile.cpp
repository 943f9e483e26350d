#include "core/util/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>  // renameat2
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/util/Log.h"

namespace fs = std::filesystem;

namespace files {
namespace {

bool syncPath(const fs::path& p, bool folder) {
    const int fd = ::open(p.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    const int reason = errno;
    ::close(fd);
    errno = reason;
    return ok;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads from fd until the end of the file or until out holds limit bytes.
bool readUpTo(int fd, std::string& out, std::size_t limit) {
    char buf[65536];
    while (out.size() < limit) {
        const std::size_t want = std::min(sizeof buf, limit - out.size());
        const ssize_t n = ::read(fd, buf, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

void fail(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
}

void describe(std::string* error, const char* reason) {
    if (error) *error = reason;
}

std::int64_t nanos(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

FileStamp stampFrom(const struct stat& st) {
    return FileStamp{true, st.st_dev, st.st_ino, st.st_size, nanos(st.st_mtim), nanos(st.st_ctim)};
}

// The mode a new file gets from open(2): 0666 less the process's umask, read from
// /proc so that the umask is never changed, not even for a moment.
mode_t umaskedMode() {
    static const mode_t mode = [] {
        std::ifstream in("/proc/self/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("Umask:", 0) == 0)
                return static_cast<mode_t>(0666 & ~std::strtoul(line.c_str() + 6, nullptr, 8));
        return static_cast<mode_t>(0600);
    }();
    return mode;
}

// The mode the new file gets; false (with *error) when the existing target is refused.
bool targetMode(const fs::path& path, const WriteOptions& options, mode_t& mode, std::string* error) {
    mode = options.newFileMode ? *options.newFileMode : umaskedMode() & 0600;
    struct stat old {};
    const bool looksAtTarget = options.keepMode || options.refuseReadOnlyTarget;
    if (options.replace == Replace::Never || !looksAtTarget || ::stat(path.c_str(), &old) != 0) return true;
    if (options.refuseReadOnlyTarget && ::access(path.c_str(), W_OK) != 0) {
        fail(error, "cannot replace the read-only file " + path.string());
        return false;
    }
    if (options.keepMode) mode = old.st_mode & 07777;
    return true;
}

bool makeFolder(const fs::path& path, std::string* error) {
    std::error_code ec;
    fs::create_directories(FolderOf(path), ec);
    if (!ec) return true;
    if (error) *error = "cannot create the folder of " + path.string() + ": " + ec.message();
    return false;
}

// Creates, fills and closes the temporary file beside path; its name, or "" when it
// could not be completed (it is removed then). With keptFd the file is left open
// there, unsynced, rather than synced and closed.
std::string writeTemp(const fs::path& path, std::string_view bytes, mode_t mode, int* keptFd, std::string* error) {
    const bool sync = keptFd == nullptr;
    std::string tmp = (FolderOf(path) / ("." + path.filename().string().substr(0, 200) + ".XXXXXX")).string();
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        fail(error, "cannot create a temporary file for " + path.string());
        return "";
    }
    bool ok = writeAll(fd, bytes);
    if (!ok) fail(error, "cannot write " + path.string());
    // A mode that cannot be set (a file system without permissions) leaves mkstemp's
    // 0600: narrower than asked, never wider.
    if (ok) ::fchmod(fd, mode);
    // A file whose sync is deferred has its write-back started by the batch's workers.
    if (ok && sync && ::fsync(fd) != 0) {
        fail(error, "cannot sync " + path.string());
        ok = false;
    }
    if (ok && !sync) {
        *keptFd = fd;
        return tmp;
    }
    if (::close(fd) != 0 && ok) {
        fail(error, "cannot close " + path.string());
        ok = false;
    }
    if (ok) return tmp;
    ::unlink(tmp.c_str());
    return "";
}

// Puts the complete temporary file in the target's place; it is gone afterwards.
bool placeTemp(const std::string& tmp, const fs::path& path, Replace replace, std::string* error) {
    if (replace == Replace::Never) {
        // Both refuse an existing target, so no other writer's file is replaced; the
        // file system may not know renameat2's flag, everyone knows link().
        if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno != EINVAL && errno != ENOSYS) {
            fail(error, "cannot create " + path.string());
            ::unlink(tmp.c_str());
            return false;
        }
        const bool ok = ::link(tmp.c_str(), path.c_str()) == 0;
        if (!ok) fail(error, "cannot create " + path.string());
        ::unlink(tmp.c_str());
        return ok;
    }
    if (::rename(tmp.c_str(), path.c_str()) == 0) return true;
    fail(error, "cannot replace " + path.string());
    ::unlink(tmp.c_str());
    return false;
}

// The file a write through path changes: the end of the chain of symbolic links that
// path starts (a link's relative target counts from the link's folder), or path itself.
bool followLinks(const fs::path& path, fs::path& target, std::string* error) {
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(target, ec)) || ec) return true;
        const fs::path next = fs::read_symlink(target, ec);
        if (ec) {
            if (error) *error = "cannot read the link " + target.string() + ": " + ec.message();
            return false;
        }
        target = next.is_absolute() ? next : FolderOf(target) / next;
    }
    errno = ELOOP;
    fail(error, "cannot follow the links of " + path.string());
    return false;
}

bool syncFolderAfterWrite(const fs::path& path, bool required, std::string* error) {
    if (SyncFolderOf(path)) return true;
    if (required) {
        fail(error, "cannot sync the folder of " + path.string());
        return false;
    }
    MiscFuncs::WriteLog(1, "!", "Could not sync folder " + FolderOf(path).string() + ": " + std::strerror(errno));
    return true;
}

FileReadStatus tooLarge(std::string* error) {
    describe(error, std::strerror(EFBIG));
    return FileReadStatus::TooLarge;
}

FileReadStatus readOpenFile(int fd, std::string& out, std::size_t maxBytes, FileStamp& stamp, std::string* error) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        describe(error, std::strerror(errno));
        return FileReadStatus::Failed;
    }
    stamp = stampFrom(st);
    if (!S_ISREG(st.st_mode)) {
        describe(error, "not a regular file");
        return FileReadStatus::NotAFile;
    }
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) return tooLarge(error);
    out.reserve(static_cast<std::size_t>(st.st_size));
    // One byte more than the cap tells a file that grew while it was read.
    const std::size_t limit = maxBytes == std::numeric_limits<std::size_t>::max() ? maxBytes : maxBytes + 1;
    if (!readUpTo(fd, out, limit)) {
        describe(error, std::strerror(errno));
        return FileReadStatus::Failed;
    }
    return out.size() > maxBytes ? tooLarge(error) : FileReadStatus::Read;
}

}  // namespace

bool WriteFileAtomic(const fs::path& path, std::string_view bytes, Replace replace, SyncBatch* batch,
                     std::string* error) {
    WriteOptions options;
    options.replace = replace;
    options.batch = batch;
    options.newFileMode = 0600;
    options.keepMode = false;
    options.refuseReadOnlyTarget = false;
    options.requireFolderSync = true;
    return WriteFileAtomic(path, bytes, options, error);
}

bool WriteFileAtomic(const fs::path& given, std::string_view bytes, const WriteOptions& options,
                     std::string* error) {
    fs::path path = given;
    if (options.throughSymlink && !followLinks(given, path, error)) return false;
    mode_t mode = 0;
    if (options.createFolder && !makeFolder(path, error)) return false;
    if (!targetMode(path, options, mode, error)) return false;
    int fd = -1;
    const std::string tmp = writeTemp(path, bytes, mode, options.batch ? &fd : nullptr, error);
    if (tmp.empty()) return false;
    if (!placeTemp(tmp, path, options.replace, error)) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    if (!options.batch) return syncFolderAfterWrite(path, options.requireFolderSync, error);
    // The descriptor of what was written: the batch syncs this file, wherever it goes.
    options.batch->AddFile(path, fd);
    return true;
}

bool ReadWholeFile(const fs::path& path, std::string& out, std::size_t maxBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.clear();
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))  // one allocation, not a doubling series
        out.reserve(std::min(static_cast<std::size_t>(st.st_size), maxBytes));
    const bool ok = readUpTo(fd, out, maxBytes);
    ::close(fd);
    return ok;
}

bool StampOf(const fs::path& path, FileStamp& stamp, std::string* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        stamp = stampFrom(st);
        return true;
    }
    stamp = FileStamp{};
    if (errno == ENOENT || errno == ENOTDIR) return true;
    describe(error, std::strerror(errno));
    return false;
}

FileReadStatus ReadWholeFileStamped(const fs::path& path, std::string& out, std::size_t maxBytes, FileStamp& stamp,
                                    std::string* error) {
    out.clear();
    stamp = FileStamp{};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int reason = errno;
        describe(error, std::strerror(reason));
        if (reason == ENOENT) return FileReadStatus::Missing;
        StampOf(path, stamp);
        return FileReadStatus::Failed;
    }
    const FileReadStatus status = readOpenFile(fd, out, maxBytes, stamp, error);
    ::close(fd);
    if (status != FileReadStatus::Read) out.clear();
    return status;
}

fs::path FolderOf(const fs::path& path) {
    fs::path folder = path.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

bool SyncFolderOf(const fs::path& path) { return syncPath(FolderOf(path), true); }

namespace {
// Enough syncs at once for the journal to take several in one commit, few enough to
// leave the disk to others.
constexpr std::size_t kSyncWorkers = 4;

std::atomic<std::size_t> g_heldFiles{0};
}  // namespace

// An open descriptor of a file added to a batch, closed when the last task that uses
// it (the start of its write-back, its sync) is done with it.
struct SyncBatch::Handle {
    Handle(fs::path f, int d) : file(std::move(f)), fd(d) { g_heldFiles.fetch_add(1); }
    ~Handle() {
        if (fd >= 0) ::close(fd);
        g_heldFiles.fetch_sub(1);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    fs::path file;  // as it was added, for the failures
    int fd;
};

std::size_t SyncBatch::HeldFiles() { return g_heldFiles.load(); }

// Tasks for the workers: while the caller works, the start of each new file's
// write-back (which may wait for a busy disk: not on the caller's thread); at Commit,
// or when too many files are held, the syncs. Syncing each file as it came would make
// the journal commit once a file, and slow the caller's own file creation meanwhile.
struct SyncBatch::Queue {
    struct Task {
        std::shared_ptr<Handle> handle;
        bool sync = false;  // else only the start of its write-back
    };
    std::mutex mutex;
    std::condition_variable work;  // tasks, or the end
    std::condition_variable idle;  // every task taken is done
    std::deque<Task> tasks;
    int running = 0;  // tasks under way
    int syncs = 0;    // sync tasks queued or under way
    std::vector<SyncFailure> failures;
    bool stop = false;

    // Does the next task with the mutex released; false when there was none.
    bool doNext(std::unique_lock<std::mutex>& lock) {
        if (tasks.empty()) return false;
        Task task = std::move(tasks.front());
        tasks.pop_front();
        ++running;
        lock.unlock();
        int failure = 0;
        if (task.sync) {
            if (::fsync(task.handle->fd) != 0) failure = errno;
        } else {
            ::sync_file_range(task.handle->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        }
        std::shared_ptr<Handle> done = std::move(task.handle);
        if (failure == 0) done.reset();  // closed here, off the caller's thread
        lock.lock();
        if (failure != 0) failures.push_back({done->file, std::strerror(failure)});
        done.reset();
        if (task.sync) --syncs;
        if ((--running == 0 && tasks.empty()) || (task.sync && syncs == 0)) idle.notify_all();
        return true;
    }

    void serve() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            work.wait(lock, [this] { return stop || !tasks.empty(); });
            if (!doNext(lock)) return;
        }
    }
};

SyncBatch::SyncBatch() : queue_(std::make_unique<Queue>()) {}

SyncBatch::~SyncBatch() { Commit(); }

void SyncBatch::stopWorkers() {
    if (workers_.empty()) return;
    {
        const std::lock_guard<std::mutex> lock(queue_->mutex);
        queue_->stop = true;
    }
    queue_->work.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
    queue_->stop = false;
}

void SyncBatch::startWorkers() {
    // Without threads (none could be started) the caller's thread syncs every file.
    try {
        while (workers_.size() < kSyncWorkers) workers_.emplace_back([q = queue_.get()] { q->serve(); });
    } catch (const std::system_error&) {
    }
}

void SyncBatch::AddFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) return AddFile(file, fd);
    const int reason = errno;
    added_ = true;
    const std::lock_guard<std::mutex> lock(queue_->mutex);
    queue_->failures.push_back({file, std::strerror(reason)});
}

void SyncBatch::AddFile(const fs::path& file, int fd) {
    added_ = true;
    if (workers_.empty()) startWorkers();
    fs::path folder = FolderOf(file);
    if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end()) folders_.push_back(std::move(folder));
    held_.push_back(std::make_shared<Handle>(file, fd));
    if (!workers_.empty()) {
        {
            const std::lock_guard<std::mutex> lock(queue_->mutex);
            queue_->tasks.push_back({held_.back(), false});
        }
        queue_->work.notify_one();
    }
    if (held_.size() >= kMaxHeldFiles / 2 || HeldFiles() >= kMaxHeldFiles) syncHeld();
}

// Many descriptors held: this batch's files are synced now (on the workers, while the
// caller goes on) and closed; the commit answers for them. The syncs handed over the
// time before are waited for first, so the descriptors held never pass the bound (half
// of it held, half being synced): a caller that writes faster than the disk takes its
// files waits for the disk.
void SyncBatch::syncHeld() {
    std::unique_lock<std::mutex> lock(queue_->mutex);
    while (queue_->syncs > 0 && queue_->doNext(lock)) {}
    queue_->idle.wait(lock, [this] { return queue_->syncs == 0; });
    for (std::shared_ptr<Handle>& h : held_) queue_->tasks.push_back({std::move(h), true});
    queue_->syncs += static_cast<int>(held_.size());
    held_.clear();
    if (workers_.empty()) {
        while (queue_->doNext(lock)) {}
        return;
    }
    queue_->work.notify_all();
}

bool SyncBatch::Commit() {
    failures_.clear();
    {
        std::unique_lock<std::mutex> lock(queue_->mutex);
        // Write-backs not started yet are started by the syncs themselves; early syncs
        // stay queued.
        std::erase_if(queue_->tasks, [](const Queue::Task& t) { return !t.sync; });
        for (std::shared_ptr<Handle>& h : held_) queue_->tasks.push_back({std::move(h), true});
        queue_->syncs += static_cast<int>(held_.size());
        queue_->work.notify_all();
        // The caller's thread syncs too rather than only waiting.
        while (queue_->doNext(lock)) {}
        queue_->idle.wait(lock, [this] { return queue_->running == 0; });
        failures_.swap(queue_->failures);
        queue_->failures.clear();
    }
    held_.clear();
    added_ = false;
    // The workers live from a batch's first file to its commit: an owner that keeps its
    // batch between sessions (the collector's account slots) keeps no idle threads.
    stopWorkers();
    // After the files: the folder entries that name them.
    for (const fs::path& d : folders_)
        if (!syncPath(d, true)) failures_.push_back({d, std::strerror(errno)});
    folders_.clear();
    return failures_.empty();
}

FolderLock::FolderLock(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {}
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace files
