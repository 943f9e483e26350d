/*
 * Drives an ActivityDisplay through POP3 and SMTP session events and checks what it puts in the
 * status bar's GetMail and SendMail panels, in the tray picture and tip, and in its TrayState.
 * Time never passes by itself: each test fires trayTimer and statusBarGetTimer by hand, and the
 * tests expect one picture per tray tick. The fixture registers a tray icon before each test,
 * removes it afterwards, and feeds the display its waiting-senders count through a lambda over
 * waiting_, so a test can change that count between ticks. FailureTrayTip and the tray picture
 * tables are checked as free functions, outside the fixture.
 */
#include "mainwindow/ActivityDisplay.h"

#include <gtest/gtest.h>

#include <QPixmap>

#include <filesystem>

#include "mainwindow/MainPictures.h"
#include "mainwindow/MainStatusBar.h"
#include "platform/TrayIcon.h"
#include "support/Screenshot.h"

namespace {

using mainwindow::ActivityDisplay;
using mainwindow::TrayState;

class ActivityDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // iconTip reads the platform's icon, so an icon has to be registered before any test asks
        // for its tip; TearDown removes it so each test starts without one.
        MiscFuncs::AddTrayIcon(&form_, "Glimmerpost", QIcon(mainwindow::TrayPicture("R")));
        // The display reads the count through this lambda when it asks for it, so setting waiting_
        // = 2 before the status bar timer fires is enough to move it into Approval.
        display_.setWaitingSenders([this] { return waiting_; });
    }
    void TearDown() override { MiscFuncs::RemoveTrayIcon(); }

    // Fires the animation timer until the icon rests or `limit` ticks have run;
    // returns the pictures shown on the way.
    std::vector<std::string> tickUntilRest(int limit = 20) {
        std::vector<std::string> shown;
        // The limit stops a loop that never rests, such as the new-mail animation when no rest was
        // asked for; each entry is the picture after one tick, so an ending collection gives
        // {"D4", "R"}.
        for (int i = 0; i < limit && display_.trayTimer().armed(); ++i) {
            display_.trayTimer().fire();
            shown.push_back(display_.shownPicture());
        }
        return shown;
    }
    // Reads the tip from the platform's icon rather than display_.tip(), so it checks what
    // actually reached the tray.
    QString iconTip() const { return platform::TrayIcon()->toolTip(); }
    TrayState state() const { return display_.status().state; }

    QWidget form_;
    mainwindow::MainStatusBar bar_;
    // Members are built in declaration order, so form_ and bar_ exist before display_ takes their
    // addresses.
    ActivityDisplay display_{&form_, &bar_};
    int waiting_ = 0;
};

// A collection animates at 125 ms per frame, and an end with 0 messages lets the frames run out
// before the icon rests; the panel is cleared by a separate 30000 ms timer.
TEST_F(ActivityDisplayTest, CollectionWithoutMailAnimatesThenRestsAndClearsThePanelLater) {
    display_.POP3SessionStarted();
    EXPECT_EQ(state(), TrayState::Collecting);
    EXPECT_EQ(bar_.panelText("GetMail"), "Checking for new mail");
    EXPECT_EQ(bar_.panelPicture("GetMail"), "GetMail");
    EXPECT_EQ(display_.trayTimer().interval(), 125);
    for (const char* frame : {"D1", "D2", "D3"}) {
        ASSERT_TRUE(display_.trayTimer().fire());
        EXPECT_EQ(display_.shownPicture(), frame);
    }
    EXPECT_EQ(iconTip(), "Glimmerpost - Checking for new mail");

    display_.POP3SessionEnded(0);
    EXPECT_EQ(bar_.panelText("GetMail"), "No new messages");
    EXPECT_EQ(bar_.panelPicture("GetMail"), "");
    EXPECT_EQ(state(), TrayState::Collecting) << "the frames are finished first";
    const std::vector<std::string> rest = tickUntilRest();
    // D1 to D3 were shown before the session ended, so only D4 is left before the rest picture R,
    // after which the tray timer is off.
    EXPECT_EQ(rest, (std::vector<std::string>{"D4", "R"}));
    EXPECT_EQ(state(), TrayState::Rest);
    EXPECT_FALSE(display_.trayTimer().enabled());
    EXPECT_EQ(iconTip(), "Glimmerpost");

    EXPECT_EQ(display_.statusBarGetTimer().interval(), 30000);
    ASSERT_TRUE(display_.statusBarGetTimer().fire());
    EXPECT_EQ(bar_.panelText("GetMail"), "");
    EXPECT_FALSE(display_.statusBarGetTimer().enabled()) << "it fires once";
}

