// The collector against servers that misbehave as dovecot never would, and its timers.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPointer>

#include "CollectorPeerFixture.h"
#include "core/util/Log.h"
#include "platform/EventWait.h"
#include "platform/WindowHelpers.h"

using namespace testing_support;

namespace {

// Logs in as alice/secret, then waits for STAT; each test appends the STAT reply and the rest of
// its dialogue. Real newlines separate script steps, while the escaped \\r\\n stays as backslash
// text so that a reply with several lines still fits on one step.
const std::string kLogin =
    "sendline +OK ready\nexpect USER alice\nsendline +OK\nexpect PASS secret\nsendline +OK\nexpect STAT\n";
// Escaped for the script in the same way. It serves both as the TOP reply and as the start of the
// RETR reply, and its sender is the one that approveFriend approves.
const std::string kHeader = "From: friend@there.test\\r\\nSubject: s\\r\\nMessage-ID: <f1@test>\\r\\n\\r\\n";

// Compares whole received lines, so "DELE 1" does not match "DELE 10".
bool HasLine(const QList<QByteArray>& lines, const char* line) { return lines.contains(QByteArray(line)); }

}  // namespace

class CollectorFaultsTest : public CollectorPeerTest {
protected:
    // A scripted server for the account, which must start.
    ScriptedPeer& serve(const std::string& script) {
        // Replaces any earlier peer. The account is added on the peer's port even if start fails,
        // because EXPECT does not stop the test.
        peer = std::make_unique<ScriptedPeer>(QString::fromStdString(script), ScriptedPeerOptions{5000, 1});
        EXPECT_TRUE(peer->start()) << peer->error().toStdString();
        addAccount(kMe, peer->port());
        return *peer;
    }
    // Without this, the kHeader sender's mail would not reach InBox.
    void approveFriend() { senders->SetStatus("", "friend@there.test", SenderStatus::Approved, "r"); }
    void expectNoFaults() { EXPECT_TRUE(peer->faults().isEmpty()) << peer->faults().join('\n').toStdString(); }
    // The base teardown runs first, so the peer is still alive while the form, and whatever it
    // still has open, is torn down.
    void TearDown() override {
        CollectorPeerTest::TearDown();
        peer.reset();
    }

    std::unique_ptr<ScriptedPeer> peer;
};

// Every reply arrives one byte at a time. The stored text keeps the dot-stuffed lines exactly as
// sent and drops only the final "." terminator.
TEST_F(CollectorFaultsTest, RepliesSplitByteByByte) {
    GLP_REQUIRE_PEERS(PeerProgram::Python);
    serve("split 1 +OK ready\\r\\n\nexpect USER alice\nsplit 1 +OK\\r\\n\nexpect PASS secret\nsplit 1 +OK\\r\\n\n"
          "expect STAT\nsplit 1 +OK 1 100\\r\\n\nexpect TOP 1 0\nsplit 1 +OK\\r\\n" + kHeader + ".\\r\\n\n"
          "expect RETR 1\nsplit 1 +OK\\r\\n" + kHeader + "body\\r\\n..\\r\\n...x\\r\\n.\\r\\n\n"
          "expect DELE 1\nsplit 1 +OK\\r\\n\nexpect QUIT\nsplit 1 +OK bye\\r\\n\n");
    openLists();
    approveFriend();
    ASSERT_TRUE(collect());
    ASSERT_TRUE(peer->waitForClosed(1));
    expectNoFaults();
    EXPECT_TRUE(HasLine(peer->received(1), "QUIT"));
    const auto inbox = storedIn("InBox");
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(storedText("InBox", inbox[0]),
              "From: friend@there.test\r\nSubject: s\r\nMessage-ID: <f1@test>\r\n\r\nbody\r\n..\r\n...x\r\n");
    EXPECT_EQ(ended, std::vector<std::int32_t>{1});
}

