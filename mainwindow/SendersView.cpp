/*
 * Drives the senders page: fills the grid through FillSendersRows from the program's sender lists
 * or message index, and handles the tab strip, header clicks, double clicks, mouse moves,
 * right-button releases, toolbar buttons and the search box. A data change only marks a refill
 * pending, and a single-shot timer runs the fill later. No fill starts while a hold is taken or
 * the grid is hidden; the grid's Show event and release() reschedule it. Each fill keeps its tab
 * and how long it took, and that time sets the next delay. takeSelection reads the selected rows
 * for later commands.
 */
#include "mainwindow/SendersView.h"

#include <QAction>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabBar>

#include <algorithm>

#include "core/model/Address.h"
#include "core/model/CMessages.h"
#include "core/model/CSenders.h"
#include "core/util/Log.h"
#include "mainwindow/GlimmerpostProgram.h"
#include "mainwindow/SendersPage.h"
#include "platform/GridControl.h"
#include "platform/Text8.h"
#include "platform/WindowHelpers.h"

namespace mainwindow {

namespace {

// The Picture column's width in twips, at 1440 twips per inch.
constexpr int kIconColumnTwips = 255;
// The longest wait before a pending refill runs.
constexpr int kMaxRefillDelayMs = 3000;

std::string toText8(const QString& text) { return text.toStdString(); }

}  // namespace

SendersView::SendersView(GlimmerpostProgram& program, SendersPage& page, SendersLinks links)
    : QObject(&page), program_(program), page_(page), links_(std::move(links)) {
    // Lets the page delete this view first when the page is destroyed.
    page_.SetController(this);
    refillTimer_.setSingleShot(true);
    connect(&refillTimer_, &QTimer::timeout, this, &SendersView::refillNow);

    platform::GridControl& g = grid();
    connect(&g, &platform::GridControl::headerClicked, this, &SendersView::fgSenders_Click);
    connect(&g, &platform::GridControl::cellDoubleClicked, this, [this](int, int) { fgSenders_DblClick(); });
    connect(&g, &platform::GridControl::charTyped, this, &SendersView::KeyPress);
    connect(&g, &platform::GridControl::mouseMovedOver, this, &SendersView::fgSenders_MouseMove);
    connect(&g, &platform::GridControl::rightButtonReleased, this,
            [this](int row, int, QPoint at) { fgSenders_MouseUp(row, at); });
    connect(page_.tsSenders()->tabs(), &QTabBar::currentChanged, this, [this](int) { tsSenders_Click(); });
    // Buttons 1 to 5 in toolbar order. A missing button is skipped, and each click passes its
    // index on.
    for (int i = 1; i <= 5; ++i)
        if (QAction* b = page_.button(i))
            connect(b, &QAction::triggered, this, [this, i] { IndividualsToolBar_ButtonClick(i); });
    connect(page_.tSenderSearch(), &QLineEdit::textChanged, this, [this] { searchChanged(); });
    // Both filters lead to eventFilter: the grid's Show and Resize events, and the box's keys and
    // mouse clicks.
    page_.tSenderSearch()->installEventFilter(this);
    g.installEventFilter(this);
}

SendersView::~SendersView() = default;

platform::GridControl& SendersView::grid() const { return *page_.fgSenders(); }

int SendersView::tab() const { return page_.tsSenders()->tabs()->currentIndex() + 1; }

bool SendersView::shown() const { return grid().isVisible(); }

// --- refills ----------------------------------------------------------------------

void SendersView::SendersChanged() { changed(true); }
void SendersView::MessagesChanged() { changed(false); }

void SendersView::changed(bool senders) {
    // The sender list shows on the sender tabs, the message store on the Messages tab.
    if (senders == (tab() == SendersTab::Messages)) return;
    pending_ = true;
    scheduleRefill();
}

void SendersView::scheduleRefill() {
    if (!pending_ || holds_ > 0 || !shown() || refillTimer_.isActive()) return;
    // The wait is ten times the last fill's duration, kept between kRefillDelayMs and 3000 ms; a
    // 400 ms fill makes the next wait 3000 ms, not 4000. A timer that is already running is left
    // alone, so a burst of changes ends in one fill.
    refillTimer_.start(std::clamp(lastFillMs_ * 10, kRefillDelayMs, kMaxRefillDelayMs));
}

void SendersView::refillNow() {
    if (!pending_) return;
    if (holds_ > 0 || !shown()) return;  // taken up again when released or shown
    FillSendersGrid();
}

void SendersView::release() {
    // The count never drops below zero, even when release() is called more often than holds were
    // taken.
    if (holds_ > 0) --holds_;
    scheduleRefill();
}

bool SendersView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &grid()) {
        if (event->type() == QEvent::Show) scheduleRefill();
        else if (event->type() == QEvent::Resize) AdjustSendersGridColumns();
        // Returning false lets the grid still handle its own Show and Resize events.
        return false;
    }
    if (watched == page_.tSenderSearch()) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            // Every key is the page's: characters go through the search rules, the rest
            // does nothing in the box.
            const QString text = static_cast<QKeyEvent*>(event)->text();
            // Keys whose text is not exactly one character, such as arrows, are swallowed without
            // effect.
            if (text.size() == 1) KeyPress(text.front());
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            // Mouse presses are consumed. The box only takes focus and moves its cursor to the
            // end, so the mouse can neither select text nor place the cursor.
            page_.tSenderSearch()->setFocus();
            page_.tSenderSearch()->setCursorPosition(static_cast<int>(page_.tSenderSearch()->text().size()));
            return true;
        default: return false;
        }
    }
    return false;
}

