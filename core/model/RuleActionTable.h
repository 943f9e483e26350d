#pragma once
// The actions a mail rule can take, in one table: for each action the value Rules.ini
// stores, the filter's verdict for a message the rule conforms to, its precedence
// when conforming rules disagree, the text that starts the filter's reason, and the
// caption and object name of its option button in the rule editor. The rule set
// (core/model/CMailRules.h), the filter (protocol/MessageFilter.h) and the rule editor
// (dialogs/MailRuleForm.h) read this table and spell no action of their own, so a new
// action is one more row (and one more enumerator).
//
// The rows are in the order the editor shows its options, which is the order of the
// stored values. The checks at the end keep the table whole: every action but NoRule
// has exactly one row, the stored values run "1", "2", "3", ..., the precedences are
// 0 (wins) to count - 1 once each, and an action has the number of its verdict.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The decision for one message on the server (protocol/MessageFilter.h).
enum class FilterVerdict : std::int32_t {
    DeleteFromServer = 0,
    Accept = 1,
    HoldUnregistered = 2,
    ServiceMessage = 3,
    UnknownSender = 4,
    RegistrationReply = 5,
    LeaveOnServer = 6,
};

// What a rule does with a message it conforms to. NoRule is what a rule set gives
// when no rule applies; it has no row.
enum class RuleAction : long { DeleteFromServer = 0, Accept = 1, NoRule = 3, LeaveOnServer = 6 };

struct RuleActionRow {
    RuleAction action;
    std::string_view stored;  // the Action key of the rule's section in Rules.ini
    FilterVerdict verdict;
    int precedence;           // among the actions of conforming rules the lowest wins
    std::string_view reason;  // put before the names of the conforming rules
    std::string_view caption;     // the option button in the rule editor
    std::string_view optionName;  // and its object name
};

namespace RuleActionTable {

inline constexpr std::array<RuleActionRow, 3> kRows{{
    {RuleAction::Accept, "1", FilterVerdict::Accept, 0, "Rules(s): ", "Accept message", "oAccept"},
    {RuleAction::DeleteFromServer, "2", FilterVerdict::DeleteFromServer, 2, "Rule(s): ",
     "Delete message from server", "oDeleteFromServer"},
    {RuleAction::LeaveOnServer, "3", FilterVerdict::LeaveOnServer, 1, "Rule(s): ", "Leave message on server",
     "oLeaveOnServer"},
}};

inline constexpr std::size_t kNotFound = kRows.size();

// The row of an action; kNotFound for NoRule and for a number that is no action.
constexpr std::size_t IndexOf(RuleAction action) {
    for (std::size_t i = 0; i < kRows.size(); ++i)
        if (kRows[i].action == action) return i;
    return kNotFound;
}

// The row of an action, nullptr when it has none.
constexpr const RuleActionRow* Find(RuleAction action) {
    const std::size_t i = IndexOf(action);
    return i == kNotFound ? nullptr : &kRows[i];
}

// The row whose stored value is exactly this text, nullptr when none is.
constexpr const RuleActionRow* FromStored(std::string_view stored) {
    for (const RuleActionRow& row : kRows)
        if (row.stored == stored) return &row;
    return nullptr;
}

namespace checks {

constexpr bool EveryActionOnce() {
    constexpr RuleAction kActions[] = {RuleAction::DeleteFromServer, RuleAction::Accept, RuleAction::LeaveOnServer};
    if (std::size(kActions) != kRows.size()) return false;
    for (RuleAction action : kActions) {
        std::size_t rows = 0;
        for (const RuleActionRow& row : kRows) rows += row.action == action ? 1 : 0;
        if (rows != 1) return false;
    }
    return IndexOf(RuleAction::NoRule) == kNotFound;
}

constexpr bool StoredInOrder() {
    for (std::size_t i = 0; i < kRows.size(); ++i)
        if (kRows[i].stored.size() != 1 || kRows[i].stored[0] != static_cast<char>('1' + i)) return false;
    return true;
}

constexpr bool PrecedenceOnceEach() {
    for (std::size_t p = 0; p < kRows.size(); ++p) {
        std::size_t rows = 0;
        for (const RuleActionRow& row : kRows) rows += row.precedence == static_cast<int>(p) ? 1 : 0;
        if (rows != 1) return false;
    }
    return true;
}

constexpr bool ActionIsItsVerdict() {
    for (const RuleActionRow& row : kRows)
        if (static_cast<long>(row.action) != static_cast<long>(row.verdict)) return false;
    return true;
}

}  // namespace checks

static_assert(checks::EveryActionOnce(), "every rule action but NoRule needs exactly one row");
static_assert(checks::StoredInOrder(), "the rows go by their stored values \"1\", \"2\", ...");
static_assert(checks::PrecedenceOnceEach(), "each precedence from 0 to the row count - 1 belongs to one row");
static_assert(checks::ActionIsItsVerdict(), "an action has the number of the verdict it gives");

}  // namespace RuleActionTable
