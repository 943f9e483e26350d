// The senders and messages page in the running program, on real lists: what each tab
// shows, the search, the sort, refills and the selection kept by key.
#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include "SendersPageFixture.h"
#include "mainwindow/MessagePreviewForm.h"

namespace {

using testing_support::SendersPageTest;
using namespace mainwindow;

// Runs on the program's own lists: ann is unknown with one held message and bob is blocked. So
// tabs 2 and 3 fall back to placeholders, and tab 5 lists bob first because the blocked list comes
// before the unknown one.
TEST_F(SendersPageTest, EachTabShowsItsRowsOrItsPlaceholderWithTheCountLine) {
    startWithPages();
    sender("ann@a.org", SenderStatus::Unknown);
    sender("bob@b.org", SenderStatus::Blocked);
    message("ann@a.org", "1");
    struct Case {
        int tab;
        int columns;
        std::string row1, countLine;
        bool deleteOn;
    };
    const std::vector<Case> cases = {
        {1, kSendersColumns, "ann@a.org", "There are 1 unknown senders", true},
        {2, kSendersPlaceholderColumns, "There are no senders waiting your approval", "", false},
        {3, kSendersPlaceholderColumns, "There are no registered senders", "", false},
        {4, kSendersColumns, "bob@b.org", "There are 1 blocked senders", true},
        {5, kSendersColumns, "bob@b.org", "There is a total of 2 senders", true},
        {6, kSendersColumns, "ann@a.org", "There are total of 1 messages", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("tab " + std::to_string(c.tab));
        showTab(c.tab);
        EXPECT_EQ(grid().Cols(), c.columns);
        EXPECT_EQ(text(0, SendersColumn::Sender), c.row1);
        EXPECT_EQ(page().tSendersCount()->text().toStdString(), c.countLine);
        // Delete is on only where sender rows are listed; tab 6 lists messages and keeps it off,
        // as does a placeholder.
        EXPECT_EQ(page().button("UserDelete")->isEnabled(), c.deleteOn);
        EXPECT_EQ(grid().Model().Header(Col(SendersColumn::Sender)), "Sender");
        // The Key column stays in the model, but it is hidden only in the six-column shape.
        EXPECT_EQ(grid().isColumnHidden(Col(SendersColumn::Key)), c.columns == kSendersColumns);
    }
    // Row 0 on tab 6 holds the only message's key. Removing it refills through the timer, hence
    // the wait, and leaves the messages placeholder with a blank count line.
    messages().RemoveMessage(keyAt(0));
    EXPECT_TRUE(platform::WaitUntil([&] { return grid().Cols() == kSendersPlaceholderColumns; }, 5000));
    EXPECT_EQ(text(0, SendersColumn::Sender), "There are no messages in any of the accounts");
    EXPECT_EQ(page().tSendersCount()->text(), "");
}

TEST_F(SendersPageTest, TypedSearchFiltersAndShowsThePlaceholderWhenNothingMatches) {
    startWithPages();
    sender("ann@a.org", SenderStatus::Unknown, "Said hello");
    sender("bob@b.org", SenderStatus::Unknown, "Asked twice");
    showTab(1);

    // HELLO matches ann's reason "Said hello" regardless of case. A non-blank search makes both
    // the search box and the quick search visible.
    type("HELLO");
    EXPECT_EQ(page().tSenderSearch()->text(), "HELLO");
    EXPECT_TRUE(page().tSenderSearch()->isVisible());
    EXPECT_TRUE(page().tQuickSearch()->isVisible());
    EXPECT_EQ(keys(), std::vector<std::string>{"ann@a.org"});

    // HELLOx matches nothing, so the grid turns to the one-row placeholder, Ok goes off and the
    // search is blocked.
    type("x");
    EXPECT_EQ(grid().Cols(), kSendersPlaceholderColumns);
    EXPECT_EQ(text(0, SendersColumn::Sender), "No senders meet your search criteria");
    EXPECT_EQ(grid().Rows(), 1) << "no stale row stays";
    EXPECT_FALSE(page().button("Ok")->isEnabled());
    type("y");
    EXPECT_EQ(page().tSenderSearch()->text(), "HELLOx") << "blocked: nothing more is appended";

    // Six Backspaces remove all six characters, even while the search is blocked. An empty search
    // hides the box and brings both rows back.
    type(QString(QChar(8)) + QChar(8) + QChar(8) + QChar(8) + QChar(8) + QChar(8));
    EXPECT_EQ(page().tSenderSearch()->text(), "");
    EXPECT_FALSE(page().tSenderSearch()->isVisible());
    EXPECT_EQ(grid().Rows(), 2);

    // A blank filters while the box stays hidden, and Backspace takes it away again.
    type(" ");
    EXPECT_EQ(page().tSenderSearch()->text(), " ");
    EXPECT_FALSE(page().tSenderSearch()->isVisible());
    type(QString(QChar(8)));
    EXPECT_EQ(page().tSenderSearch()->text(), "");

    // A key typed into the grid goes the same way; another tab empties the search.
    QTest::keyClicks(&grid(), "bob");
    platform::PumpEvents();
    EXPECT_EQ(keys(), std::vector<std::string>{"bob@b.org"});
    showTab(5);
    EXPECT_EQ(page().tSenderSearch()->text(), "");
    EXPECT_EQ(grid().Rows(), 2);
}

TEST_F(SendersPageTest, HeaderClicksSortWithoutRefillAndTheSortStaysForLaterFills) {
    startWithPages();
    // The clock is set before each registration so the three dates differ: old on the 1st, New on
    // the 5th, mid on the 3rd.
    env::SetClock([] { return env::LocalTime{2026, 12, 1, 8, 0, 0}; });
    sender("old@a.org", SenderStatus::Unknown, "b reason");
    env::SetClock([] { return env::LocalTime{2026, 12, 5, 8, 0, 0}; });
    sender("New@a.org", SenderStatus::Unknown, "A reason");
    env::SetClock([] { return env::LocalTime{2026, 12, 3, 8, 0, 0}; });
    sender("mid@a.org", SenderStatus::Unknown, "c reason");
    showTab(1);
    const int fills = view().fillCount();

    auto clickHeader = [&](SendersColumn column) {
        const int col = Col(column);
        QHeaderView* h = grid().horizontalHeader();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, 4));
    };
    clickHeader(SendersColumn::Date);
    EXPECT_EQ(keys(), (std::vector<std::string>{"new@a.org", "mid@a.org", "old@a.org"}));
    EXPECT_EQ(grid().Model().Header(Col(SendersColumn::Date)), "Date (Descending)");
    clickHeader(SendersColumn::Date);
    EXPECT_EQ(keys(), (std::vector<std::string>{"old@a.org", "mid@a.org", "new@a.org"}));
    EXPECT_EQ(grid().Model().Header(Col(SendersColumn::Date)), "Date (Asending)");
    clickHeader(SendersColumn::Subject);
    // Text sorting ignores case, giving "A reason", "b reason", "c reason".
    EXPECT_EQ(keys(), (std::vector<std::string>{"new@a.org", "old@a.org", "mid@a.org"}));
    EXPECT_EQ(grid().Model().Header(Col(SendersColumn::Subject)), "Subject/Comment (Asending)");
    EXPECT_EQ(grid().Model().Header(Col(SendersColumn::Date)), "Date");
    // Header clicks only reorder the rows already in the model, so no refill is counted.
    EXPECT_EQ(view().fillCount(), fills);

