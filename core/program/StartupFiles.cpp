/*
 * Does the file work of start-up and shut-down: the log texts that frame a run, the first-run
 * checks on the accounts file's section list, the accounts folder and each account's mail folders,
 * the count of queued OutBox mail behind the unsent-mail warning, and writing, testing and
 * deleting the running marker. Failures are logged, not thrown, and each step returns a bool or
 * count for the main window to act on.
 */
#include "core/program/StartupFiles.h"

#include <filesystem>
#include <system_error>

#include "core/util/AtomicFile.h"
#include "core/util/Log.h"
#include "core/program/MailAccount.h"
#include "core/util/MiscUtils.h"
#include "core/program/ProductInfo.h"
#include "core/program/ProgramFiles.h"
#include "core/program/ProgramSettings.h"
#include "core/util/Prompt.h"

namespace fs = std::filesystem;

namespace Startup {
namespace {

std::string exeName() { return std::string(ProgramFiles::kExecutableName); }

// Creates the folder when it is missing; false when it was missing (created or not).
bool ensureFolder(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return true;
    // create_directory makes one level only, so callers must pass parents before children; a
    // failure sets ec and is logged.
    fs::create_directory(folder, ec);
    if (ec) MiscFuncs::WriteLog(0, "#", "Error in MainForm::CheckAccountFolders " + folder.string() + ": " + ec.message());
    // Returns false even after a successful creation, so a folder that had to be made marks the
    // account as not intact.
    return false;
}

bool checkOneAccount(const std::string& account, const ProgramSettings& settings) {
    MiscFuncs::WriteLog(4, "i", "Checking account directory structure:" + account);
    // An unsafe name is never turned into a path, and returning false makes CheckAccountFolders
    // report not intact.
    if (!Accounts::IsSafeFolderName(account)) {
        MiscFuncs::WriteLog(0, "!", "Account name cannot be a folder name: " + account);
        return false;
    }
    const fs::path base = ProgramFiles::InAccountsFolder(account);
    const fs::path mailDir = base / "MailDir";
    bool intact = true;
    // ensureFolder comes before && so every folder is still tried after one was found missing.
    for (const fs::path& f : {base, mailDir, mailDir / "InBox", mailDir / "OutBox"}) intact = ensureFolder(f) && intact;
    const std::size_t unsent = CountOutBoxMessages(account);
    // With MaxUnsentMessages 1, two queued .eml files warn and one does not.
    if (unsent > static_cast<std::size_t>(settings.MaxUnsentMessages()))
        Prompt::Ask(UnsentMessagesText(unsent, account), "Possible misconfiguration...", Prompt::Buttons::OK,
                    Prompt::Kind::Critical);
    for (const fs::path& f : {mailDir / "WaitingAuth", mailDir / "Recycled"}) intact = ensureFolder(f) && intact;
    return intact;
}

}  // namespace

std::string LoadingLogText() { return exeName() + " " + ProductInfo::VersionText() + " is loading"; }
std::string ClosingUnconfiguredLogText() { return exeName() + " is closing due to unconfigured accounts"; }
std::string LoadedLogText() { return exeName() + " has been loaded successfuly"; }
std::string ClosedLogText() { return exeName() + " closed"; }

std::string RuinedFoldersText() {
    return "Directory structure of application data have been ruined!\r\n"
           "It is recomended to download all messages and reinstall the application";
}

// A trimmed list of 3 characters runs the wizard, but only 2 or fewer close the program
// afterwards.
bool NeedsSetupWizard(std::string_view allSectionsText) { return text::TrimBlanks(allSectionsText).size() < 4; }

bool ClosesUnconfigured(std::string_view allSectionsText) {
    return text::TrimBlanks(allSectionsText).size() <= 2;
}

bool NeedsSetupWizard(const CIniFile& accounts) { return NeedsSetupWizard(accounts.AllSectionsString()); }
bool ClosesUnconfigured(const CIniFile& accounts) { return ClosesUnconfigured(accounts.AllSectionsString()); }

bool EnsureAccountsFolder() {
    std::error_code ec;
    const fs::path folder = ProgramFiles::AccountsFolder();
    if (fs::is_directory(folder, ec)) return true;
    // create_directories also makes any missing parent folders.
    fs::create_directories(folder, ec);
    if (!ec) return true;
    MiscFuncs::WriteLog(0, "#", "Error in MainForm::Load " + ec.message());
    return false;
}

bool CheckAccountFolders(const CIniFile& accounts, const ProgramSettings& settings) {
    bool intact = true;
    for (const std::string& account : accounts.AllSectionsArray())
        if (!MiscFuncs::IsBlank(account)) intact = checkOneAccount(account, settings) && intact;
    return intact;
}

std::string UnsentMessagesText(std::size_t count, std::string_view account) {
    return "You have " + std::to_string(count) + " unsent registration requests and confirmations from " +
           std::string(account) + "\r\nPlease check settings of your SMTP server";
}

std::size_t CountOutBoxMessages(std::string_view account) {
    if (!Accounts::IsSafeFolderName(account)) return 0;
    const fs::path outBox = ProgramFiles::InAccountsFolder(account) / "MailDir" / "OutBox";
    files::DirList list;
    std::size_t count = 0;
    // The first call takes the *.eml pattern, and each later call with empty text yields the next
    // name until an empty name ends the list.
    for (std::string name = MiscFuncs::SafeDir(list, (outBox / "*.eml").string()); !name.empty();
         name = MiscFuncs::SafeDir(list, ""))
        ++count;
    return count;
}

bool WriteRunningMarker() {
    std::string error;
    const std::string line = logs::LogTimestamp() + "\r\n";
    // Replace::Allow overwrites a marker left by a run that did not shut down.
    if (files::WriteFileAtomic(ProgramFiles::RunningMarkerPath(), line, files::Replace::Allow, nullptr, &error))
        return true;
    MiscFuncs::WriteLog(0, "#", "Error in MainForm::Load " + error);
    return false;
}

bool RunningMarkerExists() {
    std::error_code ec;
    // A failure to check reads as no marker.
    return fs::exists(ProgramFiles::RunningMarkerPath(), ec);
}

bool DeleteRunningMarker() {
    const fs::path marker = ProgramFiles::RunningMarkerPath();
    std::error_code ec;
    fs::remove(marker, ec);
    // fs::remove sets no error when the file is already gone, so an absent marker also counts as
    // deleted.
    if (!ec) return true;
    MiscFuncs::WriteLog(1, "#", "Failed to delete file " + marker.string());
    return false;
}

}  // namespace Startup
