/*
 * Holds the rules of Rules.ini in memory as shared CRule objects, matches messages against them
 * and writes them back. The constructor loads every section it can read. ActionForMessage gathers
 * the conforming rules by their RuleActionTable row and takes the row of lowest precedence. Add,
 * Delete and Forget change the set. SaveRules first settles name clashes in WritableRules, clears
 * renamed rules' old sections, writes every writable rule in one batch, records each rule's stored
 * name and reloads after a rename. StoredName ties a rule to the section it was read from or last
 * written to.
 */
#include "core/model/CMailRules.h"

#include <array>
#include <unordered_map>

#include "core/model/CMessage.h"
#include "core/util/Log.h"
#include "core/util/MiscUtils.h"
#include "core/program/ProgramFiles.h"
#include "core/model/RuleActionTable.h"
#include "core/util/Scramble.h"

namespace {

constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// Names are looked up in their stored form, so what the editor gives matches what the file holds.
std::string keyOf(std::string_view name) { return CIniFile::StoredSectionName(name); }

// A name or value from the file or the editor as the log shows it: as it is stored.
std::string forLog(std::string_view text) { return keyOf(text); }

void logError(std::string_view procedure, const std::string& text) {
    MiscFuncs::WriteLog(0, "#", "Error in CMailRules::" + std::string(procedure) + ": " + text);
}

// The conforming rules of one action, the latest first.
struct RuleHits {
    bool hit = false;
    std::string names;
    // Prepending puts the latest rule first: rules A then B give "B;A;".
    void Add(const std::string& name) {
        hit = true;
        names.insert(0, name + ";");
    }
};

}  // namespace

CMailRules::CMailRules()
    : CMailRules(ProgramFiles::RulesIniPath().string(), ProgramFiles::OptionsIniPath().string()) {}

CMailRules::CMailRules(std::string_view rulesPath, std::string_view optionsPath)
    : rulesIni_(rulesPath), optionsIni_(optionsPath) {
    LoadRules();
}

RuleAction CMailRules::ActionForMessage(const CMessage& message, std::string& reason) const {
    if (rules_.empty()) return RuleAction::NoRule;
    // The message texts are built once and used again for every rule.
    const CRule::Texts texts(message);
    const bool autoWildcards = CRule::AutoWildcardsIn(optionsIni_);
    std::array<RuleHits, RuleActionTable::kRows.size()> hits;
    for (const auto& rule : rules_) {
        if (!rule->Conforms(texts, autoWildcards)) continue;
        const std::size_t i = RuleActionTable::IndexOf(rule->Action());
        // A rule whose action has no row in the table is never counted.
        if (i != RuleActionTable::kNotFound) hits[i].Add(rule->Name());
    }
    using RuleActionTable::kRows;
    std::size_t winner = RuleActionTable::kNotFound;
    int actionsHit = 0;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        if (!hits[i].hit) continue;
        ++actionsHit;
        // The lower precedence value wins; the strict "<" keeps the earlier row when two are
        // equal.
        if (winner == RuleActionTable::kNotFound || kRows[i].precedence < kRows[winner].precedence) winner = i;
    }
    // Different actions are counted, not rules, so two conforming rules with the same action are
    // no conflict.
    if (actionsHit >= 2) MiscFuncs::WriteLog(1, "#", "Email rule conflict");
    if (winner == RuleActionTable::kNotFound) return RuleAction::NoRule;
    reason = std::string(kRows[winner].reason) + hits[winner].names;
    return kRows[winner].action;
}

std::shared_ptr<CRule> CMailRules::RuleByName(std::string_view name) const {
    const std::size_t i = IndexOf(name);
    return i == kNotFound ? nullptr : rules_[i];
}

std::size_t CMailRules::IndexOf(std::string_view name) const {
    const std::string key = keyOf(name);
    for (std::size_t i = 0; i < rules_.size(); ++i)
        if (text::EqualsIgnoreCase(keyOf(rules_[i]->Name()), key)) return i;
    return kNotFound;
}