// --- the fill ---------------------------------------------------------------------

void SendersView::FillSendersGrid() {
    QElapsedTimer took;
    took.start();
    // Stopping the timer and clearing pending before the fill means any change reported after this
    // point schedules a fresh fill.
    refillTimer_.stop();
    pending_ = false;
    platform::GridControl& g = grid();
    const int t = tab();

    // The selection is carried by the rows' keys within a tab, by its place otherwise.
    std::string rowKey, selKey;
    // A negative RowSel counts as row 0.
    const int rememberedRow = std::max(g.RowSel(), 0);
    // Keys are read only while the grid still lists rows of the same tab. After a tab switch or
    // from a placeholder, the selection falls back to the row's place.
    if (filledTab_ == t && g.Cols() == kSendersColumns && g.Rows() > 0) {
        rowKey = std::string(g.Model().Text(g.Row(), Col(SendersColumn::Key)));
        selKey = std::string(g.Model().Text(g.RowSel(), Col(SendersColumn::Key)));
    }

    g.SetRedraw(false);
    g.SetToolTipText("");
    const CSenders* senders = program_.Senders();
    const CMessages* messages = program_.Messages();
    SendersFill f = FillSendersRows(t, toText8(page_.tSenderSearch()->text()), senders ? &senders->Lists() : nullptr,
                                    messages ? &messages->MessageIndex() : nullptr);
    quickSearchBlocked_ = f.quickSearchBlocked;
    if (f.columns == kSendersColumns) {
        // Rows arrive already sorted by the last chosen sort. Choosing Date sorts by the hidden
        // Minutes column.
        g.Model().SetRows(kSendersColumns, std::move(f.rows), Col(SortGridColumn(sort_)), sort_.mode);
    } else {
        platform::GridRows placeholder;
        // A single row holding an empty picture key and the placeholder text in the Sender column.
        placeholder.Add({"", f.placeholder});
        g.Model().SetRows(kSendersPlaceholderColumns, std::move(placeholder));
    }
    page_.tSendersCount()->setText(platform::FromText8(f.countLine));
    filledTab_ = t;
    // Only the Picture column is sized here. The columns from Sender on follow the grid's width in
    // AdjustSendersGridColumns.
    g.SetColWidth(Col(SendersColumn::Picture), kIconColumnTwips);
    UpdateSendersGridHeader();
    AdjustSendersGridColumns();
    if (f.columns == kSendersColumns) restoreSelection(rowKey, selKey, rememberedRow);
    else g.SetSelection(0, 0);
    applyButtons(f.buttons);
    g.SetRedraw(true);
    ++fills_;
    // scheduleRefill uses this time to set the next delay.
    lastFillMs_ = static_cast<int>(took.elapsed());
}

void SendersView::restoreSelection(const std::string& rowKey, const std::string& selKey, int rememberedRow) {
    platform::GridControl& g = grid();
    const int last = g.Rows() - 1;
    const int key = Col(SendersColumn::Key);
    // A key no longer among the rows, because it was filtered out or removed, gives a negative
    // row.
    const int row = rowKey.empty() ? -1 : g.Model().FindRow(key, rowKey);
    const int sel = selKey.empty() ? -1 : (selKey == rowKey ? row : g.Model().FindRow(key, selKey));
    // Both ends found: the old range is kept. One end found: the selection collapses to that row.
    // Neither found: the remembered place is clipped to the last row, so row 12 with five rows
    // selects row 4.
    if (row >= 0 && sel >= 0) g.SetSelection(row, sel);
    else if (row >= 0 || sel >= 0) g.SetSelection(std::max(row, sel), std::max(row, sel));
    else g.SetSelection(std::min(rememberedRow, last), std::min(rememberedRow, last));
}

