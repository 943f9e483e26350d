/*
 * Reads or creates the installation secret file and caches its bytes per program folder. Key first
 * checks the cache, then calls readFile, which validates the hex text and tightens the file's
 * mode. Only when the file is absent does it call makeFile, which draws random bytes and writes
 * them without replacing an existing file.
 */
#include "core/program/InstallationSecret.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>

#include "core/util/AtomicFile.h"
#include "core/util/Digest.h"
#include "core/util/Log.h"
#include "core/program/ProgramFiles.h"

namespace fs = std::filesystem;

namespace InstallationSecret {
namespace {

struct Cache {
    fs::path folder;
    std::string key;
};

Cache& cache() {
    static Cache c;
    return c;
}

bool randomBytes(std::string& out) {
    out.assign(kSecretBytes, '\0');
    // getrandom can return fewer bytes than asked, so any short result falls back to /dev/urandom;
    // a failed read there leaves out empty.
    if (::getrandom(out.data(), out.size(), 0) == static_cast<ssize_t>(out.size())) return true;
    std::ifstream urandom("/dev/urandom", std::ios::binary);
    if (urandom.read(out.data(), static_cast<std::streamsize>(out.size()))) return true;
    out.clear();
    return false;
}

std::string hexOf(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

bool isHexKey(std::string_view text) {
    // Only exactly 64 lower-case hex digits pass; upper-case digits or any other length count as
    // damaged.
    if (text.size() != kSecretBytes * 2) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The key of an existing file; nothing when there is no file, "" when it is damaged.
std::optional<std::string> readFile(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::nullopt;
    std::string text;
    if (!files::ReadWholeFile(path, text, 4096)) {
        MiscFuncs::WriteLog(0, "#", "Error in InstallationSecret::Key the file " + path.string() + " cannot be read");
        return std::string();
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!isHexKey(text)) {
        MiscFuncs::WriteLog(0, "#", "Error in InstallationSecret::Key the file " + path.string() + " is damaged");
        return std::string();
    }
    // Made private again when someone widened it.
    const fs::perms perms = fs::status(path, ec).permissions();
    // Acts only when a group or other bit is set, and then resets the mode to 0600. An error here
    // is ignored, and the key is still returned.
    if (!ec && (perms & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none)
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, ec);
    return MiscFuncs::HexToBinary(text);
}

std::string makeFile(const fs::path& path) {
    std::string bytes;
    if (!randomBytes(bytes)) {
        MiscFuncs::WriteLog(0, "#", "Error in InstallationSecret::Key no random source");
        return {};
    }
    files::WriteOptions options;
    // With Replace::Never the write fails rather than overwrite a file that appeared after
    // readFile looked, and the branch below then takes that file's key.
    options.replace = files::Replace::Never;
    options.newFileMode = S_IRUSR | S_IWUSR;
    options.keepMode = false;
    options.requireFolderSync = false;
    std::string error;
    if (!files::WriteFileAtomic(path, hexOf(bytes) + "\n", options, &error)) {
        // Another start made it first: its secret holds.
        if (std::optional<std::string> theirs = readFile(path); theirs && !theirs->empty()) return *theirs;
        MiscFuncs::WriteLog(0, "#", "Error in InstallationSecret::Key the file " + path.string() +
                                        " cannot be written: " + error);
        return {};
    }
    return bytes;
}

}  // namespace

fs::path FilePath() { return ProgramFiles::InProgramFolder(kFileName); }

std::string Key() {
    Cache& c = cache();
    const fs::path folder = env::ProgramFolder();
    // An empty key is never served from the cache, so after a failure each call tries the file
    // again.
    if (!c.key.empty() && c.folder == folder) return c.key;
    const fs::path path = FilePath();
    std::optional<std::string> key = readFile(path);
    // A damaged file gives "" rather than nothing, so no new file is made over it and the key
    // stays empty.
    if (!key) key = makeFile(path);
    c.folder = folder;
    c.key = *key;
    return c.key;
}

bool Ensure() { return !Key().empty(); }

void Forget() { cache() = {}; }

}  // namespace InstallationSecret