// The peer accepts but never sends a greeting. The inactivity timer is fired by hand instead of
// waiting kInactivityMs. The session must end without sending anything, close the socket, re-arm
// the pull timer and bring the busy counter back to zero.
TEST_F(CollectorFaultsTest, AServerThatNeverGreetsIsGivenUpWithoutQuit) {
    GLP_REQUIRE_PEERS(PeerProgram::Python);
    logs::SetLogLevel(1);
    serve("stall\n");
    openLists();
    makeForm();
    form->Form_Load();
    // Waits until the peer has accepted the connection before the form's state is checked.
    ASSERT_TRUE(peer->waitFor([](const ScriptEvent& e) { return e.event == "accepted"; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->SessionState(1) == protocol::Pop3ClientState::Greeting &&
                                             form->POP3ClientSocket(1)->state() == 7; }, 5000));
    EXPECT_EQ(form->InactivityTimer(1)->interval(), POP3CollectorForm::kInactivityMs);
    ASSERT_TRUE(form->InactivityTimer(1)->fire());
    ASSERT_TRUE(waitForEnds(1));
    ASSERT_TRUE(peer->waitForClosed(1));
    EXPECT_TRUE(peer->received(1).isEmpty()) << "not even QUIT";
    EXPECT_NE(programLog().find("POP3 Error! User me@home.test:no reply for 120 seconds"), std::string::npos);
    EXPECT_EQ(form->POP3ClientSocket(1)->state(), platform::SocketControl::kClosed);
    EXPECT_TRUE(form->PullTimer(1)->enabled());
    EXPECT_EQ(platform::BusyCounter(), 0);
}

// The peer closes after half a body with no terminator. Nothing is stored, and neither DELE nor
// QUIT goes out.
TEST_F(CollectorFaultsTest, ACloseInTheMiddleOfRetrStoresAndDeletesNothing) {
    GLP_REQUIRE_PEERS(PeerProgram::Python);
    serve(kLogin + "sendline +OK 1 100\nexpect TOP 1 0\nsend +OK\\r\\n" + kHeader + ".\\r\\n\n"
                   "expect RETR 1\nsend +OK\\r\\n" + kHeader + "half a bo\nclose\n");
    openLists();
    approveFriend();
    ASSERT_TRUE(collect());
    expectNoFaults();
    EXPECT_FALSE(HasLine(peer->received(1), "DELE 1"));
    EXPECT_FALSE(HasLine(peer->received(1), "QUIT"));
    EXPECT_TRUE(storedIn("InBox").empty());
    // A clean run reports 1 here (see above); this cut-off run reports 0.
    EXPECT_EQ(ended, std::vector<std::int32_t>{0});
    EXPECT_EQ(form->POP3ClientSocket(1)->state(), platform::SocketControl::kClosed) << "closed, not left in 8";
    EXPECT_TRUE(form->PullTimer(1)->enabled());
}

// Message 1's TOP gets -ERR, so the collector moves on to message 2 and never retrieves or deletes
// message 1.
TEST_F(CollectorFaultsTest, ARefusedTopLeavesThatMessageAlone) {
    GLP_REQUIRE_PEERS(PeerProgram::Python);
    serve(kLogin + "sendline +OK 2 200\nexpect TOP 1 0\nsendline -ERR no such message\n"
                   "expect TOP 2 0\nsend +OK\\r\\n" + kHeader + ".\\r\\n\nexpect RETR 2\n"
                   "send +OK\\r\\n" + kHeader + "two\\r\\n.\\r\\n\nexpect DELE 2\nsendline +OK\n"
                   "expect QUIT\nsendline +OK\n");
    openLists();
    approveFriend();
    ASSERT_TRUE(collect());
    ASSERT_TRUE(peer->waitForClosed(1));
    expectNoFaults();
    EXPECT_FALSE(HasLine(peer->received(1), "RETR 1"));
    EXPECT_FALSE(HasLine(peer->received(1), "DELE 1"));
    EXPECT_EQ(storedIn("InBox").size(), 1u);
    EXPECT_EQ(ended, std::vector<std::int32_t>{1});
}

