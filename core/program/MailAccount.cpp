/*
 * Reads and writes account sections of accounts.ini through CIniFile and turns stored text into
 * MailAccount records and back. Loading parses numbers, unscrambles passwords and works out
 * connection security from the stored security and port keys. Each save first makes sure the file
 * is owner-only, then makes its key changes inside a CIniFile::Batch. Account folders are moved
 * only after Commit succeeds. Deleting an account first tries to restore the mail program's undo
 * pair for its RegFileNo, then clears the section.
 */
#include "core/program/MailAccount.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <map>
#include <system_error>
#include <utility>

#include "core/model/Address.h"
#include "core/util/Log.h"
#include "core/mailclients/MailClientFiles.h"
#include "core/model/MessageKey.h"
#include "core/util/MiscUtils.h"
#include "core/util/Numbers.h"
#include "core/program/ProgramFiles.h"
#include "core/program/ProgramSettings.h"
#include "core/util/Scramble.h"

namespace fs = std::filesystem;

namespace Accounts {
namespace {

// A value that is not a number, or falls outside int16_t, reads as 0. For example, "40000" gives 0
// and "-5" gives -5.
std::int16_t numberOf(const CIniFile& ini, std::string_view section, std::string_view key) {
    const auto n = NumberOfSetting(ini.Value(section, key));
    if (!n || *n < std::numeric_limits<std::int16_t>::min() || *n > std::numeric_limits<std::int16_t>::max())
        return 0;
    return static_cast<std::int16_t>(*n);
}

// If the stored text fails to unscramble, the result is "", so callers cannot tell that case apart
// from an empty stored password.
std::string passwordOf(const CIniFile& ini, std::string_view section, std::string_view key) {
    std::string plain;
    if (!MiscFuncs::UnscrambleText(ini.Value(section, key), plain)) return "";
    return plain;
}

// The comparison key for addresses and section names: blanks around the text are dropped, then it
// is lowered.
std::string lowerTrimmed(std::string_view s) { return text::LowerCase(text::TrimBlanks(s)); }

// The keys both saves share, up to AccountEnabled (exclusive), in their order.
void writeCommonKeys(CIniFile& ini, const std::string& s, const MailAccount& a) {
    ini.Value(s, "DisplayName", a.DisplayName);
    ini.Value(s, "POP3CollectorInterval", a.POP3CollectorInterval);
    ini.Value(s, "POP3Server", a.POP3Server);
    ini.Value(s, "POP3UserName", a.POP3UserName);
    // Passwords are scrambled only at write time. passwordOf reverses this on load, so records
    // always hold them in plain.
    ini.Value(s, "POP3Password", MiscFuncs::ScrambleText(a.POP3Password));
    ini.Value(s, "POP3ServerPort", a.POP3ServerPort);
    ini.Value(s, "POP3UseSPA", a.POP3UseSPA);
    ini.Value(s, "SMTPServer", a.SMTPServer);
    ini.Value(s, "SMTPServerPort", a.SMTPServerPort);
    ini.Value(s, "SMTPRequiresAuth", a.SMTPRequiresAuth);
    ini.Value(s, "SMTPAuthType", a.SMTPAuthType);
    ini.Value(s, "SMTPAuthUserName", a.SMTPAuthUserName);
    ini.Value(s, "SMTPAuthPassword", MiscFuncs::ScrambleText(a.SMTPAuthPassword));
    ini.Value(s, "AccountTested", a.AccountTested);
}

// The security keys follow the keys of the account's own table.
void writeSecurity(CIniFile& ini, const std::string& s, const MailAccount& a) {
    ini.Value(s, "POP3Security", a.POP3Security);
    ini.Value(s, "SMTPSecurity", a.SMTPSecurity);
}

// Every key of the old section goes to the new one before the old one is cleared: the
// keys the dialogs never write (RegFileNo, UnAuthSenderMaxMessageCount) would be lost.
void moveKeys(CIniFile& ini, std::string_view from, std::string_view to) {
    // All values are copied out before ClearSection. This matters when `to` names the same section
    // as `from` in another letter case: clearing first would lose them.
    std::vector<std::pair<std::string, std::string>> keys;
    for (std::string& key : ini.AllSectionKeysArray(from)) {
        std::string value = ini.Value(from, key);
        keys.emplace_back(std::move(key), std::move(value));
    }
    ini.ClearSection(from);
    for (const auto& [key, value] : keys) ini.Value(to, key, value);
}

void moveAccountFolder(std::string_view from, std::string_view to) {
    // Names that are equal after trimming share one folder, so nothing moves. An unsafe name is
    // never turned into a path.
    const std::string f(text::TrimBlanks(from)), t(text::TrimBlanks(to));
    if (f == t || !IsSafeFolderName(f) || !IsSafeFolderName(t)) return;
    const fs::path source = ProgramFiles::InAccountsFolder(f);
    std::error_code ec;
    if (!fs::is_directory(source, ec)) return;  // a new account has no folder yet
    // On failure the ini has already been committed. The keys then sit under the new name while
    // the messages stay in the old folder, and only a log line records it.
    fs::rename(source, ProgramFiles::InAccountsFolder(t), ec);
    if (ec) MiscFuncs::WriteLog(1, "#", "Error in Accounts::RenameAccount " + f + " -> " + t + ": " + ec.message());
}

}  // namespace

MailAccount NewAccount(int index) {
    MailAccount a;
    a.EMailAddress = std::string(kNewAccountAddress);
    // The placeholder never equals the address, so every save path treats a new record as renamed.
    // The folder steps skip it unless a directory of the placeholder name exists.
    a.LoadedSection = "NewAccount" + std::to_string(index);
    a.POP3CollectorInterval = 10;
    a.POP3ServerPort = "110";
    a.SMTPServerPort = "25";
    return a;
}

bool IsSafeFolderName(std::string_view name) {
    const std::string_view n = text::TrimBlanks(name);
    if (n.empty() || n == "." || n == "..") return false;
    // The three-character view puts the NUL byte in the set; a plain literal would end at the NUL.
    // For example, "a/b" and " .. " are both refused.
    return n.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// For example, " 995 " gives 995, "" gives blankPort, and "0", "70000" or "99x" give nothing.
std::optional<int> ServerPort(std::string_view stored, int blankPort) {
    const std::string_view text = text::TrimBlanks(stored);
    if (text.empty()) return blankPort;
    const auto port = numbers::DigitsNumber(text, 5, 1, 65535);
    if (!port) return std::nullopt;
    return static_cast<int>(*port);
}

// For example, stored "" with port "465" and tlsPort 465 gives kImplicitTls. Port "587" gives
// kPlain. Stored " 1 " gives kStartTls, and "tls" gives kUnknownSecurity.
std::int16_t SecurityOf(std::string_view stored, std::string_view port, int tlsPort) {
    const std::string_view text = text::TrimBlanks(stored);
    if (text == "0") return kPlain;
    if (text == "1") return kStartTls;
    if (text == "2") return kImplicitTls;
    if (!text.empty()) return kUnknownSecurity;
    const auto number = numbers::DigitsNumber(text::TrimBlanks(port), 5);
    return number && *number == tlsPort ? kImplicitTls : kPlain;
}

std::string SecurityFault(const CIniFile& ini, std::string_view section) {
    for (const char* key : {"POP3Security", "SMTPSecurity"}) {
        const std::string stored = ini.Value(section, key);
        // With an empty port and tlsPort 0, a blank value falls through to the port test, which
        // cannot give kUnknownSecurity. So only non-blank, non-digit values are reported.
        if (SecurityOf(stored, "", 0) != kUnknownSecurity) continue;
        return std::string(key) + " holds \"" + logs::OneLineText(stored, 40) +
               "\"; it may hold 0 (None), 1 (STARTTLS) or 2 (SSL/TLS), or be left out";
    }
    return "";
}

// With plainPort 110 and tlsPort 995: "110" or "" under kImplicitTls gives "995", and "995" under
// kStartTls gives "110". "2525" comes back as passed in, untrimmed.
std::string PortForSecurity(std::string_view port, std::int16_t security, int plainPort, int tlsPort) {
    const std::string text(text::TrimBlanks(port));
    const auto number = numbers::DigitsNumber(text, 5);
    if (security == kImplicitTls && (text.empty() || (number && *number == plainPort))) return std::to_string(tlsPort);
    if (security != kImplicitTls && number && *number == tlsPort) return std::to_string(plainPort);
    return std::string(port);
}

MailAccount LoadAccount(const CIniFile& ini, std::string_view section) {
    MailAccount a;
    // Both are set to the section, so a loaded record counts as renamed only once its address is
    // edited.
    a.EMailAddress = a.LoadedSection = std::string(section);
    a.DisplayName = ini.Value(section, "DisplayName");
    a.POP3CollectorInterval = numberOf(ini, section, "POP3CollectorInterval");
    a.POP3Server = ini.Value(section, "POP3Server");
    a.POP3UserName = ini.Value(section, "POP3UserName");
    a.POP3Password = passwordOf(ini, section, "POP3Password");
    a.POP3ServerPort = ini.Value(section, "POP3ServerPort");
    a.POP3UseSPA = numberOf(ini, section, "POP3UseSPA");
    a.SMTPServer = ini.Value(section, "SMTPServer");
    a.SMTPServerPort = ini.Value(section, "SMTPServerPort");
    a.SMTPRequiresAuth = numberOf(ini, section, "SMTPRequiresAuth");
    a.SMTPAuthType = numberOf(ini, section, "SMTPAuthType");
    a.SMTPAuthUserName = ini.Value(section, "SMTPAuthUserName");
    a.SMTPAuthPassword = passwordOf(ini, section, "SMTPAuthPassword");
    a.AccountTested = numberOf(ini, section, "AccountTested");
    a.AccountEnabled = numberOf(ini, section, "AccountEnabled");
    a.LeaveMessagesOnServer = numberOf(ini, section, "LeaveMessagesOnServer");
    a.RegFileNo = numberOf(ini, section, "RegFileNo");
    // Security is read last because it depends on the port strings loaded above.
    a.POP3Security = SecurityOf(ini.Value(section, "POP3Security"), a.POP3ServerPort, kPop3TlsPort);
    a.SMTPSecurity = SecurityOf(ini.Value(section, "SMTPSecurity"), a.SMTPServerPort, kSmtpTlsPort);
    return a;
}

CIniFile ProgramAccounts() { return CIniFile(ProgramFiles::AccountsIniPath().string()); }

std::optional<MailAccount> FindAccount(const CIniFile& ini, std::string_view section) {
    if (!ini.SectionExists(section)) return std::nullopt;
    return LoadAccount(ini, section);
}

bool POP3PasswordMatches(const CIniFile& ini, std::string_view section, std::string_view plain) {
    // An empty password would let anyone on this machine read the account's mail.
    if (passwordOf(ini, section, "POP3Password").empty()) return false;
    // The plain password is scrambled and compared to the stored text exactly. No unscrambled copy
    // is compared.
    return MiscFuncs::ScrambleText(plain) == ini.Value(section, "POP3Password");
}

std::optional<std::int64_t> UnknownSenderLimit(const CIniFile& ini, std::string_view section) {
    return NumberOfSetting(ini.Value(section, "UnAuthSenderMaxMessageCount"));
}

std::vector<std::string> AccountNames(const CIniFile& ini) {
    std::vector<std::string> names;
    // A blank name (a "[ ]" left by hand) is no account, and the accounts after it
    // are still accounts.
    for (std::string& section : ini.AllSectionsArray())
        if (!MiscFuncs::IsBlank(section)) names.push_back(std::move(section));
    return names;
}

std::vector<MailAccount> LoadAccounts(const CIniFile& ini) {
    std::vector<MailAccount> out;
    for (const std::string& section : AccountNames(ini)) out.push_back(LoadAccount(ini, section));
    return out;
}

std::vector<MailAccount> EnabledAccounts(const CIniFile& ini) {
    std::vector<MailAccount> out;
    // Only exactly 1 is enabled. A value like "2", or a non-number (read as 0), counts as
    // disabled.
    for (MailAccount& a : LoadAccounts(ini))
        if (a.AccountEnabled == 1) out.push_back(std::move(a));
    return out;
}

std::optional<std::string> FindAccountSection(const CIniFile& ini, std::string_view address) {
    const std::string wanted = lowerTrimmed(address);
    // An empty or all-blank address gives nothing, so a blank "[ ]" section can never match.
    if (wanted.empty()) return std::nullopt;
    for (const std::string& section : ini.AllSectionsArray())
        if (lowerTrimmed(section) == wanted) return section;
    return std::nullopt;
}

std::optional<int> RegFileNoOf(const CIniFile& ini, std::string_view section) {
    // FindValue lets a missing key give nothing instead of the 0 that numberOf would return. A
    // negative value is refused too.
    const auto stored = ini.FindValue(section, "RegFileNo");
    if (!stored) return std::nullopt;
    const auto n = NumberOfSetting(*stored);
    if (!n || *n < 0 || *n > std::numeric_limits<std::int16_t>::max()) return std::nullopt;
    return static_cast<int>(*n);
}

bool RenameAccount(CIniFile& ini, std::string_view from, std::string_view to) {
    // Only an exact match is a no-op. A change of letter case still goes through moveKeys and the
    // folder step.
    if (from == to) return true;
    CIniFile::Batch batch(ini);
    moveKeys(ini, from, to);
    // When Commit fails, the folder is left alone, so the ini and the folders keep pointing at the
    // same name.
    if (!batch.Commit()) return false;
    moveAccountFolder(from, to);
    return true;
}

bool SaveAccount(CIniFile& ini, const MailAccount& a) {
    // Runs before the batch, so the file exists with mode 0600 before any password is written into
    // it.
    if (!ProtectAccountsFile(ini.IniFile())) return false;
    // A blank LoadedSection means there is no old section to move. The record is simply written
    // under its address.
    const bool renamed = a.LoadedSection != a.EMailAddress && !MiscFuncs::IsBlank(a.LoadedSection);
    CIniFile::Batch batch(ini);
    if (renamed) moveKeys(ini, a.LoadedSection, a.EMailAddress);
    writeCommonKeys(ini, a.EMailAddress, a);
    ini.Value(a.EMailAddress, "AccountEnabled", a.AccountEnabled);
    ini.Value(a.EMailAddress, "LeaveMessagesOnServer", a.LeaveMessagesOnServer);
    writeSecurity(ini, a.EMailAddress, a);
    if (!batch.Commit()) return false;
    if (renamed) moveAccountFolder(a.LoadedSection, a.EMailAddress);
    return true;
}

bool SaveWizardAccount(CIniFile& ini, const MailAccount& a) {
    if (!ProtectAccountsFile(ini.IniFile())) return false;
    CIniFile::Batch batch(ini);
    writeCommonKeys(ini, a.EMailAddress, a);
    ini.Value(a.EMailAddress, "AccountEnabled", "1");
    // ClientKind above 0 means the wizard took the settings from a mail program. RegFileNo then
    // names that program's undo files.
    if (a.ClientKind > 0) ini.Value(a.EMailAddress, "RegFileNo", a.RegFileNo);
    writeSecurity(ini, a.EMailAddress, a);
    return batch.Commit();
}

namespace {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// The eighteen keys the list save always writes. Any other key of a renamed record's old section
// is carried over by SaveAccountList.
constexpr std::string_view kWrittenKeys[] = {
    "DisplayName",   "POP3CollectorInterval", "POP3Server",       "POP3UserName",     "POP3Password",
    "POP3ServerPort", "POP3UseSPA",           "SMTPServer",       "SMTPServerPort",   "SMTPRequiresAuth",
    "SMTPAuthType",  "SMTPAuthUserName",      "SMTPAuthPassword", "AccountTested",    "AccountEnabled",
    "LeaveMessagesOnServer", "POP3Security", "SMTPSecurity"};

bool isWrittenKey(std::string_view key) {
    // Matching ignores letter case, so a hand-typed "displayname" is not carried over next to the
    // freshly written key.
    const std::string k = text::LowerCase(key);
    for (std::string_view w : kWrittenKeys)
        if (text::LowerCase(w) == k) return true;
    return false;
}

bool isRenamed(const MailAccount& a) { return a.LoadedSection != a.EMailAddress; }

bool folderExists(std::string_view name) {
    if (!IsSafeFolderName(name)) return false;
    std::error_code ec;
    // Uses exists, not is_directory, so a plain file of that name also blocks a rename in
    // CheckAccountList.
    return fs::exists(ProgramFiles::InAccountsFolder(std::string(text::TrimBlanks(name))), ec);
}

// Moves the folders of the renamed records: first each to a temporary name, then
// each to its new name, so that a swap or a chain never finds its target taken.
bool moveRenamedFolders(const std::vector<MailAccount>& records) {
    struct Move {
        fs::path temp, target;
        std::string from, to;
    };
    std::vector<Move> moves;
    bool moved = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const MailAccount& a = records[i];
        const std::string f(text::TrimBlanks(a.LoadedSection)), t(text::TrimBlanks(a.EMailAddress));
        if (!isRenamed(a) || f == t || !IsSafeFolderName(f) || !IsSafeFolderName(t)) continue;
        const fs::path source = ProgramFiles::InAccountsFolder(f);
        std::error_code ec;
        if (!fs::is_directory(source, ec)) continue;  // a new account has no folder yet
        // The temporary name holds the record index and the process id, so the names differ within
        // one save. For example, a swap a→b, b→a parks a as .rename-0-<pid> and b as
        // .rename-1-<pid>, then moves each to its freed target.
        Move m{ProgramFiles::AccountsFolder() / (".rename-" + std::to_string(i) + "-" + std::to_string(::getpid())),
               ProgramFiles::InAccountsFolder(t), f, t};
        fs::rename(source, m.temp, ec);
        if (ec) {
            MiscFuncs::WriteLog(1, "#", "Error in Accounts::SaveAccountList " + f + " -> " + t + ": " + ec.message());
            continue;
        }
        moves.push_back(std::move(m));
    }
    for (const Move& m : moves) {
        std::error_code ec;
        // fs::rename may replace an existing empty directory, so any existing target is treated as
        // a failure instead.
        if (fs::exists(m.target, ec)) ec = std::make_error_code(std::errc::file_exists);
        else fs::rename(m.temp, m.target, ec);
        if (!ec) {
            moved = true;
            continue;
        }
        MiscFuncs::WriteLog(1, "#", "Error in Accounts::SaveAccountList " + m.from + " -> " + m.to + ": " + ec.message());
        std::error_code back;
        // The error of this move back is ignored. If it also fails, the folder stays under its
        // temporary name.
        fs::rename(m.temp, ProgramFiles::InAccountsFolder(m.from), back);  // keep the messages where they were
    }
    // True when at least one folder reached its new name.
    return moved;
}

// A RegFileNo that can name a file: decimal digits only, blanks around ignored.
std::optional<int> plainNumber(std::string_view text) {
    // Only five digits or fewer are accepted; no range is applied, so "00000" gives 0.
    const auto n = numbers::DigitsNumber(text::TrimBlanks(text), 5);
    if (!n) return std::nullopt;
    return static_cast<int>(*n);
}

}  // namespace

std::optional<AccountListFault> CheckAccountList(const CIniFile& ini, const std::vector<MailAccount>& records) {
    std::map<std::string, int> seen;
    std::map<std::string, int> loadedFrom;
    // The old sections of the list, as comparison keys. A rename onto one of these names is
    // allowed, since that section is cleared during the save.
    for (std::size_t i = 0; i < records.size(); ++i) loadedFrom.emplace(lowerTrimmed(records[i].LoadedSection), int(i));
    for (std::size_t i = 0; i < records.size(); ++i) {
        const MailAccount& a = records[i];
        const int at = static_cast<int>(i);
        const std::string address(text::TrimBlanks(a.EMailAddress));
        if (address == kNewAccountAddress || !MiscFuncs::IsValidEmail(address) || !IsSafeFolderName(address))
            return AccountListFault{at, "Account " + std::to_string(i + 1) + " has no valid e-mail address (\"" +
                                            address + "\"). Please enter its e-mail address or delete it."};
        const std::string key = lowerTrimmed(address);
        if (!seen.emplace(key, at).second)
            return AccountListFault{at, "The e-mail address " + address + " is used by two accounts."};
        // Records that keep their name skip the conflict check, because their own section and
        // folder are expected to exist.
        if (!isRenamed(a) || loadedFrom.count(key)) continue;
        if (ini.SectionExists(address) || folderExists(address))
            return AccountListFault{at, "Account " + address +
                                            " can not be renamed: settings or a mail folder of that address "
                                            "already exist."};
    }
    return std::nullopt;
}

bool EnsureAccountFolders(std::string_view address) {
    if (!IsSafeFolderName(address)) return false;
    const std::string account(text::TrimBlanks(address));
    bool ok = true;
    for (std::string_view folder : MessageKeys::kAccountFolders) {
        const fs::path path = MessageKeys::FolderPath(account, folder);
        std::error_code ec;
        // Every folder is tried even after one fails, so one bad folder does not stop the rest.
        if (!path.empty()) fs::create_directories(path, ec);
        if (path.empty() || ec) {
            MiscFuncs::WriteLog(0, "#", "Error in Accounts::EnsureAccountFolders " +
                                            (path.empty() ? account : path.string()) + ": " + ec.message());
            ok = false;
        }
    }
    return ok;
}

bool ProtectAccountsFile(const fs::path& file) {
    // The mode given to open applies only when the file is created, so fchmod sets 0600 on an
    // existing file too. Without O_TRUNC the contents are kept.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
}

bool SaveAccountList(CIniFile& ini, const std::vector<MailAccount>& records, std::string* error, bool* renamed) {
    if (renamed) *renamed = false;
    if (const auto fault = CheckAccountList(ini, records)) {
        if (error) *error = fault->message;
        return false;
    }
    if (!ProtectAccountsFile(ini.IniFile())) {
        if (error) *error = "Could not write " + ini.IniFile();
        return false;
    }
    // A record that keeps its name is rewritten in place, so the file keeps its order
    // and whatever else it holds (a blank "[ ]" section, hand-made ones) stays where it
    // was. A renamed one takes the keys of its old section along; all old sections are
    // read before any is cleared, so a swap or a chain loses nothing.
    std::vector<KeyValues> kept(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string& from = records[i].LoadedSection;
        if (!isRenamed(records[i]) || MiscFuncs::IsBlank(from)) continue;
        for (std::string& key : ini.AllSectionKeysArray(from))
            if (!isWrittenKey(key)) kept[i].emplace_back(key, ini.Value(from, key));
    }
    CIniFile::Batch batch(ini);
    for (const MailAccount& a : records) {
        if (!isRenamed(a)) continue;
        // The target section is cleared as well. CheckAccountList lets it exist only as some
        // record's old section, whose foreign keys were already saved in kept.
        if (!MiscFuncs::IsBlank(a.LoadedSection)) ini.ClearSection(a.LoadedSection);
        ini.ClearSection(text::TrimBlanks(a.EMailAddress));
    }
    bool anyRenamed = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const MailAccount& a = records[i];
        const std::string section(text::TrimBlanks(a.EMailAddress));
        anyRenamed = anyRenamed || isRenamed(a);
        writeCommonKeys(ini, section, a);
        ini.Value(section, "AccountEnabled", a.AccountEnabled);
        ini.Value(section, "LeaveMessagesOnServer", a.LeaveMessagesOnServer);
        writeSecurity(ini, section, a);
        // kept is filled only for renamed records. A record kept in place gets its eighteen keys
        // over its existing section and nothing more.
        for (const auto& [key, value] : kept[i]) ini.Value(section, key, value);
    }
    if (!batch.Commit()) {
        if (error) *error = "Could not write " + ini.IniFile();
        return false;
    }
    // *renamed reports real folder moves. If sections were renamed but no folder existed, it stays
    // false.
    const bool moved = anyRenamed && moveRenamedFolders(records);
    if (renamed) *renamed = moved;
    return true;
}