    sender("aaa@a.org", SenderStatus::Unknown, "B2 reason");
    ASSERT_TRUE(refilled(fills));
    // The refill keeps the Subject ascending sort. "b reason" comes before "B2 reason" because,
    // with case ignored, the blank sorts before the 2.
    EXPECT_EQ(keys(), (std::vector<std::string>{"new@a.org", "old@a.org", "aaa@a.org", "mid@a.org"}));
}

TEST_F(SendersPageTest, ChangesAreRefilledOnceByKeyAndOnlyOnTheTabsTheyConcern) {
    startWithPages();
    for (const char* a : {"b@x.org", "d@x.org", "f@x.org"}) sender(a, SenderStatus::Unknown);
    showTab(1);
    grid().Model().Sort(Col(SendersColumn::Sender), platform::GridSort::TextAscending);
    // The selection runs from d to f, which are rows 1 and 2 of b, d, f.
    grid().SetSelection(rowOf("d@x.org"), rowOf("f@x.org"));
    const int fills = view().fillCount();

    // Three changes, one refill; the new rows sort before the selection.
    sender("a@x.org", SenderStatus::Unknown);
    sender("c@x.org", SenderStatus::Unknown);
    senders().DeleteSender("b@x.org");
    // Right after the three changes nothing has been refilled; the timer gathers them into a
    // single fill.
    EXPECT_EQ(view().fillCount(), fills) << "coalesced on a timer";
    ASSERT_TRUE(refilled(fills));
    EXPECT_EQ(view().fillCount(), fills + 1);
    // After the refill the rows are a, c, d, f, so d sits on row 2 and f on row 3. The selection
    // follows the keys, not the row numbers.
    EXPECT_EQ(keyAt(grid().Row()), "d@x.org");
    EXPECT_EQ(keyAt(grid().RowSel()), "f@x.org");

    // The message store's changes leave the sender tabs alone.
    const int afterSenders = view().fillCount();
    // Tab 1 is showing, and a change to the message store neither marks a refill due nor starts
    // the timer there.
    message("a@x.org", "1");
    EXPECT_FALSE(view().refillPending());
    EXPECT_FALSE(view().refillScheduled());
    EXPECT_EQ(view().fillCount(), afterSenders);

    // Nothing is refilled while the window is hidden; showing it refills.
    program_->MainForm()->hide();
    sender("e@x.org", SenderStatus::Unknown);
    EXPECT_EQ(view().fillCount(), afterSenders);
    // While the window is hidden, a change only marks the refill due. Showing the window runs the
    // refill, and the new sender then has a row.
    EXPECT_TRUE(view().refillPending());
    EXPECT_FALSE(view().refillScheduled()) << "no refill timer runs while hidden";
    program_->MainForm()->show();
    ASSERT_TRUE(refilled(afterSenders));
    EXPECT_NE(rowOf("e@x.org"), -1);
}

