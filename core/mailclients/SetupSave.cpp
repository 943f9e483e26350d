/*
 * Saves the wizard's tested accounts in a fixed order. First the registry key of each detected
 * account is exported to an undo file, then accounts.ini is written in one batch. Only after that
 * write succeeds are the folders made and the mail programs rewritten, and then aliases.ini is
 * written. The work is done on a copy of the records, so the caller's records change only when
 * accounts.ini was written.
 */
#include "core/mailclients/SetupSave.h"

#include <filesystem>
#include <system_error>

#include "core/model/Aliases.h"
#include "core/formats/CIniFile.h"
#include "core/util/Environment.h"
#include "core/util/Log.h"
#include "core/mailclients/MailClientFiles.h"
#include "core/mailclients/MailClients.h"
#include "core/program/ProgramFiles.h"

namespace fs = std::filesystem;

namespace SetupSave {
namespace {

bool saveAccounts(const std::vector<MailAccount>& accounts, CIniFile& ini) {
    CIniFile::Batch batch(ini);
    bool saved = true;
    for (const MailAccount& a : accounts)
        if (a.AccountTested == 1) saved = Accounts::SaveWizardAccount(ini, a) && saved;
    return batch.Commit() && saved;
}

}  // namespace

Outcome SaveWizardAccounts(std::vector<MailAccount>& accounts, const std::vector<std::string>& aliases,
                           CIniFile& accountsIni, CIniFile& aliasesIni, int localPOP3Port, int localSMTPPort) {
    Outcome out;
    const fs::path folder = env::ProgramFolder();
    std::vector<MailAccount> work = accounts;
    std::vector<int> pairs;
    for (MailAccount& a : work) {
        if (a.AccountTested != 1 || a.ClientKind <= 0) continue;
        int n = 0;
        std::string error;
        // On success n is the undo file's number; it goes into RegFileNo and into pairs, so the
        // file can be discarded if accounts.ini fails.
        if (UndoFiles::SaveAccountKey(folder, a.ClientKeyPath, n, &error)) {
            a.RegFileNo = static_cast<std::int16_t>(n);
            pairs.push_back(n);
            continue;
        }
        MiscFuncs::WriteLog(0, "#", "Error in ConfigureMailClientAccounts: " + a.EMailAddress + ": " + error);
        // With ClientKind set to kManual the account is saved as entered by hand, and the later
        // rewrite loop skips it.
        a.ClientKind = MailClients::kManual;
        a.RegFileNo = 0;
        out.notRewritten.push_back(a.EMailAddress);
    }
    if (!saveAccounts(work, accountsIni)) {
        MiscFuncs::WriteLog(0, "#", "Error in SaveAccounts: accounts.ini could not be written");
        // Removing this run's undo files and clearing the list leaves no change behind, and
        // accountsSaved stays false.
        for (int n : pairs) UndoFiles::DiscardPair(folder, n);
        out.notRewritten.clear();
        return out;
    }
    out.accountsSaved = true;
    accounts = std::move(work);
    for (const MailAccount& a : accounts) {
        if (a.AccountTested != 1) continue;
        Accounts::EnsureAccountFolders(a.EMailAddress);
        // Only accounts still tied to a mail program are rewritten, and a failed rewrite is
        // reported by its address.
        if (a.ClientKind > 0 && !MailClients::RewriteAccount(a, localPOP3Port, localSMTPPort))
            out.notRewritten.push_back(a.EMailAddress);
    }
    // The aliases are written whatever the rewrites gave.
    out.aliasesSaved = Aliases::WriteAliases(aliasesIni, aliases);
    return out;
}

std::string NotRewrittenText(const std::vector<std::string>& addresses, int localPOP3Port, int localSMTPPort) {
    std::string text = "Glimmerpost could not save or change the settings of the following account(s) in your "
                       "e-mail application, so they were left unchanged:\r\n";
    for (const std::string& a : addresses) text += a + "\r\n";
    // With ports 8110 and 8025 the text reads "POP3 server localhost, port 8110, SMTP server
    // localhost, port 8025".
    text += "\r\nPlease set up these account(s) in your e-mail application by hand: POP3 server localhost, port " +
            std::to_string(localPOP3Port) + ", SMTP server localhost, port " + std::to_string(localSMTPPort) +
            ", with the account's e-mail address as user name and its password.";
    return text;
}

}  // namespace SetupSave
