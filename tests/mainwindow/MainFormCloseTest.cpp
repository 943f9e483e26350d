// Closing the main window: the close box, the exit question, the orderly end, and the
// desktop without a tray.
#include <QTest>

#include "MainFormTestSupport.h"
#include <csignal>

#include "mainwindow/ActivityDisplay.h"
#include "platform/ShutdownRequests.h"

namespace {

using testing_support::MainFormTest;

// It is compared whole with the first prompt's text, so any change of wording fails the test.
constexpr const char* kNotice =
    "To close application please Right-click on the icon in the tray, and select \"Close Glimmerpost\"";
// The exit question, asked both by mExit_Click and by close() when no tray is present.
constexpr const char* kQuestion = "Are you sure you want to close Glimmerpost?";

// close() returns false because the window hides rather than closes. The notice appears once, and
// the setTrayCloseMsgShown hook writes TrayCloseMsgShow=1 into options_. Reopening and closing
// again adds no prompt.
TEST_F(MainFormTest, CloseBoxHidesInTheTrayWithTheNoticeOnlyTheFirstTimeEver) {
    auto& form = startedForm();
    EXPECT_FALSE(form.close());
    EXPECT_FALSE(form.isVisible());
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(prompts_[0].text, kNotice);
    EXPECT_EQ(prompts_[0].caption, "Glimmerpost 1.0.7");
    EXPECT_EQ(prompts_[0].kind, Prompt::Kind::Information);
    EXPECT_EQ(prompts_[0].buttons, Prompt::Buttons::OK);
    EXPECT_EQ(options_->Value("display", "TrayCloseMsgShow"), "1");

    form.mOpen_Click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.close());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(prompts_.size(), 1u);

    // The next run reads the flag and stays silent too.
    form_.reset();
    // The new form reads the flag through trayCloseMsgShown from the same options_, so it neither
    // prompts nor shuts down.
    auto& next = startedForm();
    EXPECT_FALSE(next.close());
    EXPECT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(calls("shutDown"), 0);
}

TEST_F(MainFormTest, ExitAnsweredNoLeavesEverythingAsItWas) {
    auto& form = startedForm();
    // The session start puts the activity into a running state, with the tray timer on, that a No
    // answer must leave untouched.
    form.POP3SessionStarted();
    const mainwindow::TrayStatus before = form.activity().status();
    answer_ = Prompt::Answer::No;
    form.mExit_Click();
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(prompts_[0].text, kQuestion);
    EXPECT_EQ(prompts_[0].buttons, Prompt::Buttons::YesNo);
    EXPECT_EQ(prompts_[0].kind, Prompt::Kind::Question);
    EXPECT_EQ(calls("shutDown"), 0);
    EXPECT_EQ(calls("quit"), 0);
    EXPECT_TRUE(form.isVisible());
    EXPECT_NE(platform::TrayIcon(), nullptr);
    EXPECT_EQ(form.activity().status(), before);
    EXPECT_TRUE(form.activity().trayTimer().enabled());
}

TEST_F(MainFormTest, ExitAnsweredYesShutsDownOnceAndRemovesTheIcon) {
    auto& form = startedForm();
    form.POP3SessionStarted();
    // answer_ is still Yes. The shut-down is queued, so the counts stay 0 until PumpEvents runs
    // it.
    form.mExit_Click();
    EXPECT_EQ(calls("shutDown"), 0) << "not inside the handler that asked";
    EXPECT_FALSE(form.shutDownDone());
    platform::PumpEvents();
    EXPECT_EQ(calls("shutDown"), 1);
    EXPECT_EQ(calls("quit"), 1);
    EXPECT_TRUE(form.shutDownDone());
    EXPECT_EQ(platform::TrayIcon(), nullptr);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.activity().trayTimer().enabled());
    EXPECT_FALSE(form.activity().statusBarGetTimer().enabled());

    // After the end, both a direct ShutDown and another exit request leave the hook count at 1.
    form.ShutDown();
    form.mExit_Click();
    platform::PumpEvents();
    EXPECT_EQ(calls("shutDown"), 1) << "the orderly end runs once";
}

