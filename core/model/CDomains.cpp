/*
 * Reads and writes the approved and blocked domains, one Domains.ini section each, through
 * CIniFile. StatusOf turns the stored AccessLevel text into a DomainStatus. SetStatus and
 * DeleteDomain write under the stored form of the name and then raise Change. LoadAllDomains sorts
 * the listed sections into the blocked and the approved list.
 */
#include "core/model/CDomains.h"

#include "core/util/Log.h"
#include "core/program/ProgramFiles.h"

namespace {

constexpr std::string_view kAccessLevel = "AccessLevel";
constexpr std::string_view kDescription = "Description";
// The status log line carries at most the first 255 characters of the stored domain name.
constexpr std::size_t kMaxLoggedDomain = 255;

}  // namespace

CDomains::CDomains() : CDomains(ProgramFiles::DomainsIniPath().string()) {}

CDomains::CDomains(std::string_view iniPath) : ini_(iniPath) {}

DomainStatus CDomains::StatusOf(std::string_view domain) const {
    // Most domains need no mapping: skip the copy on the filter's path.
    constexpr std::string_view kMapped("[]\r\n\0", 5);
    const std::string level = domain.find_first_of(kMapped) == std::string_view::npos
                                  ? ini_.Value(domain, kAccessLevel)
                                  : ini_.Value(CIniFile::StoredSectionName(domain), kAccessLevel);
    // A missing section or key reads as "", which gives NotListed like any other text.
    if (level == "0") return DomainStatus::Blocked;
    if (level == "1") return DomainStatus::Approved;
    return DomainStatus::NotListed;
}

bool CDomains::SetStatus(std::string_view domain, DomainStatus status, std::string_view description) {
    const std::string section = CIniFile::StoredSectionName(domain);
    MiscFuncs::WriteLog(2, "i", "Status changed for domain " + section.substr(0, kMaxLoggedDomain));
    bool ok = true;
    {
        CIniFile::Batch batch(ini_);
        // The stored level is "0" or "1" although Approved is 3 in the enum; any other status
        // removes the key, so the section keeps only its Description.
        if (status == DomainStatus::Blocked || status == DomainStatus::Approved)
            ok = ini_.Value(section, kAccessLevel, status == DomainStatus::Blocked ? "0" : "1");
        else
            ok = ini_.DeleteKey(section, kAccessLevel);
        // Each call stands before "&& ok", so a failed write does not stop the later ones.
        ok = ini_.Value(section, kDescription, description) && ok;
        ok = batch.Commit() && ok;
    }
    if (!ok) MiscFuncs::WriteLog(0, "#", "Error in CDomains::SetStatus: " + ini_.IniFile() + " could not be written");
    Change.Raise();
    return ok;
}

bool CDomains::DeleteDomain(std::string_view domain) {
    const bool ok = ini_.ClearSection(CIniFile::StoredSectionName(domain));
    if (!ok) MiscFuncs::WriteLog(0, "#", "Error in CDomains::DeleteDomain: " + ini_.IniFile() + " could not be written");
    Change.Raise();
    return ok;
}

void CDomains::LoadAllDomains(DomainLists& lists) const {
    // The lists are reset first, so a reused DomainLists keeps no earlier entries.
    lists = DomainLists{};
    for (const std::string& domain : ini_.AllSectionsArray()) {
        const std::string level = ini_.Value(domain, kAccessLevel);
        if (level != "0" && level != "1") continue;
        // An approved example.org with the description "work" becomes "example.org\twork" in
        // lists[1].
        lists[level == "0" ? 0 : 1].push_back(domain + '\t' + ini_.Value(domain, kDescription));
    }
}
