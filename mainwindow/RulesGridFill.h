#pragma once
// What the rules page's list (lbRules, the page's one-column grid) shows: the rule
// names in the rule set's order. A pure function of the set, so it is tested without
// windows.

#include <string>
#include <vector>

class CMailRules;

namespace mainwindow {

// The names of the rules, 8-bit, in the set's order; none for a null set.
std::vector<std::string> RulesListRows(const CMailRules* rules);

}  // namespace mainwindow