// The form is unloaded from inside its own checkpoint hook, right after the message is saved and
// before DELE.
TEST_F(CollectorFaultsTest, UnloadingInsideASessionStopsItWhereItIs) {
    GLP_REQUIRE_PEERS(PeerProgram::Python);
    serve(kLogin + "sendline +OK 1 100\nexpect TOP 1 0\nsend +OK\\r\\n" + kHeader + ".\\r\\n\n"
                   "expect RETR 1\nsend +OK\\r\\n" + kHeader + "body\\r\\n.\\r\\n\nstall\n");
    openLists();
    approveFriend();
    POP3CollectorForm::Hooks hooks = recordingHooks();
    QPointer<POP3CollectorForm> unloaded;
    hooks.checkpoint = [this, &unloaded](std::string_view point) {
        // The hook is called at several points; only "after-save" acts.
        if (point != "after-save") return;
        form->Form_Unload();
        // Recorded before release, while form still owns the object. The QPointer goes null once
        // Qt deletes it.
        unloaded = form.get();
        // Releasing the pointer keeps the fixture teardown from deleting the form a second time.
        // deleteLater defers deletion until the handler that called this hook has returned.
        form.release()->deleteLater();
    };
    form = std::make_unique<POP3CollectorForm>(lists(), hooks);
    form->Form_Load();
    ASSERT_TRUE(peer->waitForClosed(1)) << "the unload closes the connection";
    EXPECT_FALSE(HasLine(peer->received(1), "DELE 1"));
    EXPECT_FALSE(HasLine(peer->received(1), "QUIT"));
    EXPECT_EQ(storedIn("InBox").size(), 1u) << "what was stored stays stored";
    EXPECT_EQ(platform::BusyCounter(), 0);
    EXPECT_TRUE(platform::WaitUntil([&] { return unloaded.isNull(); }, kPeerWaitDeadlineMs))
        << "the form is deleted once its handler has returned";
}

// Needs no scripted peer: every account points at a port that refuses connections. Accounts use
// tick counts 5, 10, 10 (disabled) and 0.
TEST_F(CollectorFaultsTest, EachAccountStartsAfterItsOwnNumberOfTicks) {
    logs::SetLogLevel(1);
    const RefusingPort nobody;
    addAccount(kMe, nobody, "alice", "secret", 5);
    addAccount("second@home.test", nobody, "bob", "secret", 10);
    addAccount("off@home.test", nobody, "carol", "secret", 10);
    setAccountKey("off@home.test", "AccountEnabled", "0");
    addAccount("never@home.test", nobody, "dave", "secret", 0);
    openLists();
    // Expects two starts: the disabled account and the one with 0 ticks never start.
    ASSERT_TRUE(collect(2)) << "both enabled accounts start at once, and fail to connect";
    ASSERT_EQ(form->SlotCount(), 2);
    EXPECT_EQ(form->AccountOf(2), "second@home.test");
    EXPECT_EQ(form->PullTimer(2)->tag(), "second@home.test");
    EXPECT_NE(programLog().find("Winsock Error: #"), std::string::npos);
    for (int tick = 1; tick < 20; ++tick) {
        form->PullTimer(1)->fire();
        form->PullTimer(2)->fire();
        // Integer division: ticks 1 to 9 expect 2, ticks 10 to 19 expect 3 (tick 15 gives 2 +
        // 15/10 = 3).
        EXPECT_EQ(started, 2 + tick / 10) << "tick " << tick;
        if (tick == 10) {
            // Lets the session started at tick 10 end before further ticks are counted.
            ASSERT_TRUE(waitForEnds(3));
        }
    }
    // Timer 2's twentieth fire, the only one after the loop.
    form->PullTimer(2)->fire();
    EXPECT_EQ(started, 4) << "the second account's twentieth tick";
    ASSERT_TRUE(waitForEnds(4));
}

// Account 1 stays stalled before any greeting, while account 2's connection is refused and its
// session ends. Check-now must leave the busy account alone.
TEST_F(CollectorFaultsTest, CheckNowRestartsOnlyTheIdleAccounts) {
    GLP_REQUIRE_PEERS(PeerProgram::Python);
    serve("stall\n");
    const RefusingPort nobody;
    addAccount("second@home.test", nobody, "bob", "secret", 10);
    openLists();
    makeForm();
    form->Form_Load();
    ASSERT_TRUE(waitForEnds(1)) << "the second account's connection fails";
    ASSERT_TRUE(form->InSession(1));
    form->CheckForNewMailImmedeately();
    EXPECT_FALSE(form->PullTimer(1)->enabled()) << "in a session: untouched";
    EXPECT_EQ(form->PullTimer(1)->interval(), POP3CollectorForm::kTickMs);
    EXPECT_TRUE(form->PullTimer(2)->enabled());
    EXPECT_EQ(form->PullTimer(2)->interval(), 2 * POP3CollectorForm::kCheckNowStepMs);
    // One short of the countdown, so the single fire below starts the session.
    EXPECT_EQ(form->Tick(2), form->Countdown(2) - 1);
    const int before = started;
    form->PullTimer(2)->fire();
    EXPECT_EQ(started, before + 1);
    ASSERT_TRUE(waitForEnds(2));
    // The session end restores the normal interval set by check-now.
    EXPECT_EQ(form->PullTimer(2)->interval(), POP3CollectorForm::kTickMs) << "the session end puts it back";
}

