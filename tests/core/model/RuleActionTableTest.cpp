// The rule action table against the values and texts that Rules.ini, the filter and
// the rule editor keep: each row round-trips from its stored value to its action and
// back, and nothing else reads as an action. Precedence is tested through the rule set
// (MailRulesTest).
#include <gtest/gtest.h>

#include <iterator>
#include <string_view>

#include "core/model/RuleActionTable.h"

namespace {

TEST(RuleActionTableTest, EveryRowRoundTripsWithItsVerdictAndTexts) {
    const struct {
        std::string_view stored;
        RuleAction action;
        long number;
        FilterVerdict verdict;
        std::string_view reason, caption, optionName;
    } expected[] = {
        {"1", RuleAction::Accept, 1, FilterVerdict::Accept, "Rules(s): ", "Accept message", "oAccept"},
        {"2", RuleAction::DeleteFromServer, 0, FilterVerdict::DeleteFromServer, "Rule(s): ",
         "Delete message from server", "oDeleteFromServer"},
        {"3", RuleAction::LeaveOnServer, 6, FilterVerdict::LeaveOnServer, "Rule(s): ", "Leave message on server",
         "oLeaveOnServer"},
    };
    ASSERT_EQ(RuleActionTable::kRows.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& e = expected[i];
        SCOPED_TRACE(e.stored);
        const RuleActionRow* row = RuleActionTable::FromStored(e.stored);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row, &RuleActionTable::kRows[i]) << "the rows go in the editor's order";
        EXPECT_EQ(row->action, e.action);
        EXPECT_EQ(static_cast<long>(row->action), e.number);
        EXPECT_EQ(row->verdict, e.verdict);
        const RuleActionRow* back = RuleActionTable::Find(row->action);
        ASSERT_EQ(back, row);
        EXPECT_EQ(back->stored, e.stored);
        EXPECT_EQ(row->reason, e.reason);
        EXPECT_EQ(row->caption, e.caption);
        EXPECT_EQ(row->optionName, e.optionName);
    }
}

TEST(RuleActionTableTest, NoRuleAndOtherTextsHaveNoRow) {
    EXPECT_EQ(RuleActionTable::Find(RuleAction::NoRule), nullptr);
    EXPECT_EQ(RuleActionTable::Find(static_cast<RuleAction>(2)), nullptr);
    EXPECT_EQ(RuleActionTable::IndexOf(RuleAction::NoRule), RuleActionTable::kNotFound);
    for (std::string_view stored : {"", "0", "4", "6", "01", " 1", "1 ", "Accept"})
        EXPECT_EQ(RuleActionTable::FromStored(stored), nullptr) << '"' << stored << '"';
}

}  // namespace
