/*
 * Keeps the Rules page's list in step with the rule set. The page is found through the main form
 * each time, the buttons are connected by the first fill that finds a page, and the list is
 * rebuilt from RulesListRows.
 */
#include "mainwindow/RulesView.h"

#include <QListWidget>
#include <QPushButton>

#include "core/model/CMailRules.h"
#include "mainwindow/GlimmerpostProgram.h"
#include "mainwindow/RulesGridFill.h"
#include "mainwindow/RulesPage.h"
#include "platform/Text8.h"

namespace mainwindow {

RulesView::RulesView(GlimmerpostProgram& program) : program_(program) {}

RulesPage* RulesView::page() const {
    GlimmerpostMainForm* form = program_.MainForm();
    return form ? form->rulesPage() : nullptr;
}

void RulesView::join(RulesPage& page) {
    // Returns on the page already joined, so a refill never connects each button twice.
    if (joined_ == &page) return;
    joined_ = &page;
    QObject::connect(page.bCreate(), &QPushButton::clicked, &page, [this] { bCreate_Click(); });
    QObject::connect(page.bModify(), &QPushButton::clicked, &page, [this] { bModify_Click(); });
    QObject::connect(page.bDelete(), &QPushButton::clicked, &page, [this] { bDelete_Click(); });
}

void RulesView::FillRulesListBox() {
    RulesPage* p = page();
    const CMailRules* rules = program_.Rules();
    if (!p || !rules) return;
    join(*p);
    p->lbRules()->clear();
    // Clearing first means the list holds exactly the current rows, in the set's order.
    for (const std::string& name : RulesListRows(rules)) addName(*p->lbRules(), name);
}

QListWidgetItem* RulesView::selectedItem() const {
    RulesPage* p = page();
    if (!p) return nullptr;
    const QList<QListWidgetItem*> selected = p->lbRules()->selectedItems();
    return selected.isEmpty() ? nullptr : selected.front();
}

// Reads back the bytes setName stored under UserRole, not the decoded text.
std::string RulesView::nameOf(const QListWidgetItem* item) { return item->data(Qt::UserRole).toByteArray().toStdString(); }

void RulesView::setName(QListWidgetItem& item, const std::string& name) {
    item.setText(platform::FromText8(name));
    item.setData(Qt::UserRole, QByteArray::fromStdString(name));
}

void RulesView::addName(QListWidget& list, const std::string& name) {
    auto* item = new QListWidgetItem;
    setName(*item, name);
    list.addItem(item);
}

}  // namespace mainwindow
