/*
 * Saves a mail program's account key as a numbered pair of .reg files and puts it back later, and
 * points the account at the local servers. SaveAccountKey takes the lowest free number, writes the
 * export with a comment line naming the registry file it came from, rereads and checks it through
 * exportStaysBelow, and only then writes the undo file that deletes the key; any failure removes
 * the export again. RestorePair runs the same checks and refuses an export recorded from another
 * registry file or a key no longer present. It then imports both files and deletes them.
 * RewriteAccount gathers every new value in a Writer and sets them all with one
 * Registry::SetValues call.
 */
#include "core/mailclients/MailClientFiles.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include "core/util/AtomicFile.h"
#include "core/util/Log.h"
#include "core/mailclients/MailClients.h"
#include "core/util/MiscUtils.h"
#include "core/util/Numbers.h"
#include "core/formats/RegFile.h"
#include "core/formats/Registry.h"
#include "core/formats/RegistryStore.h"

namespace fs = std::filesystem;

namespace UndoFiles {
namespace {

// An undo file is two short lines. ReadUndoFile reads one byte past this cap so that ParseUndoText
// can refuse anything larger.
constexpr std::size_t kMaxUndoFileSize = 4096;

// symlink_status makes a dangling symbolic link count as existing. When the status cannot be read,
// this gives false.
bool fileExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// True only when remove reported no error and the path is gone afterwards, so a file that was
// already missing counts as removed.
bool removeFile(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
    return !ec && !fileExists(p);
}

// Compares path parts ignoring case. For example, prefix {A, B} matches parts {a, b, c}, and parts
// shorter than the prefix never match.
bool samePrefix(const std::vector<std::string>& prefix, const std::vector<std::string>& parts) {
    if (parts.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (!text::EqualsIgnoreCase(prefix[i], parts[i])) return false;
    return true;
}

// The export holds only keys and values at or below the key. With checked, the export's
// text as checked is kept there.
bool exportStaysBelow(const fs::path& file, std::string_view keyPath, std::string& error,
                      std::string* checked = nullptr) {
    // Without checked the text goes into a local buffer. With it, the caller gets the very bytes
    // that passed the checks, which restorePair then searches for the record line.
    std::string read;
    std::string& text = checked ? *checked : read;
    std::vector<std::string> key;
    std::vector<RegFile::Statement> statements;
    // Reading one byte beyond kMaxFileSize tells an oversize file apart from one exactly at the
    // limit; a read failure and an oversize text are both refused.
    if (!files::ReadWholeFile(file, text, RegFile::kMaxFileSize + 1) || text.size() > RegFile::kMaxFileSize) {
        error = "cannot read " + file.string();
        return false;
    }
    // A key path that cannot be split and a parse failure both report through error, prefixed with
    // the file name.
    if (!RegFile::SplitPath(keyPath, key) || !RegFile::Parse(text, statements, &error)) {
        error = file.string() + ": " + error;
        return false;
    }
    // Each statement must create a key or set a value, and its key must begin with the account
    // key's parts. A delete statement, or a key beside the account's, is refused.
    for (const RegFile::Statement& st : statements) {
        const bool allowed = st.op == RegFile::Statement::Op::Key || st.op == RegFile::Statement::Op::SetValue;
        if (!allowed || !samePrefix(key, st.key)) {
            error = file.string() + " changes more than the account's key";
            return false;
        }
    }
    // The undo file deletes the key first, so an export without statements would put nothing back;
    // it is refused as well.
    if (statements.empty()) {
        error = file.string() + " holds no key";
        return false;
    }
    return true;
}

constexpr std::string_view kExportPrefix = "Account";
constexpr std::string_view kUndoPrefix = "clracc";
constexpr std::string_view kRegSuffix = ".reg";

// Every n for which <prefix><n>.reg exists (n in decimal without leading zeros),
// highest first.
std::vector<int> numbersOf(const fs::path& folder, std::string_view prefix) {
    std::vector<int> numbers;
    std::error_code ec;
    // Iteration stops at the first error and keeps the numbers found so far, so a folder that
    // cannot be read gives an empty list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The name must be longer than prefix plus suffix, so at least one character is left for
        // the number; clracc.reg alone is skipped.
        if (name.size() <= prefix.size() + kRegSuffix.size() || !name.starts_with(prefix) ||
            !name.ends_with(kRegSuffix))
            continue;
        const std::string_view digits(name.data() + prefix.size(), name.size() - prefix.size() - kRegSuffix.size());
        // Leading zeros are refused so that each number has exactly one file name: clracc07.reg is
        // skipped, while clracc0.reg gives 0.
        if (digits.size() > 1 && digits[0] == '0') continue;
        // DigitsNumber bounds the value to 0 through INT_MAX; any text it does not accept gives
        // nothing, and that file is skipped.
        const auto n = numbers::DigitsNumber(digits, numbers::kMaxNumberDigits, 0, std::numeric_limits<int>::max());
        if (n) numbers.push_back(static_cast<int>(*n));
    }
    // Sorting through reverse iterators leaves the numbers in descending order.
    std::sort(numbers.rbegin(), numbers.rend());
    return numbers;
}

fs::path numberedFile(const fs::path& folder, std::string_view prefix, int n) {
    return folder / (std::string(prefix) + std::to_string(n) + std::string(kRegSuffix));
}

constexpr std::string_view kRecordPrefix = "; Glimmerpost registry file: ";

// The registry stand-in in the one spelling both the save and the restore compare.
fs::path standIn() {
    // absolute and then weakly_canonical give the spelling. If absolute fails, the configured path
    // is canonicalised instead. If canonicalising fails, the lexically normal form of the absolute
    // path is returned.
    std::error_code ec;
    const fs::path file = fs::absolute(Registry::RegistryFile(), ec);
    const fs::path resolved = fs::weakly_canonical(ec ? Registry::RegistryFile() : file, ec);
    return ec ? file.lexically_normal() : resolved;
}

// A path on one comment line: "%", control bytes and DEL as %XX.
std::string encodePath(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : path) {
        const auto b = static_cast<unsigned char>(c);
        // For example, a tab (0x09) becomes %09 and a percent sign becomes %25, while bytes from
        // 0x80 up pass unchanged.
        if (b < 0x20 || b == 0x7f || c == '%') {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> decodePath(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A percent sign needs two more characters after it, so a text ending in %4 gives nothing.
        if (i + 2 >= text.size()) return std::nullopt;
        // Only digits and uppercase A to F are accepted, the form encodePath writes; %0a makes the
        // whole text give nothing.
        const auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
        const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

}  // namespace

// Ends in CR LF, like the export's own lines; withRecord inserts it right after the header line.
std::string RecordLine(const fs::path& registry) {
    return std::string(kRecordPrefix) + encodePath(registry.string()) + "\r\n";
}

namespace {

// The export text with the record of its stand-in as a comment after the header line,
// which every reader of the format skips.
std::string withRecord(const std::string& exportText, const fs::path& registry) {
    // A text with no CR LF has no header line to follow, so it is returned without the record.
    // RestorePair then finds no record and skips the path comparison.
    const std::size_t lineEnd = exportText.find("\r\n");
    if (lineEnd == std::string::npos) return exportText;
    return exportText.substr(0, lineEnd + 2) + RecordLine(registry) + exportText.substr(lineEnd + 2);
}

}  // namespace

std::optional<std::filesystem::path> RecordedRegistry(std::string_view exportText) {
    std::size_t from = 0;
    while (from < exportText.size()) {
        // A line may end in LF or in CR LF; the CR is dropped before matching.
        std::size_t end = exportText.find('\n', from);
        if (end == std::string_view::npos) end = exportText.size();
        std::string_view line = exportText.substr(from, end - from);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with('[')) break;  // the record stands before the first key
        // A record line whose encoding does not decode is passed over, and the scan goes on with
        // the later lines.
        if (line.starts_with(kRecordPrefix))
            if (auto path = decodePath(line.substr(kRecordPrefix.size()))) return fs::path(*path);
        from = end + 1;
    }
    return std::nullopt;
}

fs::path ExportFile(const fs::path& folder, int n) { return numberedFile(folder, kExportPrefix, n); }
fs::path UndoFile(const fs::path& folder, int n) { return numberedFile(folder, kUndoPrefix, n); }

// A number is taken when either file of its pair exists, so a leftover export without an undo file
// is never reused. For example, with Account0.reg and clracc1.reg present, this returns 2.
int FreeNumber(const fs::path& folder) {
    int n = 0;
    while (fileExists(UndoFile(folder, n)) || fileExists(ExportFile(folder, n))) ++n;
    return n;
}

std::string UndoText(std::string_view keyPath) {
    // For key K this gives the header, CR LF, then [-K] and CR LF, the exact shape ParseUndoText
    // accepts.
    return std::string(RegFile::kHeader) + "\r\n[-" + std::string(keyPath) + "]\r\n";
}

namespace {

bool saveAccountKey(const fs::path& folder, std::string_view keyPath, int& n, std::string& error) {
    if (!MailClients::IsAccountKey(keyPath)) {
        error = "not an account key of a mail program: " + std::string(keyPath);
        return false;
    }
    // What is saved here must be what the restore accepts.
    if (ParseUndoText(UndoText(keyPath)) != std::optional<std::string>(keyPath)) {
        error = "the key name cannot be kept in an undo file: " + std::string(keyPath);
        return false;
    }
    n = FreeNumber(folder);
    const fs::path exportFile = ExportFile(folder, n);
    const fs::path undoFile = UndoFile(folder, n);
    // The export records which registry stand-in it came from, so that it is never
    // put back into another one.
    const std::string exported = Registry::Store().ExportText(keyPath);
    files::WriteOptions options;
    options.replace = files::Replace::Never;
    options.requireFolderSync = true;
    options.newFileMode = 0600;
    std::string writeError;
    // An empty export text counts as a failed export. Every failure path from here on removes the
    // export file, so no half pair stays behind.
    if (exported.empty() ||
        !files::WriteFileAtomic(exportFile, withRecord(exported, standIn()), options, &writeError)) {
        removeFile(exportFile);
        error = "the export of " + std::string(keyPath) + " failed" + (writeError.empty() ? "" : ": " + writeError);
        return false;
    }
    // The file is reread from disk and checked, record line included, so the pair holds only what
    // RestorePair will later accept.
    if (!exportStaysBelow(exportFile, keyPath, error)) {
        removeFile(exportFile);
        return false;
    }
    // The undo file is written only after its export has passed the check.
    if (!files::WriteFileAtomic(undoFile, UndoText(keyPath), options, &writeError)) {
        removeFile(exportFile);
        error = "cannot write " + undoFile.string() + ": " + writeError;
        return false;
    }
    return true;
}

}  // namespace

bool SaveAccountKey(const fs::path& folder, std::string_view keyPath, int& n, std::string* error) {
    std::string why;
    // When error is given, it is set on success too, to an empty text.
    const bool saved = saveAccountKey(folder, keyPath, n, why);
    if (error) *error = why;
    return saved;
}

void DiscardPair(const fs::path& folder, int n) {
    // Removal results are ignored; the undo file is removed before its export.
    removeFile(UndoFile(folder, n));
    removeFile(ExportFile(folder, n));
}

std::optional<std::string> ReadUndoFile(const fs::path& file) {
    std::string text;
    // Reading one byte past the cap lets ParseUndoText's size check refuse an oversize file; a
    // failed read gives nothing.
    if (!files::ReadWholeFile(file, text, kMaxUndoFileSize + 1)) return std::nullopt;
    return ParseUndoText(text);
}

std::optional<std::string> ParseUndoText(std::string_view text) {
    if (text.size() > kMaxUndoFileSize) return std::nullopt;
    const std::string head = std::string(RegFile::kHeader) + "\r\n[-";
    // The text must begin with the header, CR LF and [-, and hold at least three more bytes for
    // the closing ] and CR LF.
    if (text.compare(0, head.size(), head) != 0 || text.size() < head.size() + 3) return std::nullopt;
    if (text.compare(text.size() - 3, 3, "]\r\n") != 0) return std::nullopt;
    // The line ends at its last "]": a key name may hold "]" itself.
    std::string key(text.substr(head.size(), text.size() - head.size() - 3));
    // A key holding CR, LF or NUL would run over its line, so it is refused, as is any key
    // IsAccountKey does not accept.
    if (key.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos || !MailClients::IsAccountKey(key))
        return std::nullopt;
    return key;
}

// Pairs are numbered by their undo files; ExportNumbers also finds exports that have no undo file.
std::vector<int> PairNumbers(const fs::path& folder) { return numbersOf(folder, kUndoPrefix); }

std::vector<int> ExportNumbers(const fs::path& folder) { return numbersOf(folder, kExportPrefix); }

namespace {

bool restorePair(const fs::path& folder, int n, std::string& error) {
    const fs::path undoFile = UndoFile(folder, n);
    const fs::path exportFile = ExportFile(folder, n);
    if (!fileExists(undoFile) || !fileExists(exportFile)) {
        // The message names the missing file: the export when the undo file is there, otherwise
        // the undo file.
        error = "Missing file " + (fileExists(undoFile) ? exportFile : undoFile).string() + ", " +
                undoFile.filename().string() + " was not imported";
        return false;
    }
    const std::optional<std::string> key = ReadUndoFile(undoFile);
    if (!key) {
        error = undoFile.string() + " is not a file Glimmerpost wrote; it was not imported";
        return false;
    }
    // The key goes back only into the registry stand-in it was saved from, and only
    // when it is still there: anywhere else the import would "restore" into a file
    // that the mail program does not read.
    std::string exportText;
    // The export is checked against the key the undo file names, so the two files of a pair must
    // agree. exportText keeps the checked text for the record lookup.
    if (!exportStaysBelow(exportFile, *key, error, &exportText)) return false;
    const fs::path current = standIn();
    // An export without a record passes this test; only a record naming another path refuses it.
    if (const auto recorded = RecordedRegistry(exportText); recorded && *recorded != current) {
        // The recorded path is the file's text: it is shown as stored, so that it cannot
        // bring a line end or a control byte into the log or onto the screen.
        error = exportFile.filename().string() + " holds the settings of the registry file " +
                encodePath(recorded->string()) +
                ", not of " + current.string() + "; " + undoFile.filename().string() + " was not imported";
        return false;
    }
    if (!Registry::Store().KeyExists(*key)) {
        error = "The key " + *key + " is not in the registry file " + current.string() + "; " +
                undoFile.filename().string() + " was not imported";
        return false;
    }
    // Both files go to one ImportFiles call in this order, the delete first and then the export's
    // keys.
    if (!Registry::Store().ImportFiles({undoFile, exportFile}, *key)) {
        error = "Failed to import file " + undoFile.string() + " and " + exportFile.string();
        return false;
    }
    // error is still empty here, since every earlier step returned on failure. A file that cannot
    // be deleted after a good import adds one line and makes the result false.
    for (const fs::path& f : {undoFile, exportFile}) {
        if (!removeFile(f)) {
            error += (error.empty() ? "" : "\r\n") + ("Failed to delete file " + MiscFuncs::GetShortPath(f.string()));
        }
    }
    return error.empty();
}

}  // namespace

bool RestorePair(const fs::path& folder, int n, std::string* error) {
    std::string why;
    const bool restored = restorePair(folder, n, why);
    // When error is given, it is set on success too, to an empty text.
    if (error) *error = why;
    return restored;
}

}  // namespace UndoFiles

namespace MailClients {
namespace {

// Collects the account's new values, written in one go: on a full disk the account
// keeps all its old values, never a mixture of old and new.
struct Writer {
    // Each value is a name, a type and raw bytes. Text values end in one NUL byte; wide values
    // carry the two-byte terminator from ToUtf16LeZ.
    std::vector<RegFile::RegValue> values;
    void text(std::string_view name, std::string_view value) {
        values.push_back({std::string(name), RegFile::kRegSz, std::string(value) + '\0'});
    }
    void dword(std::string_view name, std::uint32_t value) {
        values.push_back({std::string(name), RegFile::kRegDword, RegFile::DwordBytes(value)});
    }
    void wide(std::string_view name, std::string_view value) {
        values.push_back({std::string(name), RegFile::kRegBinary, ToUtf16LeZ(value)});
    }
};

}  // namespace

bool RewriteAccount(const MailAccount& a, int localPOP3Port, int localSMTPPort) {
    Writer w;
    // The ports become 32-bit DWORD data.
    const auto pop3Port = static_cast<std::uint32_t>(localPOP3Port);
    const auto smtpPort = static_cast<std::uint32_t>(localSMTPPort);
    if (a.ClientKind == kOutlookExpress) {
        w.text("POP3 Server", "localhost");
        w.dword("POP3 Port", pop3Port);
        w.dword("POP3 Use Sicily", 0);
        w.text("POP3 User Name", a.EMailAddress);
        w.text("SMTP Server", "localhost");
        w.dword("SMTP Port", smtpPort);
        w.dword("SMTP Use Sicily", 0);
        // Its SSL switches (read by the detection): the local servers speak plain text,
        // and accounts.ini keeps the account's own security towards the provider.
        w.dword("POP3 Secure Connection", 0);
        w.dword("SMTP Secure Connection", 0);
    } else if (a.ClientKind == kOutlook) {
        const OutlookKeyKind kind = OutlookKeyKindOf(a.ClientKeyPath);
        const bool profile = kind == OutlookKeyKind::Profile;
        // Profile keys, those matching neither the Omi nor the Version8 path, store their texts as
        // UTF-16LE binary values; the other keys store plain text.
        if (profile) w.wide("POP3 Server", "localhost");
        else w.text("POP3 Server", "localhost");
        w.dword("POP3 Port", pop3Port);
        w.dword("POP3 Use SPA", 0);
        // Version8 keys get no POP3 Use SSL value. They get POP3 Secure Connection and Leave Mail
        // On Server, both 0, instead.
        if (kind != OutlookKeyKind::Version8) w.dword("POP3 Use SSL", 0);
        if (kind == OutlookKeyKind::Version8) {
            w.dword("POP3 Secure Connection", 0);
            w.dword("Leave Mail On Server", 0);
        }
        // Profile keys name the user value POP3 User, as kProfileNames reads it; the others use
        // POP3 User Name.
        if (profile) w.wide("POP3 User", a.EMailAddress);
        else w.text("POP3 User Name", a.EMailAddress);
        if (profile) w.wide("SMTP Server", "localhost");
        else w.text("SMTP Server", "localhost");
        w.dword("SMTP Port", smtpPort);
        w.dword("SMTP Use Auth", 0);
        w.dword("SMTP Use SPA", 0);
        w.dword("SMTP Use SSL", 0);
    } else {
        // Any other client kind leaves the registry untouched and gives false without logging.
        return false;
    }
    if (Registry::SetValues(a.ClientKeyPath, w.values)) return true;
    // On failure the log names the key, and the caller gets false.
    MiscFuncs::WriteLog(0, "#", "Error in ConfigureMailClientAccounts: " + a.ClientKeyPath +
                                    " could not be rewritten; it was left as it was");
    return false;
}

}  // namespace MailClients
