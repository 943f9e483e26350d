// The domain commands of the domains page and of the senders page's menu.
#include <algorithm>

#include "core/program/Confirmations.h"
#include "core/model/Address.h"
#include "core/model/CSenders.h"
#include "core/util/Log.h"
#include "core/util/MiscUtils.h"
#include "core/program/ProductInfo.h"
#include "core/util/Prompt.h"
#include "mainwindow/DomainsView.h"
#include "mainwindow/GlimmerpostProgram.h"

namespace mainwindow {

namespace {

std::string caption() { return ProductInfo::MainWindowCaption(); }

// The question that AddDomain and EditDomain ask after a domain is written.
std::string searchThisDomain(DomainStatus status) {
    return std::string("Would you like Glimmerpost to search for senders from this domain and") +
           (status == DomainStatus::Approved ? " approve " : " block ") + "them?";
}

}  // namespace

// False once the program has released either list; every command stops there.
bool DomainsView::listsAlive() { return program_.Domains() && program_.Senders(); }

// A domain listed Blocked gives the target Blocked. Senders in the other three lists whose address
// has that domain, case ignored, are collected and then blocked. A domain that is not listed
// changes nothing.
std::size_t DomainsView::ApplyDomainStatusToSenders(std::string_view domain) {
    CDomains* domains = program_.Domains();
    CSenders* senders = program_.Senders();
    if (!domains || !senders) return 0;
    const DomainStatus status = domains->StatusOf(domain);
    if (status == DomainStatus::NotListed) return 0;
    const bool approve = status == DomainStatus::Approved;
    const SenderStatus target = approve ? SenderStatus::Approved : SenderStatus::Blocked;

    // Taken before any change: a change moves the sender from one list to another.
    std::vector<std::string> matching;
    for (SenderStatus from : {SenderStatus::Blocked, SenderStatus::Unknown, SenderStatus::WaitingAuth,
                              SenderStatus::Approved}) {
        // Senders already in the target list already have the status.
        if (from == target) continue;
        for (std::string& address : senders->AddressesOf(from))
            if (text::EqualsIgnoreCase(MiscFuncs::DomainOf(address), domain)) matching.push_back(std::move(address));
    }
    std::size_t count = 0;
    bool saved = true;
    {
        // The SetStatus calls are grouped so that Commit writes senders.ini once; the scope ends
        // the update before any prompt. A sender whose SetStatus fails is neither logged nor
        // counted.
        CSenders::BulkUpdate bulk(*senders);
        for (const std::string& address : matching) {
            const std::string reason = approve ? "approved " + address + " because of allowed domain " + std::string(domain)
                                               : "Blocked " + address + " because of blocked domain " + std::string(domain);
            if (!senders->SetStatus("", address, target, reason)) continue;
            MiscFuncs::WriteLog(3, "i", reason);
            ++count;
        }
        saved = bulk.Commit();
    }
    // A failed save is reported first, then the count, which is also returned when the save
    // failed.
    if (!saved)
        Prompt::Ask("The sender list could not be saved to " + senders->IniFile() +
                        ".\r\nThe senders' new status holds only until Glimmerpost closes.",
                    caption(), Prompt::Buttons::OK, Prompt::Kind::Exclamation);
    if (count > 0)
        Prompt::Ask(std::to_string(count) + " sender(s) have been " + (approve ? "approved" : " blocked "),
                    "Domain operation", Prompt::Buttons::OK, Prompt::Kind::Information);
    return count;
}

void DomainsView::BlockSendersDomain(const std::vector<std::string>& addresses) {
    sendersDomain(addresses, DomainStatus::Blocked);
}

void DomainsView::ApproveSendersDomain(const std::vector<std::string>& addresses) {
    sendersDomain(addresses, DomainStatus::Approved);
}

void DomainsView::sendersDomain(const std::vector<std::string>& addresses, DomainStatus status) {
    std::vector<std::string> domainsOf;
    for (const std::string& address : addresses) {
        if (MiscFuncs::IsBlank(address)) continue;
        const std::string domain = MiscFuncs::DomainOf(text::TrimBlanks(address));
        if (MiscFuncs::IsBlank(domain)) continue;
        const bool seen = std::any_of(domainsOf.begin(), domainsOf.end(),
                                      [&](const std::string& d) { return text::EqualsIgnoreCase(d, domain); });
        if (!seen) domainsOf.push_back(domain);
    }
    const bool block = status == DomainStatus::Blocked;
    for (const std::string& domain : domainsOf) {
        // Checked again for each domain, since the previous question may have outlasted a
        // shut-down.
        if (!listsAlive()) return;
        // A failed write ends the command for every remaining domain.
        if (!setStatus(domain, status, block ? "Blocked by user" : "Approved by user")) return;
        // With one domain the question is the one the menu always asked; with more
        // it names the domain it is about.
        const std::string question =
            domainsOf.size() == 1
                ? std::string("Would you like Glimmerpost to search for senders from this domain and ") +
                      (block ? "move them to black list?" : "approve them?")
                : "Would you like Glimmerpost to search for senders from " + domain + " domain and " +
                      (block ? "move them to black list?" : "approve them?");
        if (askSearch(question, status)) ApplyDomainStatusToSenders(domain);
    }
}

// The editor starts with an empty domain and description. Any result other than 1 ends the
// command, and the new domain gets the status of the tab it was added on.
void DomainsView::AddDomain(DomainStatus tab) {
    const auto& edit = program_.Editors().editDomain;
    if (!edit) {
        MiscFuncs::WriteLog(0, "i", "AddDomainForm is not available");
        return;
    }
    std::string domain, description;
    if (edit(domain, description, program_.MainForm()) != 1 || !listsAlive()) return;
    if (!setStatus(domain, tab, description)) return;
    if (askSearch(searchThisDomain(tab), tab)) ApplyDomainStatusToSenders(domain);
}

void DomainsView::EditDomain(DomainStatus tab, const std::string& old, const std::string& oldDescription) {
    const auto& edit = program_.Editors().editDomain;
    if (!edit) {
        MiscFuncs::WriteLog(0, "i", "AddDomainForm is not available");
        return;
    }
    std::string domain = old, description = oldDescription;
    if (edit(domain, description, program_.MainForm()) != 1 || !listsAlive()) return;
    // listsAlive was just checked, so the domain list exists here.
    CDomains& domains = *program_.Domains();
    // Example: Example.com changed to example.com is renamed and the same entry, so it is deleted
    // and rewritten. a.com changed to b.com, where b.com is already listed, is refused.
    const bool renamed = domain != old;
    const bool sameEntry = text::EqualsIgnoreCase(domain, old);
    if (renamed && !sameEntry && domains.StatusOf(domain) != DomainStatus::NotListed) {
        Prompt::Ask("The domain " + domain + " is already listed.\r\nThe domain " + old + " has not been renamed.",
                    caption(), Prompt::Buttons::OK, Prompt::Kind::Exclamation);
        return;
    }
    {
        // The Hold keeps the delete and the write from each refilling the grid, which would show
        // the list between the two steps. It refills once when the block ends.
        Hold hold(*this);
        if (renamed && sameEntry) {
            // Only the letter case changes: the entry is written again under the new spelling.
            if (!domains.DeleteDomain(old)) return reportDomainsNotSaved();
            if (!domains.SetStatus(domain, tab, description)) {
                // Tries to put the old entry back before reporting the failure.
                domains.SetStatus(old, tab, oldDescription);
                return reportDomainsNotSaved();
            }
        } else {
            // The new entry first: a failed write leaves the old one listed.
            if (!setStatus(domain, tab, description)) return;
            if (renamed && !domains.DeleteDomain(old)) return reportDomainsNotSaved();
        }
    }
    // Asked after the Hold has ended, so the grid is already refilled when the question shows.
    if (askSearch(searchThisDomain(tab), tab)) ApplyDomainStatusToSenders(domain);
}

void DomainsView::SetStatusOf(const std::vector<std::string>& selected, DomainStatus status) {
    const bool approve = status == DomainStatus::Approved;
    // One Hold over the whole loop: the grid refills once, after every domain and its question.
    Hold hold(*this);
    for (const std::string& domain : selected) {
        if (MiscFuncs::IsBlank(domain)) continue;
        if (!listsAlive()) return;
        // Each domain is written with a fixed description, then its own question names it.
        if (!setStatus(domain, status, approve ? "Manualy registered by user" : "Manualy blocked by user")) return;
        const std::string question = "Would you like Glimmerpost to search for senders from " + domain +
                                     (approve ? " domain and approve them?" : " domain and put them to black list?");
        if (askSearch(question, status)) ApplyDomainStatusToSenders(domain);
    }
}

// Blank entries are dropped, and one question covers every remaining domain.
void DomainsView::DeleteDomains(const std::vector<std::string>& selected) {
    std::vector<std::string> domainsOf;
    for (const std::string& domain : selected)
        if (!MiscFuncs::IsBlank(domain)) domainsOf.push_back(domain);
    if (domainsOf.empty()) return;
    const std::string question = domainsOf.size() == 1
                                     ? "Are you sure you want to delete " + domainsOf.front() + "?"
                                     : "Are you sure you want to delete " + std::to_string(domainsOf.size()) +
                                           " Domains?";
    if (Confirmations::AskToConfirm(question, "Domains", Prompt::Kind::Question, 2) != Prompt::Answer::Yes)
        return;
    // The lists may have been released during the question.
    if (!listsAlive()) return;
    Hold hold(*this);
    // Stops at the first failed delete; earlier deletes stay done.
    for (const std::string& domain : domainsOf)
        if (!program_.Domains()->DeleteDomain(domain)) return reportDomainsNotSaved();
}

// Without a domain list it returns false and reports nothing; a failed write is reported.
bool DomainsView::setStatus(std::string_view domain, DomainStatus status, std::string_view description) {
    CDomains* domains = program_.Domains();
    if (!domains) return false;
    if (domains->SetStatus(domain, status, description)) return true;
    reportDomainsNotSaved();
    return false;
}

bool DomainsView::askSearch(const std::string& question, DomainStatus status) {
    // Blocking moves the senders' held mail to Recycled: that question defaults to No.
    const int defaultButton = status == DomainStatus::Blocked ? 2 : 1;
    const bool yes = Prompt::Ask(question, caption(), Prompt::Buttons::YesNo, Prompt::Kind::Question,
                                 defaultButton) == Prompt::Answer::Yes;
    // A Yes given while the program is closing counts as No.
    return yes && listsAlive();
}

void DomainsView::reportDomainsNotSaved() {
    const CDomains* domains = program_.Domains();
    // The file name is included only while the domain list still exists.
    Prompt::Ask("The domain list could not be saved" + (domains ? " to " + domains->IniFile() : std::string()) +
                    ".\r\nThe change has not been made.",
                caption(), Prompt::Buttons::OK, Prompt::Kind::Exclamation);
}

}  // namespace mainwindow
