/*
 * Carries out the clean-up run. Main checks that the folder exists, takes the program's lock on it
 * and asks once; RestoreAll then imports each numbered pair and collects the failures, which Main
 * shows in one closing box. The FolderLock lives from the check to the end of Main, so the lock is
 * held while pairs are restored and dropped when Main returns. Restore errors arrive as
 * CRLF-separated text, and linesOf turns that into one failure per line.
 */
#include "clear_tool/ClearTool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/util/Log.h"
#include "core/mailclients/MailClientFiles.h"
#include "core/util/Prompt.h"
#include "platform/SingleInstance.h"

namespace fs = std::filesystem;

namespace modClear {
namespace {

// A restore error line starting with this text gets a box of its own at once, and is also listed
// in the closing box.
constexpr std::string_view kDeleteFailed = "Failed to delete file ";

// Holds Glimmerpost's lock on the folder (platform/SingleInstance.h) for the tool's run.
class FolderLock {
public:
    // The write-open may create the lock file, and the read-only fallback still allows a lock on
    // an existing file the tool cannot write. Busy is set only when flock reports EWOULDBLOCK,
    // that is, when another process holds the lock. A failed open or any other error leaves Busy
    // false.
    explicit FolderLock(const fs::path& folder) {
        const std::string path = (folder / platform::SingleInstance::kLockFileName).string();
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) busy_ = errno == EWOULDBLOCK;
    }
    // Closing the descriptor drops the flock lock, so the lock lasts exactly as long as this
    // object. Copying is deleted so that the descriptor is closed once.
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    // Another process (Glimmerpost) holds the lock.
    bool Busy() const { return busy_; }

private:
    int fd_ = -1;
    bool busy_ = false;
};

// Every n of an Account<n>.reg without its clracc<n>.reg, highest first.
std::vector<int> lonelyExports(const fs::path& folder) {
    std::vector<int> numbers;
    // When the existence check fails, ec is set and the undo file counts as missing.
    std::error_code ec;
    for (int n : UndoFiles::ExportNumbers(folder))
        if (!fs::exists(UndoFiles::UndoFile(folder, n), ec)) numbers.push_back(n);
    return numbers;
}

// "a\r\nb" gives {a, b}, "a\r\n\r\nb" keeps the empty middle line, a trailing CRLF adds no empty
// line and empty text gives none. Once no CRLF is left, end becomes the size and from moves past
// it, which ends the loop.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find("\r\n", from);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(from, end - from));
        from = end + 2;
    }
    return lines;
}

bool refuse(const std::string& text) {
    Prompt::Ask(text, "ClearGLP", Prompt::Buttons::OK, Prompt::Kind::Critical);
    return false;
}

}  // namespace

Report RestoreAll(const fs::path& folder) {
    Report report;
    for (int n : UndoFiles::PairNumbers(folder)) {
        std::string error;
        if (UndoFiles::RestorePair(folder, n, &error)) {
            report.restored.push_back(n);
            continue;
        }
        // The whole error is logged once; then each of its lines becomes a separate failure.
        MiscFuncs::WriteLog(0, "#", "Error in modClear.Main: " + error);
        for (std::string& line : linesOf(error)) {
            if (line.compare(0, kDeleteFailed.size(), kDeleteFailed) == 0)
                Prompt::Ask(line, "ClearGLP", Prompt::Buttons::OK, Prompt::Kind::None);
            report.failures.push_back(std::move(line));
        }
    }
    // Checked after every pair has been tried. Each export that is still without its undo file is
    // reported, naming both files.
    for (int n : lonelyExports(folder))
        report.failures.push_back("Missing file " + UndoFiles::UndoFile(folder, n).string() + ", " +
                                  UndoFiles::ExportFile(folder, n).filename().string() + " was not imported");
    return report;
}

int Main(const fs::path& folder) {
    std::error_code ec;
    // Checked before FolderLock, which would otherwise try to open its file inside a folder that
    // is not there. A failed is_directory call (ec set) counts as missing.
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        refuse("The Glimmerpost data folder " + folder.string() + " does not exist.\r\nNothing has been changed.");
        return kRefused;
    }
    FolderLock lock(folder);
    if (lock.Busy()) {
        refuse("Glimmerpost is running.\r\nPlease close Glimmerpost and run ClearGLP again.");
        return kRefused;
    }
    const Prompt::Answer go = Prompt::Ask(
        "Caution!\r\nYou should run this only if you plan to uninstall Glimmerpost.\r\nProceed?", "ClearGLP",
        Prompt::Buttons::YesNo, Prompt::Kind::Question, 2);
    // kDeclined equals kRestored, so a declined run exits with 0 and changes nothing.
    if (go != Prompt::Answer::Yes) return kDeclined;
    const Report report = RestoreAll(folder);
    if (report.failures.empty()) {
        Prompt::Ask("Glimmerpost has restored Registry settings\r\nYou can uninstall Glimmerpost now", "ClearGLP",
                    Prompt::Buttons::OK, Prompt::Kind::Information);
        return kRestored;
    }
    std::string text = "Glimmerpost could not restore all Registry settings:\r\n";
    for (const std::string& f : report.failures) text += f + "\r\n";
    text += "\r\nThe files named above have been kept. Do not uninstall Glimmerpost before these settings are "
            "restored.";
    Prompt::Ask(text, "ClearGLP", Prompt::Buttons::OK, Prompt::Kind::Critical);
    return kIncomplete;
}

}  // namespace modClear