std::vector<std::string> CMailRules::RuleNames() const {
    std::vector<std::string> names;
    names.reserve(rules_.size());
    for (const auto& rule : rules_) names.push_back(rule->Name());
    return names;
}

bool CMailRules::Add(std::shared_ptr<CRule> rule) {
    if (!rule) return false;
    // A name that maps to nothing, such as blanks or a lone CR LF, could not name a section.
    if (keyOf(rule->Name()).empty()) {
        logError("Add", "a rule needs a name");
        return false;
    }
    if (IndexOf(rule->Name()) != kNotFound) {
        logError("Add", "the name " + forLog(rule->Name()) + " belongs to another rule");
        return false;
    }
    rules_.push_back(std::move(rule));
    return true;
}

bool CMailRules::Delete(std::string_view name) {
    const std::string key = keyOf(name);
    // A blank name is refused, unlike a name that is simply not in the set.
    if (key.empty()) return false;
    const std::size_t i = IndexOf(name);
    bool ok = true;
    {
        CIniFile::Batch batch(rulesIni_);
        // The section is cleared even when no rule has the name, so a section the set does not
        // hold, such as one skipped at loading, can still be removed.
        ok = rulesIni_.ClearSection(key);
        // An unsaved rename leaves the rule's file entry under its old name.
        if (i != kNotFound) {
            const std::string& stored = rules_[i]->StoredName();
            // Rule A renamed to B and not yet saved, while another rule now carries the name A:
            // clearing section A would take away that rule's data, so the old section goes only
            // when no rule carries its name.
            if (!stored.empty() && stored != key && IndexOf(stored) == kNotFound)
                ok = rulesIni_.ClearSection(stored) && ok;
        }
        ok = batch.Commit() && ok;
    }
    // On a failed write the rule stays in the set, matching the file that still holds it.
    if (!ok) {
        logError("Delete", rulesIni_.IniFile() + " could not be written");
        return false;
    }
    if (i != kNotFound) rules_.erase(rules_.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
}

bool CMailRules::Forget(std::string_view name) {
    const std::size_t i = IndexOf(name);
    if (i == kNotFound) return false;
    rules_.erase(rules_.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
}

bool CMailRules::SaveRules() {
    bool refused = false;
    // WritableRules may give rules back their old names before anything is written.
    const std::vector<bool> writable = WritableRules(refused);
    bool ok = true, renamed = false;
    {
        CIniFile::Batch batch(rulesIni_);
        // Old sections go first, so that rules trading names do not remove each other.
        for (std::size_t i = 0; i < rules_.size(); ++i) {
            const std::string& stored = rules_[i]->StoredName();
            // New rules have no stored name, and unrenamed rules keep their section. The test is
            // case-sensitive, so renaming "Spam" to "spam" also clears the old section before the
            // new one is written.
            if (!writable[i] || stored.empty() || stored == keyOf(rules_[i]->Name())) continue;
            ok = rulesIni_.ClearSection(stored) && ok;
            renamed = true;
        }
        for (std::size_t i = 0; i < rules_.size(); ++i)
            if (writable[i]) ok = WriteRule(*rules_[i], keyOf(rules_[i]->Name())) && ok;
        ok = batch.Commit() && ok;
    }
    // Stored names stay as they were, so a later SaveRules clears the old sections again.
    if (!ok) {
        logError("SaveRules", rulesIni_.IniFile() + " could not be written");
        return false;
    }
    for (std::size_t i = 0; i < rules_.size(); ++i)
        if (writable[i]) rules_[i]->StoredName(keyOf(rules_[i]->Name()));
    // The reload brings the set into file order and replaces every rule object, so callers must
    // look rules up again.
    if (renamed) LoadRules();
    // True only when no rule was given back its old name or left unwritten.
    return !refused;
}

std::vector<bool> CMailRules::WritableRules(bool& refused) {
    std::vector<bool> writable(rules_.size(), true);
    // Each pass gives at least one rule back its old name or leaves it out for good,
    // which can make room for or collide with another: repeat until nothing moves.
    for (bool changed = true; changed;) {
        changed = false;
        std::unordered_map<std::string, int> uses;
        for (std::size_t i = 0; i < rules_.size(); ++i)
            if (writable[i]) ++uses[text::LowerCase(keyOf(rules_[i]->Name()))];
        for (std::size_t i = 0; i < rules_.size(); ++i) {
            CRule& rule = *rules_[i];
            const std::string key = keyOf(rule.Name());
            const bool moved = key != rule.StoredName();
            // A rule whose name did not change is never moved, even when it shares its name, since
            // it keeps its own section.
            if (!writable[i] || (!key.empty() && (!moved || uses[text::LowerCase(key)] < 2))) continue;
            const std::string why = key.empty() ? "a rule needs a name"
                                                : "the name " + forLog(key) + " belongs to another rule";
            if (!rule.StoredName().empty()) {
                logError("SaveRules", why + "; the rule keeps the name " + forLog(rule.StoredName()));
                rule.Name(rule.StoredName());
            } else {
                logError("SaveRules", why + "; the new rule is not saved");
                // A new rule that cannot be saved stays in the set; the caller can take it off
                // with Forget.
                writable[i] = false;
            }
            changed = refused = true;
        }
    }
    return writable;
}

bool CMailRules::WriteRule(const CRule& rule, const std::string& section) {
    bool ok = rulesIni_.Value(section, "To", MiscFuncs::ScrambleText(rule.ToPattern()));
    ok = rulesIni_.Value(section, "From", MiscFuncs::ScrambleText(rule.FromPattern())) && ok;
    ok = rulesIni_.Value(section, "Subject", MiscFuncs::ScrambleText(rule.SubjectPattern())) && ok;
    // An action without a stored form must not leave an older one standing.
    const RuleActionRow* action = RuleActionTable::Find(rule.Action());
    // A null row means the action has no stored form, so the key is removed instead of written.
    return (action ? rulesIni_.Value(section, "Action", action->stored) : rulesIni_.DeleteKey(section, "Action")) &&
           ok;
}

void CMailRules::LoadRules() {
    // Unreadable sections are skipped here but stay in the file.
    rules_.clear();
    for (const std::string& section : rulesIni_.AllSectionsArray())
        if (auto rule = ReadRule(section)) rules_.push_back(std::move(rule));
}

std::shared_ptr<CRule> CMailRules::ReadRule(const std::string& section) const {
    const std::string stored = rulesIni_.Value(section, "Action");
    const RuleActionRow* action = RuleActionTable::FromStored(stored);
    if (!action) {
        logError("LoadRules", "rule " + forLog(section) + " is skipped, its action \"" + forLog(stored) +
                                  "\" cannot be read");
        return nullptr;
    }
    std::string to, from, subject;
    // The first unreadable pattern stops the reading, so a rule logs at most one pattern error.
    if (!ReadPattern(section, "To", to) || !ReadPattern(section, "From", from) ||
        !ReadPattern(section, "Subject", subject))
        return nullptr;
    auto rule = std::make_shared<CRule>();
    // Name and stored name both start as the section, so a freshly loaded rule counts as not
    // renamed.
    rule->Name(section);
    rule->StoredName(section);
    rule->ToPattern(to);
    rule->FromPattern(from);
    rule->SubjectPattern(subject);
    rule->Action(action->action);
    return rule;
}

bool CMailRules::ReadPattern(const std::string& section, std::string_view key, std::string& pattern) const {
    const std::string stored = rulesIni_.Value(section, key);
    pattern.clear();
    // A missing or empty key gives a blank pattern, not a failure; only a stored text that does
    // not unscramble skips the rule.
    if (stored.empty() || MiscFuncs::UnscrambleText(stored, pattern)) return true;
    logError("LoadRules", "rule " + forLog(section) + " is skipped, its " + std::string(key) +
                              " pattern cannot be read");
    return false;
}