void SendersView::applyButtons(const SendersButtons& b) {
    // Each pair is a toolbar index, counted from 1, and the state from the fill.
    const std::pair<int, bool> states[] = {{1, b.ok}, {2, b.block}, {3, b.userAdd}, {4, b.userDelete}, {5, b.preview}};
    for (const auto& [index, on] : states)
        if (QAction* a = page_.button(index)) a->setEnabled(on);
}

void SendersView::UpdateSendersGridHeader() { grid().Model().SetHeaders(SendersHeaderCaptions(grid().Cols(), sort_)); }

void SendersView::AdjustSendersGridColumns() {
    platform::GridControl& g = grid();
    // Pixels become twips at 1440 per logical inch, so a 600-pixel grid at 96 dpi is 9000 twips.
    // The max guards against a zero dpi.
    const int width = g.width() * 1440 / std::max(g.logicalDpiX(), 1);
    const SendersWidths w = SendersColumnWidths(g.Cols(), width);
    // The loop starts at Sender, so the Picture column keeps the width set during the fill.
    for (int col = Col(SendersColumn::Sender); col < g.Cols(); ++col) g.SetColWidth(col, w.col[col]);
}

// --- sorting, tool tips, double click -------------------------------------------

void SendersView::fgSenders_Click(int col) {
    MiscFuncs::ResetBusyCursor();
    // Only the Picture to Date headers sort, and only while rows are listed. Clicks on the hidden
    // Key or Minutes columns, or on a placeholder, change nothing.
    if (grid().Cols() != kSendersColumns || col < Col(SendersColumn::Picture) || col > Col(SendersColumn::Date)) return;
    sort_ = SortAfterHeaderClick(sort_, static_cast<SendersColumn>(col));
    grid().Model().Sort(Col(SortGridColumn(sort_)), sort_.mode);
    UpdateSendersGridHeader();
    AdjustSendersGridColumns();
}

void SendersView::fgSenders_MouseMove(int row, int col) {
    platform::GridControl& g = grid();
    if (row < 0 || g.Cols() != kSendersColumns) return;
    if (tab() == SendersTab::Messages && col == Col(SendersColumn::Picture)) {
        const std::string_view key = MessageImageKey(g.Model().Text(row, Col(SendersColumn::Key)));
        // Any key other than these two, including "", gives the recycle-bin text.
        g.SetToolTipText(key == "MessageOk"        ? "Message is ready for download by e-mail client"
                         : key == "MessageUnknown" ? "Message is in Waiting for Approval box"
                                                   : "Message is in the recycle bin");
    } else if (col == Col(SendersColumn::Sender) || col == Col(SendersColumn::Subject)) {
        // Sender and Subject show the cell's full text as the tip. Other columns leave the
        // previous tip in place.
        g.SetToolTipText(g.Model().Text(row, col));
    }
}

void SendersView::fgSenders_DblClick() {
    platform::GridControl& g = grid();
    // Double-clicking acts only on the Waiting approval tab, where the Key column holds the
    // sender's address.
    if (tab() != SendersTab::WaitingAuth || g.Cols() != kSendersColumns || g.Row() < 0) return;
    const std::string address(g.Model().Text(g.Row(), Col(SendersColumn::Key)));
    if (address.empty()) return;
    // When no authorize link is set, the click is only logged.
    if (links_.authorize) links_.authorize(address);
    else MiscFuncs::WriteLog(0, "i", "RegRequestForm is not available");
}

// --- the selection ----------------------------------------------------------------

SendersSelection SendersView::takeSelection() const {
    const platform::GridControl& g = grid();
    SendersSelection s;
    s.tab = tab();
    s.listsRows = g.Cols() == kSendersColumns;
    // An empty grid or a placeholder yields a selection with only tab and listsRows set.
    if (!s.listsRows || g.Rows() == 0) return s;
    const bool messages = s.tab == SendersTab::Messages;
    const auto keyOf = [&](int row) { return std::string(g.Model().Text(row, Col(SendersColumn::Key))); };
    auto senderOf = [&](int row) {
        // On sender tabs the key is the address itself. On the Messages tab the key is the
        // message's, so the sender is parsed from the Sender column's text.
        if (!messages) return keyOf(row);
        std::string name;
        return MiscFuncs::ParseAddress(g.Model().Text(row, Col(SendersColumn::Sender)), name);
    };
    // keys and senders run from the top selected row to the bottom one, paired by index.
    for (int r = g.SelectionTop(); r <= g.SelectionBottom(); ++r) {
        s.keys.push_back(keyOf(r));
        s.senders.push_back(senderOf(r));
    }
    // The current row and the selection's end row may differ. Each is read on its own, and the
    // menu uses the end row's sender.
    s.currentKey = keyOf(g.Row());
    s.currentSender = senderOf(g.Row());
    s.endKey = keyOf(g.RowSel());
    s.endSender = senderOf(g.RowSel());
    return s;
}

}  // namespace mainwindow
