/*
 * Builds the name a stored message file gets and writes the message's bytes under the first free
 * form of that name. MessageFileName joins the cleaned sender and Message-ID (or a byte hash) and
 * cutToFit bounds the length. StoreMessageFile then tries candidate names in turn, asking lookAt
 * what each path holds: a free name is written without replacing anything, the same bytes are
 * reused and synced, other bytes move on to the next name, and any other error goes through
 * failed.
 */
#include "core/model/MessageFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <system_error>

#include "core/util/AtomicFile.h"
#include "core/model/CMessage.h"
#include "core/util/Log.h"

namespace fs = std::filesystem;

namespace MessageFiles {
namespace {

constexpr std::string_view kExtension = ".eml";
// Room kept below the limit for the longest suffix: " ~h" and 16 hex digits.
constexpr std::size_t kSuffixRoom = 19;
constexpr std::size_t kCutMarkBytes = 9;  // "~" and 8 hex digits
constexpr int kLastNumberedSuffix = 99;

std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

std::string hex(std::uint64_t value, int digits) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%0*llx", digits, static_cast<unsigned long long>(value));
    return std::string(buf).substr(0, static_cast<std::size_t>(digits));
}

std::string cleaned(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == '*' || c == '?') c = '_';
    }
    return out;
}

// True for an empty ID too, and for one made only of "_", "." and blanks, such as what cleaned
// leaves of an ID of control characters.
bool meaningless(std::string_view id) { return id.find_first_not_of("_. ") == std::string_view::npos; }

// The parser puts a clock stamp (digits, "D", digits) in place of a blank
// Message-ID; such a stamp says nothing about the message.
bool madeUpId(const CMessage& message) {
    const std::string& id = message.MessageID;
    if (id.empty() || id.find_first_not_of("0123456789D") != std::string::npos) return false;
    // A stamp that appears in the header text came from the message itself and is kept as its ID.
    return message.Headers.find(id) == std::string::npos;
}

std::string cutToFit(std::string base) {
    // With the 255-byte limit the budget is 255 - 4 - 19 = 232, so a name with ".eml" and the
    // longest suffix stays within 255.
    const std::size_t budget = kMaxFileNameBytes - kExtension.size() - kSuffixRoom;
    if (base.size() <= budget) return base;
    // A 300-byte base keeps 223 bytes, then "~" and 8 hex digits of the hash of the 77 cut bytes,
    // ending at 232 bytes.
    const std::size_t keep = budget - kCutMarkBytes;
    const std::string mark = hex(fnv1a(std::string_view(base).substr(keep)), 8);
    base.resize(keep);
    base += '~';
    return base += mark;
}

// The name of the n-th try: the base name, then " ~2" .. " ~99", then " ~h<hash>".
std::string candidate(const std::string& first, int n, std::string_view bytes) {
    if (n == 1) return first;
    const std::string stem = first.substr(0, first.size() - kExtension.size());
    // n runs 1 to 100 in StoreMessageFile: 2 gives "<stem> ~2.eml", and 100 gives " ~h" and 16 hex
    // digits, the 19 bytes kSuffixRoom keeps free.
    const std::string suffix = n <= kLastNumberedSuffix ? " ~" + std::to_string(n) : " ~h" + hex(fnv1a(bytes), 16);
    return stem + suffix + std::string(kExtension);
}

enum class Found { Nothing, Same, Other, Unreadable };

Found lookAt(const fs::path& path, std::string_view bytes) {
    struct stat st;
    // lstat does not follow links, so a symbolic link counts as Other below; any error but a
    // missing file is Unreadable.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Found::Nothing : Found::Unreadable;
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != bytes.size()) return Found::Other;
    std::string existing;
    if (!files::ReadWholeFile(path, existing, bytes.size() + 1)) return Found::Other;
    return existing == bytes ? Found::Same : Found::Other;
}

bool syncStored(const fs::path& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::fsync(fd) == 0;
    if (!ok) error = "cannot sync " + path.string() + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    if (ok && !files::SyncFolderOf(path)) {
        error = "cannot sync the folder of " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    return ok;
}

StoredFile failed(CMessage& message, const fs::path& path, const std::string& why) {
    message.ErrorText += "Failed to save message to " + path.string() + "\r\n";
    MiscFuncs::WriteLog(0, "#", "Error in MessageFiles::StoreMessageFile " + why);
    return {};
}

}  // namespace

std::string MessageFileName(std::string_view senderAddress, const CMessage& message) {
    std::string id = cleaned(message.MessageID);
    if (meaningless(id) || madeUpId(message)) id = hex(fnv1a(message.MessageText()), 16);
    return cutToFit(cleaned(senderAddress) + " " + id) + std::string(kExtension);
}

StoredFile StoreMessageFile(const fs::path& folder, std::string_view senderAddress, CMessage& message,
                            files::SyncBatch* batch, const NameInUse& inUse) {
    const std::string_view bytes = message.MessageText();
    const std::string first = MessageFileName(senderAddress, message);
    std::error_code ec;
    // Errors are not reported here; a folder that could not be made shows up as the write failing
    // with the name still free.
    fs::create_directories(folder, ec);
    const int lastTry = kLastNumberedSuffix + 1;
    for (int n = 1; n <= lastTry; ++n) {
        const std::string name = candidate(first, n, bytes);
        const fs::path path = folder / name;
        Found found = lookAt(path, bytes);
        std::string error = "cannot look at " + path.string();
        // A name inUse claims keeps found at Nothing, which neither fails nor returns below, so
        // the loop goes on to the next candidate.
        if (found == Found::Nothing && !(inUse && inUse(name))) {
            if (files::WriteFileAtomic(path, bytes, files::Replace::Never, batch, &error))
                return {name, false};
            // Another writer may have taken the name in between; anything else is final.
            found = lookAt(path, bytes);
            // The write failed and the name is still free, so no other writer took it: stop with
            // the write's error.
            if (found == Found::Nothing) found = Found::Unreadable;
        }
        if (found == Found::Unreadable) return failed(message, path, error);
        if (found == Found::Same) {
            MiscFuncs::WriteLog(2, "i", "Message already stored as " + path.string());
            // Stored by a session that died before its QUIT, perhaps before its data
            // reached the disk: synced with this session's files all the same.
            if (batch) batch->AddFile(path);
            else if (!syncStored(path, error)) return failed(message, path, error);
            return {name, true};
        }
    }
    // All 100 candidates held other bytes or were claimed by inUse.
    return failed(message, folder / first, "no free name for " + first);
}

}  // namespace MessageFiles