TEST_F(MainFormTest, OrderlyEndAsksNothingAndSeesTheWindowAsItWas) {
    bool hiddenAtShutDown = true;
    auto hooks = countingHooks();
    // form_ is set by makeForm before ShutDown runs, so reading it inside the hook is valid.
    hooks.shutDown = [&] { hiddenAtShutDown = form_->hiddenOrMinimised(); };
    auto& form = makeForm(hooks);
    form.ShowAtStart(false);
    form.MarkLoaded();
    form.ShutDown();
    EXPECT_TRUE(prompts_.empty());
    EXPECT_FALSE(hiddenAtShutDown) << "the shut-down hook runs before the window closes";
    EXPECT_EQ(calls("quit"), 1);
}

TEST_F(MainFormTest, BeforeStartUpHasEndedACloseGoesThroughUnasked) {
    // The form is never marked loaded, so close() is accepted with no question and no shut-down.
    auto& form = makeForm();
    form.show();
    EXPECT_TRUE(form.close());
    EXPECT_TRUE(prompts_.empty());
    EXPECT_EQ(calls("shutDown"), 0);
}

TEST_F(MainFormTest, WithoutATrayTheWindowIsNeverOutOfReach) {
    // The SetUp replacement reads this member, so the form sees no tray. Starting hidden is then
    // refused, minimising keeps a task-bar entry, and the close box asks the exit question.
    trayAvailable_ = false;
    auto& form = makeForm();
    form.ShowAtStart(true);
    EXPECT_TRUE(form.isVisible()) << "starting hidden needs a tray";
    form.MarkLoaded();
    form.AddTrayIcon();

    form.showMinimized();
    platform::PumpEvents();
    EXPECT_TRUE(form.isVisible()) << "minimised into the task bar, not hidden";
    form.showNormal();

    answer_ = Prompt::Answer::No;
    EXPECT_FALSE(form.close());
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(prompts_[0].text, kQuestion);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(calls("shutDown"), 0);

    answer_ = Prompt::Answer::Yes;
    form.close();
    // As with mExit_Click, a Yes only queues the shut-down, and it runs on the next event pump.
    EXPECT_EQ(calls("shutDown"), 0) << "not inside the close handler";
    platform::PumpEvents();
    EXPECT_EQ(calls("shutDown"), 1);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(MainFormTest, WithATrayMinimisingHidesAndStartingHiddenStaysInTheTray) {
    auto& form = makeForm();
    form.ShowAtStart(true);
    EXPECT_FALSE(form.isVisible());
    form.MarkLoaded();
    form.ShowAtStart(false);
    form.showMinimized();
    // Minimising hides the window only after events are processed, hence the wait of up to 2000
    // ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 2000));
    EXPECT_TRUE(form.hiddenOrMinimised());
    form.mOpen_Click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());
}

}  // namespace

namespace {

// SIGTERM is routed through ShutdownRequests to ShutDown with no prompt. The wait allows up to
// 2000 ms for the request to arrive, and the tray icon is gone afterwards.
TEST_F(MainFormTest, TerminationSignalTakesTheOrderlyEndWithoutAQuestion) {
    auto& form = startedForm();
    platform::ShutdownRequests requests([&] { form.ShutDown(); });
    ASSERT_TRUE(requests.watchSignals({SIGTERM}));
    std::raise(SIGTERM);
    EXPECT_TRUE(platform::WaitUntil([&] { return form.shutDownDone(); }, 2000));
    EXPECT_TRUE(prompts_.empty());
    EXPECT_EQ(calls("shutDown"), 1);
    EXPECT_EQ(platform::TrayIcon(), nullptr);
}

}  // namespace
