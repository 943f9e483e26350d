/*
 * Tests the tray icon helpers in MiscFuncs, which keep one shared icon that platform::TrayIcon
 * returns. AddTrayIcon creates it for a form, ModifyTrayIcon changes only an icon that already
 * exists, and RemoveTrayIcon drops it. The tip is cut by TrayTipText before it is shown. Each test
 * ends by removing the icon, so no test sees one left over from another.
 */
#include "platform/TrayIcon.h"

#include <gtest/gtest.h>

#include <QPixmap>

#include <string>

namespace {

// A non-null picture, so a test can tell it apart from the null QIcon passed when the icon is
// added.
QIcon anIcon() {
    QPixmap p(16, 16);
    p.fill(Qt::darkGreen);
    return QIcon(p);
}

class TrayIconTest : public ::testing::Test {
protected:
    // Removing after every test and then requiring null proves that remove leaves no icon behind
    // for the next test.
    void TearDown() override {
        MiscFuncs::RemoveTrayIcon();
        EXPECT_EQ(platform::TrayIcon(), nullptr);
    }
    QWidget form_;
};

TEST_F(TrayIconTest, TipIsCutToWhatTheIconShows) {
    struct Case { std::string tip, shown; };
    // 70 characters are cut to 63, exactly 63 stay whole, an embedded NUL at position 11 ends the
    // tip there, and an empty tip stays empty.
    const Case cases[] = {
        {std::string(70, 'x'), std::string(63, 'x')},
        {std::string(63, 'y'), std::string(63, 'y')},
        {std::string("Glimmerpost\0hidden", 18), "Glimmerpost"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::TrayTipText(c.tip), c.shown);

    // The same cut applies when the icon is added: a 70-character tip shows as 63.
    MiscFuncs::AddTrayIcon(&form_, std::string(70, 'a'), anIcon());
    ASSERT_NE(platform::TrayIcon(), nullptr);
    EXPECT_EQ(platform::TrayIcon()->toolTip(), QString(63, QLatin1Char('a')));
}

TEST_F(TrayIconTest, ModifyChangesPictureAndTipOfTheAddedIcon) {
    // Modify before any add creates nothing.
    MiscFuncs::ModifyTrayIcon(&form_, "before add", anIcon());
    EXPECT_EQ(platform::TrayIcon(), nullptr);

    // The icon starts with a null picture, so a non-null one afterwards shows that modify set it;
    // the unchanged pointer shows that it changed the existing icon.
    MiscFuncs::AddTrayIcon(&form_, "Glimmerpost", QIcon());
    QSystemTrayIcon* tray = platform::TrayIcon();
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(tray->icon().isNull());
    MiscFuncs::ModifyTrayIcon(&form_, "Glimmerpost - checking mail", anIcon());
    EXPECT_EQ(platform::TrayIcon(), tray);
    EXPECT_FALSE(tray->icon().isNull());
    EXPECT_EQ(tray->toolTip(), "Glimmerpost - checking mail");
    // Without a notification area (offscreen) the icon exists but is never shown.
    EXPECT_EQ(tray->isVisible(), QSystemTrayIcon::isSystemTrayAvailable());
}

TEST_F(TrayIconTest, RemoveIsHarmlessTwiceAndTheFormTakesTheIconAlong) {
    // Remove with no icon must do nothing. The icon then belongs to a form whose lifetime ends at
    // the closing brace, and the icon goes with it.
    MiscFuncs::RemoveTrayIcon();
    {
        QWidget owner;
        MiscFuncs::AddTrayIcon(&owner, "x", anIcon());
        EXPECT_NE(platform::TrayIcon(), nullptr);
    }
    EXPECT_EQ(platform::TrayIcon(), nullptr);
    // Modify with a null form and no icon must be tolerated.
    MiscFuncs::ModifyTrayIcon(nullptr, "after the form closed", anIcon());
}

}  // namespace
