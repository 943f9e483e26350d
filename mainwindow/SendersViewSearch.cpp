// The senders page's quick search and its tabs: a typed character goes through the
// search rules, a change of the text or of the tab refills.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

#include "mainwindow/SendersPage.h"
#include "mainwindow/SendersView.h"
#include "platform/GridControl.h"

namespace mainwindow {

void SendersView::KeyPress(QChar c) {
    QLineEdit* box = page_.tSenderSearch();
    const SearchKeyResult r = ApplySearchKey(box->text(), c, grid().Cols() == kSendersColumns, quickSearchBlocked_);
    if (r.beep) QApplication::beep();
    if (r.changed) box->setText(r.text);  // refills through textChanged
    const bool show = SearchBoxShown(box->text());
    box->setVisible(show);
    page_.tQuickSearch()->setVisible(show);
    if (show) {
        box->setFocus();
        box->setCursorPosition(static_cast<int>(box->text().size()));
    } else {
        grid().setFocus();
    }
}

void SendersView::searchChanged() { FillSendersGrid(); }

void SendersView::tsSenders_Click() {
    QLineEdit* box = page_.tSenderSearch();
    {
        const QSignalBlocker quiet(box);
        box->clear();
    }
    box->hide();
    page_.tQuickSearch()->hide();
    FillSendersGrid();
    grid().setFocus();
}

}  // namespace mainwindow
