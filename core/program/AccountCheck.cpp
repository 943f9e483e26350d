/*
 * Walks the account list in order and stops at the first enabled account that lacks a POP3 server,
 * user name or password, checked in that order. It returns that account's index, the missing field
 * and a message naming the account by its trimmed address.
 */
#include "core/program/AccountCheck.h"

#include "core/util/MiscUtils.h"

namespace Accounts {

std::optional<AccountFieldFault> CheckEnabledAccounts(const std::vector<MailAccount>& records) {
    for (std::size_t i = 0; i < records.size(); ++i) {
        const MailAccount& a = records[i];
        // Any nonzero AccountEnabled counts as enabled, and a disabled account is never checked,
        // however empty its fields are.
        if (a.AccountEnabled == 0) continue;
        const struct {
            const std::string& value;
            AccountField field;
            const char* name;
        } needed[] = {{a.POP3Server, AccountField::POP3Server, "POP3 server"},
                      {a.POP3UserName, AccountField::POP3UserName, "user name"},
                      {a.POP3Password, AccountField::POP3Password, "password"}};
        for (const auto& n : needed) {
            if (!MiscFuncs::IsBlank(n.value)) continue;
            const std::string address(text::TrimBlanks(a.EMailAddress));
            return AccountFieldFault{static_cast<int>(i), n.field,
                                     "The account " + address + " checks for new messages, but its " + n.name +
                                         " is empty. Please enter its " + n.name +
                                         ", or uncheck \"Automaticaly check for new messages\"."};
        }
    }
    return std::nullopt;
}

}  // namespace Accounts
