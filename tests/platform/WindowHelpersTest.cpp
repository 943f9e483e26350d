/*
 * Tests the window helpers: nested busy sections and the busy pointer, the busy-cursor form that
 * is forgotten once destroyed, SetFormTopmost, SetMenuItemBitmap, and the online-check seam. Busy
 * sections share one counter in platform. The first BeginBusy pushes a busy override cursor, and
 * the EndBusy that brings the count back to zero removes it. Ends with no matching begin leave the
 * count at zero, and ResetBusyCursor forces it there. BusyTest resets in TearDown so that an
 * unbalanced test cannot leave an override cursor for later tests.
 */
#include "platform/WindowHelpers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <memory>

#include "platform/Online.h"

namespace {

// True only when an override cursor exists and its shape is BusyCursor; with nothing pushed the
// pointer is null.
bool busyPointerShown() {
    const QCursor* c = QGuiApplication::overrideCursor();
    return c && c->shape() == Qt::BusyCursor;
}

class BusyTest : public ::testing::Test {
protected:
    // An override cursor left here would stay on QGuiApplication's stack for every later test.
    void TearDown() override {
        MiscFuncs::ResetBusyCursor();
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "override cursor stack left unbalanced";
    }
};

// Two begins and one end leave the count at 1 with the busy pointer still up. The last end removes
// the override entirely rather than leaving another cursor on the stack.
TEST_F(BusyTest, NestedSectionsKeepTheBusyPointerUntilTheLastEnds) {
    MiscFuncs::BeginBusy();
    MiscFuncs::BeginBusy();
    MiscFuncs::EndBusy();
    EXPECT_EQ(platform::BusyCounter(), 1);
    EXPECT_TRUE(busyPointerShown());
    MiscFuncs::EndBusy();
    EXPECT_EQ(platform::BusyCounter(), 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Extra ends must not take the count below zero: at -2 the begin below would reach only -1 and
// show no busy pointer.
TEST_F(BusyTest, UnmatchedEndLeavesTheCountAtZero) {
    MiscFuncs::EndBusy();
    MiscFuncs::EndBusy();
    EXPECT_EQ(platform::BusyCounter(), 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    MiscFuncs::BeginBusy();  // one begin after them is enough for the busy pointer
    EXPECT_TRUE(busyPointerShown());
    MiscFuncs::EndBusy();
    EXPECT_FALSE(platform::BusyCursorShown());
}

TEST_F(BusyTest, ResetForcesTheBusyStateOff) {
    // Three begins are cleared by a single reset, and an end belonging to a section begun before
    // the reset leaves the count at zero.
    for (int i = 0; i < 3; ++i) MiscFuncs::BeginBusy();
    MiscFuncs::ResetBusyCursor();
    EXPECT_EQ(platform::BusyCounter(), 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    MiscFuncs::EndBusy();  // a section that was running when the reset came
    EXPECT_EQ(platform::BusyCounter(), 0);
}

// The getter reports null once the form is destroyed, with no call to clear it.
TEST(BusyCursorFormTest, AClosedFormIsForgotten) {
    auto form = std::make_unique<QWidget>();
    platform::SetBusyCursorForm(form.get());
    EXPECT_EQ(platform::BusyCursorForm(), form.get());
    form.reset();
    EXPECT_EQ(platform::BusyCursorForm(), nullptr);
}

// winId() creates the native window, so the id taken before can be compared afterwards: an equal
// id shows the window was not recreated. The geometry is checked after each step.
TEST(TopmostTest, ShowsInPlaceWithOrWithoutTheOnTopBand) {
    QWidget w;
    w.setGeometry(120, 80, 300, 200);
    w.winId();
    const QRect where = w.geometry();
    const WId before = w.effectiveWinId();

    MiscFuncs::SetFormTopmost(&w, false);  // not on top already: only shown in place
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(w.effectiveWinId(), before);
    EXPECT_EQ(w.geometry(), where);

    // Turning it on sets WindowStaysOnTopHint and keeps the geometry; WA_ShowWithoutActivating
    // must be cleared again once the window is shown.
    MiscFuncs::SetFormTopmost(&w, true);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(w.geometry(), where);
    EXPECT_FALSE(w.testAttribute(Qt::WA_ShowWithoutActivating)) << "the quiet show must not stick";

    MiscFuncs::SetFormTopmost(&w, false);
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(w.geometry(), where);
    // A null form must be tolerated.
    MiscFuncs::SetFormTopmost(nullptr, true);
}

// A solid 16 by 16 picture, so the colour of pixel (1,1) tells which picture ended up in which
// icon state.
QPixmap filled(Qt::GlobalColor color) {
    QPixmap p(16, 16);
    p.fill(color);
    return p;
}

// Menus count along the bar and items count every action in a menu, separators included, so Exit
// is item 2 of menu 0.
TEST(MenuBitmapTest, FindsTheItemByMenuAndItemPosition) {
    QMainWindow w;
    QMenu* file = w.menuBar()->addMenu("File");
    file->addAction("Open");
    file->addSeparator();
    QAction* exit = file->addAction("Exit");
    w.menuBar()->addAction("Plain");

    // The first picture becomes the icon's Off state and the second its On state.
    EXPECT_TRUE(MiscFuncs::SetMenuItemBitmap(&w, 0, 2, filled(Qt::red), filled(Qt::green)));
    const QIcon icon = exit->icon();
    EXPECT_EQ(icon.pixmap(16, QIcon::Normal, QIcon::Off).toImage().pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(icon.pixmap(16, QIcon::Normal, QIcon::On).toImage().pixelColor(1, 1), QColor(Qt::green));

    struct Case { QWidget* window; int menu, item; };
    // Each is refused: item 1 is the separator, item 3 is past the end, item -1 is negative, menu
    // 1 is a bare action on the bar with no menu, menu 2 is past the end, and the window is null.
    const Case missing[] = {{&w, 0, 1}, {&w, 0, 3}, {&w, 0, -1}, {&w, 1, 0}, {&w, 2, 0}, {nullptr, 0, 0}};
    for (const Case& c : missing)
        EXPECT_FALSE(MiscFuncs::SetMenuItemBitmap(c.window, c.menu, c.item, filled(Qt::red), QPixmap()))
            << c.menu << "/" << c.item;
}

// The bar is found as a child of a plain QWidget, not only through QMainWindow::menuBar; an empty
// second picture still succeeds.
TEST(MenuBitmapTest, APlainWindowWithAMenuBarWorksToo) {
    QWidget w;
    auto* bar = new QMenuBar(&w);
    QAction* item = bar->addMenu("Tray")->addAction("Check mail now");
    EXPECT_TRUE(MiscFuncs::SetMenuItemBitmap(&w, 0, 0, filled(Qt::blue), QPixmap()));
    EXPECT_FALSE(item->icon().isNull());
}

// IsOnline returns whatever the installed check returns, and passing nullptr removes the check
// again so later tests do not inherit it.
TEST(OnlineTest, TheSeamDecidesUntilRemoved) {
    platform::SetOnlineCheck([] { return false; });
    EXPECT_FALSE(MiscFuncs::IsOnline());
    platform::SetOnlineCheck([] { return true; });
    EXPECT_TRUE(MiscFuncs::IsOnline());
    platform::SetOnlineCheck(nullptr);
}

}  // namespace
