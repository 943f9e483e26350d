/*
 * Takes every group and others permission from a folder tree, working through open descriptors so
 * each mode change lands on the entry that was checked. MakeFolderPrivate opens the top folder,
 * and walk narrows and lists each folder and recurses into its subfolders. narrow changes one mode
 * and counts into the TightenResult they share, which TightenLogText words.
 */
#include "core/util/PrivateFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

namespace files {
namespace {

constexpr mode_t kOthers = S_IRWXG | S_IRWXO;

// Opens an entry of the folder without following a link (the folder itself is
// opened by its path as the user gave it).
int openEntry(int parent, const char* name, bool folder) {
    // O_NONBLOCK keeps the open from hanging if the entry was swapped for a FIFO after it was
    // examined.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (folder ? O_DIRECTORY : 0);
    return parent < 0 ? ::open(name, flags) : ::openat(parent, name, flags | O_NOFOLLOW);
}

// Narrows the open entry's mode when others have any bit of it.
void narrow(int fd, bool folder, TightenResult& result) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    if ((st.st_mode & kOthers) == 0) return;
    // The type is checked again on the open descriptor, so an entry replaced since fstatat is left
    // alone.
    if (folder != S_ISDIR(st.st_mode) || (!folder && !S_ISREG(st.st_mode))) return;
    // 07700 keeps the owner's bits and the set-user-ID and sticky bits, and set-group-ID is
    // cleared as well: 02775 becomes 0700.
    if (::fchmod(fd, st.st_mode & 07700 & ~static_cast<mode_t>(S_ISGID)) != 0) {
        ++result.failed;
        return;
    }
    ++(folder ? result.folders : result.files);
}

// Narrows the folder open as fd and everything in it; takes fd over.
void walk(int fd, int depth, TightenResult& result) {
    narrow(fd, true, result);
    // A folder at depth kMaxPrivateDepth is still narrowed but not listed. fdopendir takes fd
    // over, so closedir closes it.
    DIR* dir = depth < kMaxPrivateDepth ? ::fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const bool folder = S_ISDIR(st.st_mode);
        // Files that others cannot reach are never opened; folders always are, to look inside
        // them.
        if (!folder && (!S_ISREG(st.st_mode) || (st.st_mode & kOthers) == 0)) continue;
        const int child = openEntry(::dirfd(dir), entry->d_name, folder);
        if (child < 0) {
            ++result.failed;
            continue;
        }
        if (folder) {
            walk(child, depth + 1, result);
        } else {
            narrow(child, false, result);
            ::close(child);
        }
    }
    ::closedir(dir);
}

}  // namespace

TightenResult MakeFolderPrivate(const std::filesystem::path& folder) {
    TightenResult result;
    const int fd = openEntry(-1, folder.c_str(), true);
    if (fd < 0) return result;
    walk(fd, 0, result);
    return result;
}

std::string TightenLogText(const std::filesystem::path& folder, const TightenResult& result) {
    if (result.folders == 0 && result.files == 0 && result.failed == 0) return "";
    std::string text = "Data folder " + folder.string() + " made private: " + std::to_string(result.folders) +
                       " folders and " + std::to_string(result.files) +
                       " files that other users could reach are now its owner's only";
    if (result.failed > 0) text += "; " + std::to_string(result.failed) + " could not be changed";
    return text;
}

}  // namespace files
