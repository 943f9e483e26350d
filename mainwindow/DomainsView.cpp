/*
 * Keeps the program's domain lists and shows them on the domains page. Changes arrive through
 * DomainsChanged, which refills at once or, while a Hold lives, only marks the view stale so that
 * the outermost Hold's end reloads and refills once. FillDomainsGrid joins the page on first use,
 * fills the grid from the selected tab's list and applies column widths. A resize of the grid's
 * viewport reapplies those widths. Toolbar clicks and double clicks read domains from the grid and
 * pass them to the commands in DomainsViewActions.cpp.
 */
#include "mainwindow/DomainsView.h"

#include <QAction>
#include <QEvent>

#include <algorithm>

#include "core/util/MiscUtils.h"
#include "mainwindow/DomainsGridFill.h"
#include "mainwindow/DomainsPage.h"
#include "mainwindow/GlimmerpostProgram.h"
#include "platform/GridControl.h"

namespace mainwindow {

DomainsView::DomainsView(GlimmerpostProgram& program) : program_(program) {}

// Every status other than Blocked, NotListed included, maps to list 1.
const std::vector<std::string>& DomainsView::ListOf(DomainStatus status) const {
    return lists_[status == DomainStatus::Blocked ? 0 : 1];
}

// Without a domain list both lists become empty, so ListOf then returns empty vectors.
void DomainsView::ReloadDomainLists() {
    if (const CDomains* domains = program_.Domains()) domains->LoadAllDomains(lists_);
    else lists_ = {};
}

void DomainsView::DomainsChanged() {
    if (held_ > 0) stale_ = true;
    else refillNow();
}

void DomainsView::refillNow() {
    stale_ = false;
    ReloadDomainLists();
    FillDomainsGrid();
}

// Holds nest through the held_ counter. With two nested Holds and three changes, only the outer
// Hold's end refills, and it does so once.
DomainsView::Hold::Hold(DomainsView& view) : view_(view) { ++view_.held_; }

DomainsView::Hold::~Hold() {
    if (--view_.held_ == 0 && view_.stale_) view_.refillNow();
}

// Looked up through the main form on each call; nullptr while there is no main form.
DomainsPage* DomainsView::page() const {
    GlimmerpostMainForm* form = program_.MainForm();
    return form ? form->domainsPage() : nullptr;
}

// Called on every fill but connects only once per page, so no handler runs twice per signal.
// joined_ is a QPointer and goes null if the page is destroyed, so a later page is joined afresh.
void DomainsView::join(DomainsPage& page) {
    if (joined_ == &page) return;
    joined_ = &page;
    // The viewport's own resize: the grid's comes before its viewport has the new
    // width, which left the columns at the width of a page never shown.
    page.fgDomains()->viewport()->installEventFilter(this);
    connect(page.tsDomains()->tabs(), &QTabBar::currentChanged, this, [this] { tsDomains_Click(); });
    connect(&page, &DomainsPage::buttonClicked, this, &DomainsView::DomainsToolBar_ButtonClick);
    connect(page.fgDomains(), &platform::GridControl::cellDoubleClicked, this, [this](int row) {
        if (row >= 0) fgDomains_DblClick();
    });
}

DomainStatus DomainsView::ShownStatus() const {
    const DomainsPage* p = page();
    // Without a page, or on any tab whose key is not "Blocked", the approved list counts as shown.
    const bool blocked = p && p->tsDomains()->keyAt(p->tsDomains()->tabs()->currentIndex()) == "Blocked";
    return blocked ? DomainStatus::Blocked : DomainStatus::Approved;
}

void DomainsView::FillDomainsGrid() {
    DomainsPage* p = page();
    if (!p) return;
    join(*p);
    platform::GridControl& grid = *p->fgDomains();
    // Redraw stays off until the rows, headers, widths and selection are all set.
    grid.SetRedraw(false);
    // No selection (a negative row) is remembered as row 0.
    const int remembered = std::max(grid.RowSel(), 0);
    grid.SetToolTipText("");

    const DomainStatus shown = ShownStatus();
    const bool blockedTab = shown == DomainStatus::Blocked;
    p->button("Ok")->setEnabled(blockedTab);
    p->button("Block")->setEnabled(!blockedTab);

    DomainsFill f = FillDomainsRows(ListOf(shown), blockedTab);
    grid.Model().SetRows(f.columns, std::move(f.rows));
    grid.Model().SetHeaders(f.headers);
    applyWidths();
    // Clamps to the last row: row 5 remembered with 3 rows now gives row 2. With no rows the
    // result is -1.
    const int current = std::min(remembered, grid.Rows() - 1);
    grid.SetSelection(current, current);
    grid.SetRedraw(true);
}

void DomainsView::applyWidths() {
    DomainsPage* p = page();
    if (!p) return;
    platform::GridControl& grid = *p->fgDomains();
    // Columns before the Picture column keep their width; the widths are computed from the column
    // count and the grid width in twips.
    const DomainsWidths w = DomainsColumnWidths(grid.Cols(), grid.WidthTwips());
    for (int col = Col(DomainsColumn::Picture); col < grid.Cols(); ++col) grid.SetColWidth(col, w.col[col]);
}

bool DomainsView::eventFilter(QObject* watched, QEvent* event) {
    // The event is always passed on; the filter only reacts to resizes of the joined grid's
    // viewport.
    if (event->type() == QEvent::Resize && joined_ && watched == joined_->fgDomains()->viewport()) applyWidths();
    return QObject::eventFilter(watched, event);
}

std::vector<std::string> DomainsView::SelectedDomains() const {
    const DomainsPage* p = page();
    // An empty list yields nothing, whatever row the grid shows.
    if (!p || ListOf(ShownStatus()).empty()) return {};
    const platform::GridControl& grid = *p->fgDomains();
    std::vector<std::string> domains;
    if (grid.Rows() == 0) return domains;
    // Rows from the top to the bottom of the selection; blank domain cells are skipped.
    for (int row = grid.SelectionTop(); row <= grid.SelectionBottom(); ++row) {
        const std::string domain(grid.Model().Text(row, Col(DomainsColumn::Domain)));
        if (!MiscFuncs::IsBlank(domain)) domains.push_back(domain);
    }
    return domains;
}

void DomainsView::tsDomains_Click() { FillDomainsGrid(); }

// DomainAdd needs no selection. The other keys stop when nothing is selected, and an unknown key
// does nothing.
void DomainsView::DomainsToolBar_ButtonClick(const QString& key) {
    const DomainStatus shown = ShownStatus();
    if (key == "DomainAdd") return AddDomain(shown);
    const std::vector<std::string> domains = SelectedDomains();
    if (domains.empty()) return;
    if (key == "Ok") SetStatusOf(domains, DomainStatus::Approved);
    else if (key == "Block") SetStatusOf(domains, DomainStatus::Blocked);
    else if (key == "DomainDelete") DeleteDomains(domains);
}

void DomainsView::fgDomains_DblClick() {
    const DomainsPage* p = page();
    const DomainStatus shown = ShownStatus();
    if (!p || ListOf(shown).empty()) return;
    const platform::GridControl& grid = *p->fgDomains();
    const int row = grid.RowSel();
    // Edits the current row's domain and description under the status of the tab shown.
    if (row < 0) return;
    EditDomain(shown, std::string(grid.Model().Text(row, Col(DomainsColumn::Domain))),
               std::string(grid.Model().Text(row, Col(DomainsColumn::Description))));
}

}  // namespace mainwindow
