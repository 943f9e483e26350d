/*
 * Keeps the [Aliases] keys of aliases.ini and sorts a sender into account, alias or neither.
 * ReadAliases and WriteAliases read and replace the key list as a whole. Classify calls Refresh
 * first, which fetches the raw account and alias lists and rebuilds the three hash sets only when
 * either text differs from the one they were last built from.
 */
#include "core/model/Aliases.h"

#include "core/model/Address.h"
#include "core/util/MiscUtils.h"

namespace {

std::string lowerTrimmed(std::string_view s) { return text::LowerCase(text::TrimBlanks(s)); }

// Splits a raw NUL-separated list; empty names are skipped.
template <typename Fn> void forEachName(const std::string& list, Fn&& fn) {
    // The loop runs while start is at most the size, so a last name with no NUL after it is still
    // seen; "a\0\0b" calls fn with "a" and "b", and the empty piece between the two NULs is
    // skipped.
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find('\0', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) fn(std::string_view(list).substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace

namespace Aliases {

std::vector<std::string> ReadAliases(const CIniFile& aliases) { return aliases.AllSectionKeysArray(kSection); }

bool WriteAliases(CIniFile& aliases, const std::vector<std::string>& keys) {
    CIniFile::Batch batch(aliases);
    aliases.ClearSection(kSection);
    for (const std::string& key : keys)
        if (!MiscFuncs::IsBlank(key)) aliases.Value(kSection, key, "1");
    return batch.Commit();
}

}  // namespace Aliases

OwnAddresses::OwnAddresses(const CIniFile& accounts, const CIniFile& aliases)
    : accounts_(accounts), aliases_(aliases) {}

void OwnAddresses::Refresh() {
    std::string accounts = accounts_.AllSectionsString();
    std::string aliases = aliases_.AllSectionKeysString(Aliases::kSection);
    // Both raw lists are compared whole, so any change rebuilds, even one of order only; built_
    // makes the very first call build.
    if (built_ && accounts == accountsList_ && aliases == aliasesList_) return;
    accounts_set_.clear();
    aliases_set_.clear();
    domains_.clear();
    const auto add = [](std::unordered_set<std::string>& set, std::string_view name) {
        std::string n = lowerTrimmed(name);
        if (!n.empty()) set.insert(std::move(n));
    };
    forEachName(accounts, [&](std::string_view name) { add(accounts_set_, name); });
    forEachName(aliases, [&](std::string_view key) {
        // key is never empty here, because forEachName skips empty pieces, so key[0] can be read;
        // "*@example.org" gives "example.org", while "*" or "*@" give "", which add drops.
        if (key[0] == '*')
            add(domains_, key.size() > 2 ? key.substr(2) : std::string_view{});
        else
            add(aliases_set_, key);
    });
    accountsList_ = std::move(accounts);
    aliasesList_ = std::move(aliases);
    built_ = true;
}

OwnAddressKind OwnAddresses::Classify(std::string_view sender) {
    Refresh();
    const std::string who = lowerTrimmed(sender);
    // A blank sender is never one of the user's addresses, not even when an empty name was listed.
    if (who.empty()) return OwnAddressKind::None;
    if (accounts_set_.count(who)) return OwnAddressKind::Account;
    if (aliases_set_.count(who)) return OwnAddressKind::Alias;
    if (!domains_.empty() && domains_.count(lowerTrimmed(MiscFuncs::DomainOf(who)))) return OwnAddressKind::Alias;
    return OwnAddressKind::None;
}