MailClientRestore RestoreMailClient(const CIniFile& ini, std::string_view section, std::string* error) {
    const std::string stored = ini.Value(section, "RegFileNo");
    if (MiscFuncs::IsBlank(stored)) return MailClientRestore::NothingToRestore;
    const auto n = plainNumber(stored);
    std::string ignored;
    // Binds to *error when it is given, else to a local, so the steps below can assign without
    // null checks.
    std::string& reason = error ? *error : ignored;
    if (!n) {
        reason = "RegFileNo of " + std::string(section) + " is not a number";
        MiscFuncs::WriteLog(1, "#", "Error in Accounts::RestoreMailClient: " + reason);
        return MailClientRestore::NotANumber;
    }
    const fs::path undo = ProgramFiles::InProgramFolder("clracc" + std::to_string(*n) + ".reg");
    const fs::path saved = ProgramFiles::InProgramFolder("Account" + std::to_string(*n) + ".reg");
    std::error_code ec1, ec2;
    if (!fs::is_regular_file(undo, ec1) || !fs::is_regular_file(saved, ec2)) {
        reason = "the undo files " + undo.filename().string() + " and " + saved.filename().string() +
                 " are not both there";
        MiscFuncs::WriteLog(1, "#", "Error in Accounts::RestoreMailClient: " + reason);
        return MailClientRestore::FilesMissing;
    }
    // Both files are checked before either is imported (only an account key of a mail
    // program may be deleted, the saved settings must put back only that key, and only
    // into the registry stand-in they were saved from).
    std::string pairError;
    if (UndoFiles::RestorePair(env::ProgramFolder(), *n, &pairError)) return MailClientRestore::Restored;
    MiscFuncs::WriteLog(1, "#", "Error in Accounts::RestoreMailClient: " + pairError);
    reason = pairError;
    // A message starting "Failed to delete file " counts as Restored, because only the cleanup
    // failed. reason still carries the message.
    return pairError.rfind("Failed to delete file ", 0) == 0 ? MailClientRestore::Restored : MailClientRestore::ImportFailed;
}

bool DeleteAccount(CIniFile& ini, std::string_view loadedSection, MailClientRestore* restore, std::string* error) {
    // The restore runs first and its outcome does not stop the removal. A failed restore still
    // clears the section.
    const MailClientRestore r = RestoreMailClient(ini, loadedSection, error);
    if (restore) *restore = r;
    // A blank name or a missing section counts as already deleted and returns true.
    if (MiscFuncs::IsBlank(loadedSection) || !ini.SectionExists(loadedSection)) return true;
    return ini.ClearSection(loadedSection);
}

}  // namespace Accounts