// A refused login is no "No new messages": the failure stays in view until the
// account's next session succeeds.
TEST_F(ActivityDisplayTest, AFailedCollectionShowsWhyUntilTheAccountSucceeds) {
    // The panel text is "Collecting " + account + " failed: " + why, with the server's markup kept
    // as plain characters.
    const std::string failure = "Collecting me@home.test failed: the server refused: -ERR <b>Authentication</b> failed.";
    display_.POP3SessionStarted();
    display_.POP3AccountResult("me@home.test", "the server refused: -ERR <b>Authentication</b> failed.");
    display_.POP3SessionEnded(0);
    EXPECT_EQ(bar_.panelText("GetMail").toStdString(), failure) << "plain text, as the server wrote it";
    tickUntilRest();
    // 14 characters of "Glimmerpost - ", 12 of the account, 9 of " failed: " and 25 of the reason,
    // plus "...", make exactly 63.
    EXPECT_EQ(iconTip().toStdString(), "Glimmerpost - me@home.test failed: the server refused: -ERR ...")
        << "within the tip's limit, the cut marked";
    ASSERT_TRUE(display_.statusBarGetTimer().fire());
    EXPECT_EQ(bar_.panelText("GetMail").toStdString(), failure) << "the rest keeps it";
    bar_.resize(760, bar_.sizeHint().height());
    EXPECT_TRUE(testing_support::SaveScreenshot(bar_, "statusbar-failure.png"));

    // Another account fails too, then the first one succeeds.
    display_.POP3AccountResult("other@home.test", "the server could not be reached: Connection refused");
    // The panel names the account that failed most recently and counts the others still failing.
    display_.POP3SessionEnded(0);
    EXPECT_EQ(bar_.panelText("GetMail").toStdString(),
              "Collecting other@home.test failed: the server could not be reached: Connection refused (and 1 more "
              "account(s))");
    // Each failing account gives one line, in the order the accounts first failed, joined by "\n".
    EXPECT_EQ(display_.failureDetails(),
              "Collecting me@home.test failed: the server refused: -ERR <b>Authentication</b> failed.\n"
              "Collecting other@home.test failed: the server could not be reached: Connection refused");
    // An empty reason counts as success and drops that account's failure; once both are dropped,
    // the next end shows "No new messages" again.
    display_.POP3AccountResult("other@home.test", "");
    display_.POP3AccountResult("me@home.test", "");
    EXPECT_EQ(display_.failureDetails(), "");
    display_.POP3SessionEnded(0);
    EXPECT_EQ(bar_.panelText("GetMail"), "No new messages");
    EXPECT_EQ(display_.failureText(), "");
}

// The icon's tip holds 63 characters: it always names the account and says it failed.
TEST(FailureTrayTipTest, TheAccountAndFailedAlwaysFitTheTip) {
    // 80 characters: on its own it already exceeds the 63-character tip.
    const std::string longAccount = std::string(70, 'a') + "@home.test";
    // Worked cuts: 14 + 12 + 9 = 35 characters come before the reason, which leaves 25 x's plus
    // "..." for 63. 43 b's + "@x.test" = 50, + " failed" = 57, but with the 14-character prefix it
    // would be 71, so the prefix and the reason both go. The 80-character account keeps 53
    // characters, + "..." + " failed" = 63. "<" and ">" become spaces.
    const struct {
        std::string account, why, before, expected;
    } cases[] = {
        {"me@home.test", "no reply", "Glimmerpost - ", "Glimmerpost - me@home.test failed: no reply"},
        {"me@home.test", "", "Glimmerpost - ", "Glimmerpost - me@home.test failed"},
        {"me@home.test", std::string(80, 'x'), "Glimmerpost - ",
         "Glimmerpost - me@home.test failed: " + std::string(25, 'x') + "..."},
        {"a<b>@home.test", "<i>", "Glimmerpost - ", "Glimmerpost - a b @home.test failed:  i "},
        // The cut falls inside the two bytes of an "é": the whole letter goes.
        {"me@home.test", std::string(24, 'x') + "\xC3\xA9yyyy", "Glimmerpost - ",
         "Glimmerpost - me@home.test failed: " + std::string(24, 'x') + "..."},
        {std::string(43, 'b') + "@x.test", "why", "Glimmerpost - ", std::string(43, 'b') + "@x.test failed"},
        {longAccount, "why", "Glimmerpost - ", longAccount.substr(0, 53) + "... failed"},
        {"me@home.test", "why", "Glimmerpost - 3 new message(s); ",
         "Glimmerpost - 3 new message(s); me@home.test failed: why"},
    };
    // Whatever the case, the tip has to fit platform::kTrayTipLength and still contain " failed".
    for (const auto& c : cases) {
        const std::string tip = mainwindow::FailureTrayTip(c.account, c.why, c.before);
        EXPECT_EQ(tip, c.expected) << c.account;
        EXPECT_LE(tip.size(), platform::kTrayTipLength);
        EXPECT_NE(tip.find(" failed"), std::string::npos);
    }
}

