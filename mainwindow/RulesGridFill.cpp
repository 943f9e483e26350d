/*
 * Lists the rule set's names in order; a null set gives none.
 */
#include "mainwindow/RulesGridFill.h"

#include "core/model/CMailRules.h"

namespace mainwindow {

std::vector<std::string> RulesListRows(const CMailRules* rules) {
    if (!rules) return {};
    return rules->RuleNames();
}

}  // namespace mainwindow
