// The Rules page's three buttons: new, modify and delete.
#include <QListWidget>
#include <QPushButton>

#include <memory>

#include "core/program/Confirmations.h"
#include "core/model/CMailRules.h"
#include "core/model/CRule.h"
#include "core/util/Log.h"
#include "core/program/ProductInfo.h"
#include "core/util/Prompt.h"
#include "mainwindow/GlimmerpostProgram.h"
#include "mainwindow/RulesPage.h"
#include "mainwindow/RulesView.h"

namespace mainwindow {

namespace {

std::string caption() { return ProductInfo::MainWindowCaption(); }

}  // namespace

// Used wherever Add, SaveRules or Delete fails; the caller adds what failed.
void RulesView::reportNotSaved(const std::string& what) {
    Prompt::Ask(what + "\r\nRules.ini could not be written; the rules are as they were.", caption(),
                Prompt::Buttons::OK, Prompt::Kind::Exclamation);
}

void RulesView::bCreate_Click() {
    // Without a registered editor the command only logs and stops.
    const auto& edit = program_.Editors().editRule;
    if (!edit) {
        MiscFuncs::WriteLog(0, "i", "MailRuleForm is not available");
        return;
    }
    auto rule = std::make_shared<CRule>();
    rule->Action(RuleAction::Accept);
    // Any result other than 1 drops the new rule before the set is touched.
    if (edit(*rule, program_.MainForm()) != 1) return;
    // Fetched after the editor, because either may be gone once it closes.
    CMailRules* rules = program_.Rules();
    RulesPage* p = page();
    if (!rules || !p) return;
    const std::string name = rule->Name();
    if (!rules->Add(rule)) {
        Prompt::Ask("A rule named " + name + " already exists. The new rule has not been added.", caption(),
                    Prompt::Buttons::OK, Prompt::Kind::Exclamation);
        return;
    }
    // Add has already put the rule into the set, so a failed write must take it out again.
    if (!rules->SaveRules()) {
        // Not in the file, so not in the set either.
        rules->Forget(name);
        reportNotSaved("The rule " + name + " could not be saved.");
        FillRulesListBox();
        return;
    }
    addName(*p->lbRules(), name);
    // Selects the row just appended.
    p->lbRules()->setCurrentRow(p->lbRules()->count() - 1);
}

void RulesView::bModify_Click() {
    QListWidgetItem* item = selectedItem();
    CMailRules* rules = program_.Rules();
    if (!item || !rules) return;
    const auto& edit = program_.Editors().editRule;
    if (!edit) {
        MiscFuncs::WriteLog(0, "i", "MailRuleForm is not available");
        return;
    }
    const std::string name = nameOf(item);
    // A name that is no longer in the set means the list is stale, and it is rebuilt.
    const std::shared_ptr<CRule> original = rules->RuleByName(name);
    if (!original) {
        FillRulesListBox();
        return;
    }
    // The editor gets a copy, so a cancel changes nothing.
    CRule copy = *original;
    if (edit(copy, program_.MainForm()) != 1) return;
    // The editor let events run: the set may be gone, or no longer hold the rule.
    rules = program_.Rules();
    // Found again by its old name, in the set as it is after the editor.
    const std::shared_ptr<CRule> target = rules ? rules->RuleByName(name) : nullptr;
    if (!target) return;
    // A name that another rule has is refused before anything is written.
    if (const auto holder = rules->RuleByName(copy.Name()); holder && holder != target) {
        // Example: renaming A to B while another rule is named B lands here; keeping the name A
        // finds target itself and goes on.
        Prompt::Ask("A rule named " + copy.Name() + " already exists. The rule " + name + " has not been changed.",
                    caption(), Prompt::Buttons::OK, Prompt::Kind::Exclamation);
        return;
    }
    // Writing through *target keeps the set's pointer and lets a failed save put the prior values
    // back.
    const CRule before = *target;
    *target = copy;
    if (!rules->SaveRules()) {
        // The old values go back, and back into the file for a save that wrote and
        // then refused the name.
        if (rules->RuleByName(target->Name()) == target) {
            *target = before;
            rules->SaveRules();
        }
        reportNotSaved("The rule " + name + " could not be saved.");
        FillRulesListBox();
        return;
    }
    // The item is renamed to what the set now holds the rule under; if the lookup fails, the item
    // is left alone.
    const auto saved = rules->RuleByName(copy.Name());
    if (QListWidgetItem* shown = selectedItem(); shown && saved) setName(*shown, saved->Name());
}

void RulesView::bDelete_Click() {
    QListWidgetItem* item = selectedItem();
    if (!item || !program_.Rules()) return;
    const std::string name = nameOf(item);
    if (Confirmations::AskToConfirm("Are you sure You want to delete rule\r\n" + name, caption(),
                                    Prompt::Kind::Question, 2) != Prompt::Answer::Yes)
        return;
    // Fetched again because the question let events run.
    CMailRules* rules = program_.Rules();
    RulesPage* p = page();
    if (!rules || !p) return;
    // On a false result the failure is reported and the list stays as it is.
    if (!rules->Delete(name)) {
        reportNotSaved("The rule " + name + " could not be deleted.");
        return;
    }
    // Removes only the first row whose stored bytes equal the name; takeItem hands the item over,
    // hence the delete.
    for (int row = 0; row < p->lbRules()->count(); ++row) {
        if (nameOf(p->lbRules()->item(row)) != name) continue;
        delete p->lbRules()->takeItem(row);
        break;
    }
}

}  // namespace mainwindow