TEST_F(ActivityDisplayTest, NewMailStopsTheCollectionAtOnceAndEndsInWaitingOrRest) {
    display_.POP3SessionStarted();
    display_.trayTimer().fire();
    display_.POP3SessionEnded(3);
    EXPECT_EQ(bar_.panelText("GetMail"), "3 new message(s)");
    EXPECT_EQ(bar_.panelPicture("GetMail"), "NewMessages");
    EXPECT_EQ(state(), TrayState::NewMail);
    // One collection frame had been shown, yet new mail goes straight to the rest picture and
    // switches to the 400 ms new-mail pace.
    EXPECT_EQ(display_.shownPicture(), "R") << "the collection's animation stopped at once";
    EXPECT_EQ(display_.trayTimer().interval(), 400);
    EXPECT_EQ(iconTip(), "Glimmerpost - 3 new message(s)");
    // Without the rest request the new-mail animation loops.
    for (int i = 0; i < 6; ++i) display_.trayTimer().fire();
    EXPECT_EQ(state(), TrayState::NewMail);

    // With senders waiting, the rest request made by the status bar timer ends the new-mail loop
    // within a few ticks and moves to Approval, which shows A1 at the same 400 ms pace.
    waiting_ = 2;
    display_.statusBarGetTimer().fire();
    for (int i = 0; i < 4 && state() == TrayState::NewMail; ++i) display_.trayTimer().fire();
    EXPECT_EQ(state(), TrayState::Approval);
    EXPECT_EQ(display_.trayTimer().interval(), 400);
    EXPECT_TRUE(display_.trayTimer().enabled());
    EXPECT_EQ(display_.tip(), "There are 2 users waiting approval");
    display_.trayTimer().fire();
    EXPECT_EQ(display_.shownPicture(), "A1");
    EXPECT_EQ(iconTip(), "There are 2 users waiting approval");

    waiting_ = 0;
    // With no senders left waiting, an SMTP end followed by ticks brings the icon back to rest.
    display_.SMTPSessionEnded();
    tickUntilRest();
    EXPECT_EQ(state(), TrayState::Rest);
    EXPECT_EQ(display_.shownPicture(), "R");
}

TEST_F(ActivityDisplayTest, SendingDuringACollectionKeepsTheCollectionsIcon) {
    display_.POP3SessionStarted();
    display_.SMTPSessionStarted();
    // Sending starts while the icon is already collecting, so the state stays Collecting while the
    // SendMail panel still shows the send.
    EXPECT_EQ(state(), TrayState::Collecting);
    EXPECT_EQ(bar_.panelText("SendMail"), "Sending mail");
    EXPECT_EQ(bar_.panelPicture("SendMail"), "SendMail");
    display_.trayTimer().fire();
    EXPECT_EQ(display_.shownPicture(), "D1");

    display_.SMTPSessionEnded();
    EXPECT_EQ(bar_.panelText("SendMail"), "");
    EXPECT_EQ(bar_.panelPicture("SendMail"), "");
    const std::vector<std::string> rest = tickUntilRest();
    // Ending the send does not cut the collection short: its frames go on from D2 to D4 and then
    // rest.
    EXPECT_EQ(rest, (std::vector<std::string>{"D2", "D3", "D4", "R"}));
}

TEST_F(ActivityDisplayTest, NextAccountsNewMailAnimatesAfterAnEarlierAccountRested) {
    display_.POP3SessionStarted();  // account 1
    // Two sessions are open at once; the first end, with no mail, lets the icon rest while the
    // second session is still running.
    display_.POP3SessionStarted();  // account 2, while the icon already collects
    display_.POP3SessionEnded(0);
    tickUntilRest();
    ASSERT_EQ(state(), TrayState::Rest);

    // The second account's mail starts the new-mail animation again from N1, even though the icon
    // had already rested.
    display_.POP3SessionEnded(2);
    EXPECT_EQ(state(), TrayState::NewMail);
    ASSERT_TRUE(display_.trayTimer().fire());
    EXPECT_EQ(display_.shownPicture(), "N1");

    // Rest at once leaves the icon responsive to the next session.
    display_.SetTrayState("RI", "Glimmerpost");
    EXPECT_EQ(state(), TrayState::Rest);
    display_.POP3SessionStarted();
    EXPECT_EQ(state(), TrayState::Collecting);
    EXPECT_EQ(display_.trayTimer().interval(), 125);
}

TEST_F(ActivityDisplayTest, UnknownStateTextChangesOnlyTheTip) {
    display_.POP3SessionStarted();
    const mainwindow::TrayStatus before = display_.status();
    // "Z" is no state text, so the whole TrayStatus stays as it was and only the tip changes.
    display_.SetTrayState("Z", "some tip");
    EXPECT_EQ(display_.status(), before);
    EXPECT_EQ(display_.tip(), "some tip");
}

TEST(TrayPicturesTest, EveryAnimationHasFramesFromOneWithoutGaps) {
    EXPECT_FALSE(mainwindow::TrayPicture("R").isNull());
    for (TrayState s : {TrayState::Collecting, TrayState::Sending, TrayState::NewMail, TrayState::Approval}) {
        // Each animated state needs at least two frames, and the key one past its count must yield
        // a null picture.
        const int frames = mainwindow::TrayFrameCount(s);
        EXPECT_GE(frames, 2) << mainwindow::TrayStateText(s);
        EXPECT_TRUE(mainwindow::TrayPicture(mainwindow::TrayFrameKey(s, frames + 1)).isNull());
    }
    for (const char* key : {"GetMail", "SendMail", "NewMessages"})
        EXPECT_FALSE(mainwindow::StatusBarPicture(key).isNull()) << key;
}

}  // namespace
