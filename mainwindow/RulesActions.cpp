/*
 * Keeps the rules page's list in step with the program's rule set and carries out the page's
 * create, modify and delete buttons. The page is looked up through the main form on each call. The
 * buttons are connected by the first fill that finds a given page, so they do nothing until
 * FillRulesListBox has run. Each command reads the rule set again after any dialog. It writes
 * Rules.ini through SaveRules or Delete and changes the list item only afterwards, rebuilding the
 * whole list when a write fails.
 */
#include "mainwindow/RulesActions.h"

#include <QListWidget>
#include <QPushButton>

#include <memory>

#include "core/program/Confirmations.h"
#include "core/model/CMailRules.h"
#include "core/model/CRule.h"
#include "core/util/Log.h"
#include "core/program/ProductInfo.h"
#include "core/util/Prompt.h"
#include "mainwindow/ProgramStartup.h"
#include "mainwindow/RulesPage.h"
#include "platform/Text8.h"

namespace mainwindow {

namespace {

std::string caption() { return ProductInfo::MainWindowCaption(); }

// Items carry the rule's 8-bit name beside the text shown, so a name in any code page
// finds its rule again.
std::string textOf(const QListWidgetItem* item) { return item->data(Qt::UserRole).toByteArray().toStdString(); }

// Text and UserRole are always set together here, so an item's shown name and its lookup name come
// from the same bytes.
void setName(QListWidgetItem& item, const std::string& name) {
    item.setText(platform::FromText8(name));
    item.setData(Qt::UserRole, QByteArray::fromStdString(name));
}

// Appends at the end, so rows follow the order of the names given.
void addName(QListWidget& list, const std::string& name) {
    auto* item = new QListWidgetItem;
    setName(*item, name);
    list.addItem(item);
}

}  // namespace

RulesActions::RulesActions(GlimmerpostProgram& program) : program_(program) {}

// Null while the main form or its rules page is missing; every caller checks for this.
RulesPage* RulesActions::page() const {
    GlimmerpostMainForm* form = program_.MainForm();
    return form ? form->rulesPage() : nullptr;
}

void RulesActions::join(RulesPage& page) {
    // Joining the same page again would run each command twice per click, while a different page
    // is connected afresh. The page is the connections' context object, so they end when it is
    // destroyed.
    if (joined_ == &page) return;
    joined_ = &page;
    QObject::connect(page.bCreate(), &QPushButton::clicked, &page, [this] { bCreate_Click(); });
    QObject::connect(page.bModify(), &QPushButton::clicked, &page, [this] { bModify_Click(); });
    QObject::connect(page.bDelete(), &QPushButton::clicked, &page, [this] { bDelete_Click(); });
}

void RulesActions::FillRulesListBox() {
    RulesPage* p = page();
    const CMailRules* rules = program_.Rules();
    if (!p || !rules) return;
    join(*p);
    // The list is cleared and rebuilt, so after each fill it shows exactly RuleNames() in order.
    p->lbRules()->clear();
    for (const std::string& name : rules->RuleNames()) addName(*p->lbRules(), name);
}

QListWidgetItem* RulesActions::selectedItem() const {
    RulesPage* p = page();
    if (!p) return nullptr;
    const QList<QListWidgetItem*> selected = p->lbRules()->selectedItems();
    // With several items selected, the first in selectedItems() order is used.
    return selected.isEmpty() ? nullptr : selected.front();
}

void RulesActions::reportNotSaved(const std::string& what) {
    Prompt::Ask(what + "\r\nRules.ini could not be written; the rules are as they were.", caption(),
                Prompt::Buttons::OK, Prompt::Kind::Exclamation);
}

void RulesActions::bCreate_Click() {
    const auto& edit = program_.Editors().editRule;
    if (!edit) {
        MiscFuncs::WriteLog(0, "i", "MailRuleForm is not available");
        return;
    }
    // A new rule starts as Accept with CRule's defaults; the editor supplies everything else.
    auto rule = std::make_shared<CRule>();
    rule->Action(RuleAction::Accept);
    // Any result other than 1 drops the rule; the set is not touched.
    if (edit(*rule, program_.MainForm()) != 1) return;
    // The set and the page are fetched only after the editor closes, since either may be gone by
    // then.
    CMailRules* rules = program_.Rules();
    RulesPage* p = page();
    if (!rules || !p) return;
    // The name is read once, after editing, and used for the add, the rollback and the list item.
    const std::string name = rule->Name();
    // Add refuses a name already in the set, and nothing is written then.
    if (!rules->Add(rule)) {
        Prompt::Ask("A rule named " + name + " already exists. The new rule has not been added.", caption(),
                    Prompt::Buttons::OK, Prompt::Kind::Exclamation);
        return;
    }
    if (!rules->SaveRules()) {
        // Not in the file, so not in the set either.
        rules->Forget(name);
        reportNotSaved("The rule " + name + " could not be saved.");
        FillRulesListBox();
        return;
    }
    addName(*p->lbRules(), name);
    // Selects the new last row, which is the item just added.
    p->lbRules()->setCurrentRow(p->lbRules()->count() - 1);
}

void RulesActions::bModify_Click() {
    QListWidgetItem* item = selectedItem();
    CMailRules* rules = program_.Rules();
    if (!item || !rules) return;
    const auto& edit = program_.Editors().editRule;
    if (!edit) {
        MiscFuncs::WriteLog(0, "i", "MailRuleForm is not available");
        return;
    }
    const std::string name = textOf(item);
    // A selected name that the set no longer holds means the list is stale, so it is rebuilt
    // instead of edited.
    const std::shared_ptr<CRule> original = rules->RuleByName(name);
    if (!original) {
        FillRulesListBox();
        return;
    }
    // The editor works on a copy, so a cancel leaves the set's rule as it was.
    CRule copy = *original;
    if (edit(copy, program_.MainForm()) != 1) return;
    // The editor let events run: the set may be gone, or no longer hold the rule.
    rules = program_.Rules();
    // The rule is found again by its old name; the pointer taken before the editor is not reused.
    const std::shared_ptr<CRule> target = rules ? rules->RuleByName(name) : nullptr;
    if (!target) return;
    // A name that another rule has is refused before anything is written.
    if (const auto holder = rules->RuleByName(copy.Name()); holder && holder != target) {
        // Reached when renaming A to B while B belongs to another rule. Renaming A to A finds
        // target itself as the holder and goes on.
        Prompt::Ask("A rule named " + copy.Name() + " already exists. The rule " + name + " has not been changed.",
                    caption(), Prompt::Buttons::OK, Prompt::Kind::Exclamation);
        return;
    }
    // Assigning into *target keeps the set's own shared pointer, so holders of it see the change.
    // The prior values let a failed save restore the rule in place.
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
    // The item takes the name under which the set now finds the rule; if the set finds none, the
    // item keeps its old text.
    const auto saved = rules->RuleByName(copy.Name());
    if (QListWidgetItem* shown = selectedItem(); shown && saved) setName(*shown, saved->Name());
}

void RulesActions::bDelete_Click() {
    QListWidgetItem* item = selectedItem();
    if (!item || !program_.Rules()) return;
    const std::string name = textOf(item);
    // The question comes before the set is touched; any answer but Yes ends the command.
    if (Confirmations::AskToConfirm("Are you sure You want to delete rule\r\n" + name, caption(),
                                    Prompt::Kind::Question, 2) != Prompt::Answer::Yes)
        return;
    // The set and the page are fetched again because the question let events run.
    CMailRules* rules = program_.Rules();
    RulesPage* p = page();
    if (!rules || !p) return;
    // On a false result from Delete, the write failure is reported and the list is left as it is.
    if (!rules->Delete(name)) {
        reportNotSaved("The rule " + name + " could not be deleted.");
        return;
    }
    // Rows are matched by their stored bytes, and only the first match goes. takeItem hands the
    // item over, so it is deleted here.
    for (int row = 0; row < p->lbRules()->count(); ++row) {
        if (textOf(p->lbRules()->item(row)) != name) continue;
        delete p->lbRules()->takeItem(row);
        break;
    }
}

}  // namespace mainwindow