TEST_F(SendersPageTest, TextFromStrangersIsShownLiterally) {
    startWithPages();
    // Markup and an ampersand in a stranger's subject must reach both the model and the tooltip as
    // plain characters.
    message("eve@x.org", "1", "WaitingAuth", "<b>bold</b> & <i>");
    showTab(6);
    const QModelIndex subject = grid().Model().index(0, Col(SendersColumn::Subject));
    EXPECT_EQ(grid().Model().data(subject, Qt::DisplayRole).toString(), "<b>bold</b> & <i>");
    view().fgSenders_MouseMove(0, Col(SendersColumn::Subject));
    EXPECT_EQ(grid().ToolTipText(), "<b>bold</b> & <i>");
    // Over the Picture column the tooltip describes the message's folder instead of showing a
    // cell's text.
    view().fgSenders_MouseMove(0, Col(SendersColumn::Picture));
    EXPECT_EQ(grid().ToolTipText(), "Message is in Waiting for Approval box");
}

TEST_F(SendersPageTest, DoubleClickOnAWaitingSenderOpensTheRegistrationPopUp) {
    startWithPages();
    sender("wait@x.org", SenderStatus::WaitingAuth);
    sender("unk@x.org", SenderStatus::Unknown);
    std::vector<std::string> asked;
    // The authorize link is replaced so it records each address it is asked for.
    view().links().authorize = [&](const std::string& a) { asked.push_back(a); };
    // Tab 1 lists only the unknown sender and tab 2 only the waiting one, so the double-click
    // calls the link only for the waiting sender.
    for (int tab : {1, 2}) {
        showTab(tab);
        QTest::mouseDClick(grid().viewport(), Qt::LeftButton, {}, grid().visualRect(grid().Model().index(0, Col(SendersColumn::Sender))).center());
    }
    EXPECT_EQ(asked, std::vector<std::string>{"wait@x.org"});
}

}  // namespace

namespace {

// Attaching puts the tray menu and the preview form into the pages' slots. The preview is a child
// of the main form and starts hidden.
TEST_F(SendersPageTest, AttachFillsTheSlotsAndTheTrayMenuFallsBackToTheWindowsOwn) {
    startWithPages();
    ASSERT_NE(pages_.TrayMenu(), nullptr);
    ASSERT_NE(pages_.Preview(), nullptr);
    EXPECT_EQ(pages_.Preview()->parentWidget(), program_->MainForm());
    EXPECT_FALSE(pages_.Preview()->isVisible());

    // Unloading an engine empties its slot, and ShowTrayMenu then shows the main form's own
    // mnuSystray menu instead.
    program_->Engines().Unload("SystrayMenuForm");
    EXPECT_EQ(pages_.TrayMenu(), nullptr);
    program_->MainForm()->ShowTrayMenu();
    platform::PumpEvents();
    QMenu* fallback = program_->MainForm()->findChild<QMenu*>("mnuSystray");
    ASSERT_NE(fallback, nullptr);
    EXPECT_TRUE(fallback->isVisible());
    fallback->hide();

    program_->Engines().Unload("MessagePreviewForm");
    EXPECT_EQ(pages_.Preview(), nullptr);
    sender("ann@a.org", SenderStatus::Unknown);
    showTab(1);
    grid().SetSelection(0, 0);
    // With the preview form unloaded, a click on toolbar button 5 is reported in the log as
    // unavailable.
    view().IndividualsToolBar_ButtonClick(5);
    EXPECT_TRUE(logHas("MessagePreviewForm is not available"));
}

}  // namespace