// The stranger's mail triggers a registration request through addNewMessage. The hook ends the
// session from inside the store step.
TEST_F(CollectorFaultsTest, ASessionEndedWhileItsStoreLetEventsRunSendsNothingMore) {
    GLP_REQUIRE_PEERS(PeerProgram::Python);
    const std::string stranger = "From: stranger@there.test\\r\\nSubject: s\\r\\nMessage-ID: <u1@test>\\r\\n\\r\\n";
    serve(kLogin + "sendline +OK 1 100\nexpect TOP 1 0\nsend +OK\\r\\n" + stranger + ".\\r\\n\n"
                   "expect RETR 1\nsend +OK\\r\\n" + stranger + "body\\r\\n.\\r\\n\nstall\n");
    setOption("AutoSendRegRequests", "1");
    openLists();
    POP3CollectorForm::Hooks hooks = recordingHooks();
    // The queue's message box runs events: the session's time-out falls due in it.
    hooks.addNewMessage = [this](MessageType, std::string_view, std::string_view, std::string_view) {
        // Returns fire's result as the hook's success, while the session is ended mid-store.
        return form->InactivityTimer(1)->fire();
    };
    form = std::make_unique<POP3CollectorForm>(lists(), hooks);
    form->Form_Load();
    ASSERT_TRUE(waitForEnds(1));
    ASSERT_TRUE(peer->waitForClosed(1));
    EXPECT_FALSE(HasLine(peer->received(1), "DELE 1"));
    EXPECT_FALSE(HasLine(peer->received(1), "QUIT"));
    // What was stored before the time-out stays held.
    EXPECT_EQ(storedIn("WaitingAuth").size(), 1u);
    EXPECT_EQ(form->POP3ClientSocket(1)->state(), platform::SocketControl::kClosed);
    EXPECT_EQ(platform::BusyCounter(), 0);
}

// A server that drips its reply, each byte in time for the inactivity time-out, is
// given up at the reply's deadline, logged, and the next session tries again.
TEST_F(CollectorFaultsTest, AServerThatDripsItsReplyIsGivenUpAtTheDeadline) {
    GLP_REQUIRE_PEERS(PeerProgram::Python);
    logs::SetLogLevel(1);
    // Sends each byte of the RETR body separately, 400 filler bytes plus header, so the inactivity
    // timer keeps being reset.
    peer = std::make_unique<ScriptedPeer>(
        QString::fromStdString(kLogin + "sendline +OK 1 100\nexpect TOP 1 0\nsend +OK\\r\\n" + kHeader +
                               ".\\r\\n\nexpect RETR 1\nsendline +OK\nsplit 1 " + kHeader + std::string(400, 'x') +
                               "\\r\\n.\\r\\n\n"),
        ScriptedPeerOptions{5000, 100});
    ASSERT_TRUE(peer->start()) << peer->error().toStdString();
    addAccount(kMe, peer->port());
    openLists();
    approveFriend();
    makeForm();
    // With a floor of 1500 ms, the log line below reads "within 1 seconds".
    form->setReplyFloorMs(1500);
    QElapsedTimer took;
    took.start();
    form->Form_Load();
    ASSERT_TRUE(waitForEnds(1));
    // The whole run must end well before all the dripped bytes could arrive.
    EXPECT_LT(took.elapsed(), 10000);
    ASSERT_TRUE(peer->waitForClosed(1));
    EXPECT_FALSE(HasLine(peer->received(1), "QUIT"));
    EXPECT_TRUE(storedIn("InBox").empty());
    EXPECT_NE(programLog().find("POP3 Error! User me@home.test:the reply to RETR did not come within 1 seconds ("),
              std::string::npos) << programLog();
    // The stored failure wraps the same deadline text that was logged.
    EXPECT_NE(form->LastFailure(1).find("the server stopped answering (the reply to RETR did not come within"),
              std::string::npos) << form->LastFailure(1);
    EXPECT_TRUE(form->PullTimer(1)->enabled());
    EXPECT_EQ(platform::BusyCounter(), 0);
}
