// The registration pop-up: requests found by the poll timer, the three answers and
// the switch that stops the asking.
#include "RegRequestFixture.h"
#include <QCoreApplication>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const std::string kBob = "bob@far.test";
const std::string kBobFrom = "\"Bob Stone\" <Bob@Far.test>";

// Before the first poll the form is hidden, the poll timer is armed at 30000 ms and the show timer
// is off. The poll then shows the request with the form's fixed captions.
TEST_F(RegRequestTest, TheWindowShowsTheRequestWithTheTextsAndCaptionsOfTheForm) {
    reply(kHome, "46364D3301.rrm", kBobFrom, "Bob Stone", "We met in Oslo");
    EXPECT_TRUE(form->PollTimer().armed());
    EXPECT_EQ(form->PollTimer().interval(), 30000);
    EXPECT_FALSE(form->ShowTimer().enabled());
    EXPECT_FALSE(form->isVisible());

    ASSERT_TRUE(poll());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle().toStdString(), "Registration request");
    EXPECT_EQ(label("lNewRegRequest"), "New registration request arrived!");
    EXPECT_EQ(label("lSenderName"), "Sender name:");
    EXPECT_EQ(label("Label4"), "Sender e-mail:");
    EXPECT_EQ(label("lSenderReason"), "Reason:");
    EXPECT_EQ(control<QGroupBox>("Frame1")->title().toStdString(), "Sender information");
    EXPECT_EQ(control<QCheckBox>("cbAlwaysApprove")->text().toStdString(),
              "Automatically approve senders who have passed registration process");
    EXPECT_EQ(control<QPushButton>("bApprove")->text().toStdString(), "Approve");
    EXPECT_EQ(control<QPushButton>("bReject")->text().toStdString(), "Reject");
    EXPECT_EQ(label("lSendersName"), "Bob Stone");
    EXPECT_EQ(label("lSendersEmail"), kBobFrom);
    EXPECT_EQ(label("lReason"), "We met in Oslo");
    // Verified "1" keeps the warning label hidden.
    EXPECT_TRUE(control<QLabel>("lNotVerified")->isHidden()) << "the reply's token verified";
    // While a request is shown, polling stops and the countdown timer runs.
    EXPECT_FALSE(form->PollTimer().enabled());
    EXPECT_TRUE(form->ShowTimer().armed());
    EXPECT_EQ(form->request().account, kHome);
    EXPECT_TRUE(logHas("i Registration of sender: bob@far.test\r\n"));
    // Shown in place, never taking the focus from the user's work.
    EXPECT_TRUE(form->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

// Approve lists the sender with the name and reason from the reply, moves his held mail from
// WaitingAuth to InBox, deletes the reply and queues a confirmation from the reply's account
// alone.
TEST_F(RegRequestTest, ApproveAdmitsTheHeldMailQueuesTheConfirmationAndDeletesTheFile) {
    const std::string held = hold(kHome, kBob);
    const fs::path file = reply(kHome, "46364D3301.rrm", kBobFrom, "Bob Stone", "We met in Oslo");
    ASSERT_TRUE(poll());
    click("bApprove");

    EXPECT_EQ(senders->StatusOf(kBob), SenderStatus::Approved);
    EXPECT_EQ(senders->NameOf(kBob), "Bob Stone");
    EXPECT_EQ(senders->ReasonOf(kBob), "We met in Oslo");
    EXPECT_TRUE(stored(kHome, "InBox", held));
    EXPECT_FALSE(stored(kHome, "WaitingAuth", held));
    EXPECT_FALSE(fs::exists(file));
    const std::vector<OutBox::Contents> mails = queued(kHome);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].type, MessageType::Confirmation);
    // The recipient is the From as written, not the bare address.
    EXPECT_EQ(mails[0].recipient, kBobFrom);
    EXPECT_EQ(mails[0].subject, "Thank you for registering");
    EXPECT_TRUE(queued(kOther).empty());
    EXPECT_TRUE(logHas("i Registration: Sending confirmation to bob@far.test\r\n"));
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->PollTimer().armed());
    EXPECT_FALSE(form->ShowTimer().enabled());
    // With the box unticked the option keeps its value, and no question is asked.
    EXPECT_EQ(option("ShowRegDialogs"), "1");
    EXPECT_TRUE(prompts.empty());
}

// Reject blocks the sender with "Blocked because " put before his reason, moves his held mail to
// Recycled, deletes the reply and confirms nothing.
TEST_F(RegRequestTest, RejectBlocksTheSenderRecyclesHisMailAndSendsNothing) {
    const std::string held = hold(kHome, kBob);
    const fs::path file = reply(kHome, "46364D3301.rrm", kBobFrom, "Bob Stone", "We met in Oslo");
    ASSERT_TRUE(poll());
    click("bReject");

    EXPECT_EQ(senders->StatusOf(kBob), SenderStatus::Blocked);
    EXPECT_EQ(senders->ReasonOf(kBob), "Blocked because We met in Oslo");
    EXPECT_TRUE(stored(kHome, "Recycled", held));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(confirmations, 0);
    EXPECT_TRUE(queued(kHome).empty());
    EXPECT_TRUE(logHas("i Trying to kill file :" + file.string() + "\r\n"));
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->PollTimer().armed());
}

// An interval of one minute gives a countdown of 2. Each show tick takes one off, and the tick
// after 0 is the time-out.
TEST_F(RegRequestTest, WithoutAnAnswerTheWindowHidesAfterTheIntervalAndTheSenderWaits) {
    const std::string held = hold(kHome, kBob);
    const fs::path file = reply(kHome, "46364D3301.rrm", kBobFrom, "Bob Stone", "We met in Oslo");
    ASSERT_TRUE(poll());
    EXPECT_EQ(form->countdown(), 2);  // one minute: two more ticks in front, then the end

    for (int tick = 1; tick <= 2; ++tick) {
        ASSERT_TRUE(tickShow());
        EXPECT_TRUE(form->isVisible()) << tick;
        EXPECT_EQ(form->countdown(), 2 - tick);
    }
    // Until the time-out the sender is not listed at all; only the time-out records him as
    // waiting.
    EXPECT_EQ(senders->StatusOf(kBob), SenderStatus::NotListed);
    ASSERT_TRUE(tickShow());

    EXPECT_FALSE(form->isVisible());
    // The time-out lists him as waiting, keeps his mail in WaitingAuth and deletes the reply.
    EXPECT_EQ(senders->StatusOf(kBob), SenderStatus::WaitingAuth);
    EXPECT_TRUE(senders->List(SenderStatus::WaitingAuth).Find(kBob) != nullptr);
    EXPECT_TRUE(stored(kHome, "WaitingAuth", held));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(confirmations, 0);
    EXPECT_TRUE(form->PollTimer().armed());
    EXPECT_FALSE(form->ShowTimer().enabled());
    EXPECT_TRUE(logHas("i Registration: Hiding form\r\n"));
    EXPECT_TRUE(logHas("i Registration: Done \r\n"));
}

TEST_F(RegRequestTest, TheCountdownFollowsTheSetting) {
    // The stored interval against the countdown. "0" gives 0 and "3" gives 6, two ticks per
    // minute. Empty, "soon" and "99999" give 2, the one-minute count, while "20000" is capped at
    // 32767.
    struct Case {
        const char* stored;
        int countdown;
    } cases[] = {{"0", 0}, {"3", 6}, {"", 2}, {"soon", 2}, {"20000", 32767}, {"99999", 2}};
    for (const Case& c : cases) {
        setOption("RegDialogShowInterval", c.stored);
        reply(kHome, "46364D3301.rrm", kBobFrom, "Bob Stone", "r");
        ASSERT_TRUE(poll()) << c.stored;
        EXPECT_EQ(form->countdown(), c.countdown) << c.stored;
        // Reject and then reset to Unknown, so the next case's reply is shown again instead of
        // being removed as a blocked sender's.
        click("bReject");
        senders->SetStatus("", kBob, SenderStatus::Unknown, "");
    }
}

// Ticking the box and rejecting still blocks Bob but writes ShowRegDialogs as "0". After that each
// poll approves one later reply without showing it, one per tick.
TEST_F(RegRequestTest, AlwaysApproveAtARejectionApprovesTheLaterRequestsOnePerTick) {
    reply(kHome, "46364D3301.rrm", kBobFrom, "Bob Stone", "first");
    const std::vector<std::string> later = {"ann@far.test", "cid@far.test", "dee@far.test"};
    for (std::size_t i = 0; i < later.size(); ++i) {
        // The later replies are named ...3302 to ...3304 and carry no sender name.
        reply(kHome, "46364D330" + std::to_string(i + 2) + ".rrm", later[i], "", "later");
    }
    ASSERT_TRUE(poll());
    control<QCheckBox>("cbAlwaysApprove")->setChecked(true);
    click("bReject");
    EXPECT_EQ(senders->StatusOf(kBob), SenderStatus::Blocked);
    EXPECT_EQ(option("ShowRegDialogs"), "0");

    for (std::size_t i = 0; i < later.size(); ++i) {
        ASSERT_TRUE(poll());
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(senders->StatusOf(later[i]), SenderStatus::Approved) << later[i];
        EXPECT_EQ(queued(kHome).size(), i + 1);
        EXPECT_TRUE(form->PollTimer().armed());
    }
    // A fourth poll finds nothing more, so the queue stays at three with dee last.
    ASSERT_TRUE(poll());
    EXPECT_EQ(queued(kHome).size(), later.size());
    EXPECT_EQ(queued(kHome).back().recipient, "dee@far.test");
}

// An interval of "0" makes the first show tick the time-out. The ticked box still switches the
// asking off, while Bob only goes to waiting.
TEST_F(RegRequestTest, AlwaysApproveAtATimeOutStopsTheAsking) {
    reply(kHome, "46364D3301.rrm", kBobFrom, "Bob Stone", "first");
    setOption("RegDialogShowInterval", "0");
    ASSERT_TRUE(poll());
    control<QCheckBox>("cbAlwaysApprove")->setChecked(true);
    ASSERT_TRUE(tickShow());
    EXPECT_EQ(senders->StatusOf(kBob), SenderStatus::WaitingAuth);
    EXPECT_EQ(option("ShowRegDialogs"), "0");
}

// A reply whose token did not verify (or a file of the form before the mark) is never
// approved by "Automatically approve", whatever answer ticked it: only the user's
// click on Approve for that reply. Unanswered it is dropped and its sender stays as
// he was; one whose sender has no mail held is not offered at all.
TEST_F(RegRequestTest, AnUnverifiedReplyIsApprovedOnlyByTheUsersClick) {
    // An interval of "0", so a single show tick ends each window.
    setOption("RegDialogShowInterval", "0");
    reply(kHome, "46364D3301.rrm", kBobFrom, "Bob Stone", "first");
    // Eve and Mal are listed as Unknown with mail held. Nobody is not listed and holds no mail.
    for (const std::string& who : {"eve@far.test", "mal@far.test"}) senders->SetStatus("", who, SenderStatus::Unknown, "hi");
    const std::string eveHeld = hold(kHome, "eve@far.test");
    const std::string malHeld = hold(kHome, "mal@far.test", "2");
    const fs::path eve = reply(kHome, "46364D3302.rrm", "eve@far.test", "Eve", "trust me", "0");
    const fs::path mal = reply(kHome, "46364D3303.rrm", "mal@far.test", "Mal", "old form", "");
    const fs::path nobody = reply(kHome, "46364D3304.rrm", "nobody@far.test", "No One", "never wrote", "0");

    ASSERT_TRUE(poll());
    control<QCheckBox>("cbAlwaysApprove")->setChecked(true);
    click("bReject");
    EXPECT_EQ(option("ShowRegDialogs"), "0");

    // Eve's reply is shown despite the asking being off, and it carries the warning text.
    ASSERT_TRUE(poll());
    EXPECT_TRUE(form->isVisible()) << "asked about, not approved";
    EXPECT_EQ(form->request().address, "eve@far.test");
    EXPECT_FALSE(control<QLabel>("lNotVerified")->isHidden());
    EXPECT_EQ(label("lNotVerified"), RegRequestForm::kNotVerifiedText);
    ASSERT_TRUE(tickShow());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(senders->StatusOf("eve@far.test"), SenderStatus::Unknown) << "no answer changes no standing";
    EXPECT_FALSE(fs::exists(eve));
    EXPECT_TRUE(stored(kHome, "WaitingAuth", eveHeld));

    ASSERT_TRUE(poll());
    // Mal's reply has no verified mark at all and is treated like an unverified one.
    EXPECT_EQ(form->request().address, "mal@far.test");
    EXPECT_FALSE(control<QLabel>("lNotVerified")->isHidden());
    EXPECT_EQ(senders->StatusOf("mal@far.test"), SenderStatus::Unknown);
    // The user's click approves Mal, moves his held mail to InBox and queues his confirmation.
    click("bApprove");
    EXPECT_EQ(senders->StatusOf("mal@far.test"), SenderStatus::Approved);
    EXPECT_TRUE(stored(kHome, "InBox", malHeld));
    ASSERT_EQ(queued(kHome).size(), 1u);
    EXPECT_EQ(queued(kHome)[0].recipient, "mal@far.test");

    // Nobody's reply is never shown: its file is deleted and he stays unlisted.
    EXPECT_FALSE(poll() && form->isVisible());
    EXPECT_FALSE(fs::exists(nobody));
    EXPECT_EQ(senders->StatusOf("nobody@far.test"), SenderStatus::NotListed);
    EXPECT_EQ(senders->StatusOf("eve@far.test"), SenderStatus::Unknown);
    // Only Mal was confirmed.
    EXPECT_EQ(confirmations, 1);
}

// Only the user unblocks, and an approved sender is thanked once: a reply whose sender
// was blocked or approved since it arrived is removed unanswered, even with the
// asking switched off.
TEST_F(RegRequestTest, AReplyOfASenderBlockedOrApprovedSinceIsRemovedUnanswered) {
    // The asking is off, yet both replies are still removed.
    setOption("ShowRegDialogs", "0");
    senders->SetStatus("", kBob, SenderStatus::Blocked, "Blocked because pest");
    senders->SetStatus("", "ann@far.test", SenderStatus::Approved, "friend");
    const fs::path blocked = reply(kHome, "46364D3301.rrm", kBobFrom, "Bob Stone", "let me in");
    const fs::path approved = reply(kOther, "46364D3302.rrm", "ann@far.test", "Ann", "again");
    // Three polls show nothing.
    for (int tick = 0; tick < 3; ++tick) {
        ASSERT_TRUE(poll());
        EXPECT_FALSE(form->isVisible());
    }
    // The block and its reason stay as they were.
    EXPECT_EQ(senders->StatusOf(kBob), SenderStatus::Blocked);
    EXPECT_EQ(senders->ReasonOf(kBob), "Blocked because pest");
    EXPECT_EQ(senders->StatusOf("ann@far.test"), SenderStatus::Approved);
    EXPECT_FALSE(fs::exists(blocked));
    EXPECT_FALSE(fs::exists(approved));
    EXPECT_EQ(confirmations, 0);
}

// kHome's reply, named ...3309, is shown before kOther's ...3301, so account order wins over file
// name.
TEST_F(RegRequestTest, RepliesOfTwoAccountsAreShownInTurnInAccountOrder) {
    reply(kOther, "46364D3301.rrm", "ann@far.test", "Ann", "second account");
    reply(kHome, "46364D3309.rrm", kBobFrom, "Bob Stone", "first account");
    ASSERT_TRUE(poll());
    EXPECT_EQ(form->request().address, kBob);
    EXPECT_EQ(form->request().account, kHome);
    EXPECT_FALSE(poll());  // no polling while a request is on show
    click("bApprove");

    ASSERT_TRUE(poll());
    EXPECT_EQ(form->request().address, "ann@far.test");
    EXPECT_EQ(form->request().account, kOther);
    click("bApprove");
    EXPECT_EQ(queued(kHome).size(), 1u);
    ASSERT_EQ(queued(kOther).size(), 1u);
    EXPECT_EQ(queued(kOther)[0].recipient, "ann@far.test");
    // With both replies answered, the next poll shows nothing.
    ASSERT_TRUE(poll());
    EXPECT_FALSE(form->isVisible());
}

// The reply of a sender already waiting is passed over but kept, and the next reply (Ann's) is
// shown in its place.
TEST_F(RegRequestTest, AReplyOfASenderWaitingForApprovalStaysAndHidesNothing) {
    senders->SetStatus("Bob", kBob, SenderStatus::WaitingAuth, "earlier");
    const fs::path waiting = reply(kHome, "46364D3301.rrm", kBobFrom, "Bob Stone", "again");
    reply(kHome, "46364D3302.rrm", "ann@far.test", "Ann", "hello");
    ASSERT_TRUE(poll());
    EXPECT_EQ(form->request().address, "ann@far.test");
    click("bApprove");
    // After Ann is answered, polling shows nothing, and Bob's reply and his waiting status remain.
    ASSERT_TRUE(poll());
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(fs::exists(waiting));
    EXPECT_EQ(senders->StatusOf(kBob), SenderStatus::WaitingAuth);
}

// Markup and entities in a stranger's texts must appear exactly as written.
TEST_F(RegRequestTest, TextsFromStrangersAreShownAsPlainText) {
    const std::string name = "<b>Bob</b> <img src=\"http://far.test/x.png\">";
    const std::string reason = "<a href=\"http://far.test/\">click</a> &amp;";
    reply(kHome, "46364D3301.rrm", "Bob &amp; Co <bob@far.test>", name, reason);
    ASSERT_TRUE(poll());
    for (const char* value : {"lSendersName", "lSendersEmail", "lReason"}) {
        // Plain text format and no link opening for all three sender labels.
        EXPECT_EQ(control<QLabel>(value)->textFormat(), Qt::PlainText) << value;
        EXPECT_FALSE(control<QLabel>(value)->openExternalLinks()) << value;
    }
    EXPECT_EQ(label("lSendersName"), name);
    // The entity is shown as the five characters "&amp;", not decoded.
    EXPECT_EQ(label("lSendersEmail"), "Bob &amp; Co <bob@far.test>");
    EXPECT_EQ(label("lReason"), reason);
}

// The window has a fixed size: it must be tall enough for every line it shows, the
// warning of an unverified request and long wrapped texts included, or the sender's
// lines are squeezed and cut off.
TEST_F(RegRequestTest, EveryLineOfTheRequestFitsInTheWindow) {
    // Thirty repeats of a 14-character phrase give 420 characters, long enough to wrap.
    std::string longText;
    for (int i = 0; i < 30; ++i) longText += "several words ";
    struct Case {
        const char* what;
        std::string name, reason, verified;
    } cases[] = {
        {"verified", "Bob Stone", "We met in Oslo", "1"},
        {"unverified", "Bob Stone", "We met in Oslo", "0"},
        {"a long reason", "Bob Stone", longText, "1"},
        {"unverified with long texts", longText, longText, "0"},
    };
    setOption("RegDialogShowInterval", "0");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A sender of his own each time, with mail held: an unverified reply is shown only then.
        const std::string from = "bob" + std::to_string(++n) + "@far.test";
        senders->SetStatus("", from, SenderStatus::Unknown, "hi");
        hold(kHome, from, std::to_string(n));
        // Reply files are named ...3311 to ...3314, one per case.
        reply(kHome, "46364D33" + std::to_string(10 + n) + ".rrm", from, c.name, c.reason, c.verified);
        ASSERT_TRUE(poll());
        ASSERT_TRUE(form->isVisible());
        // Lets the layout settle before the label heights are measured.
        QCoreApplication::processEvents();
        for (const char* name : {"lSendersName", "lSendersEmail", "lReason", "lNotVerified"}) {
            const QLabel* l = control<QLabel>(name);
            if (l->isHidden()) continue;
            // A shown label must be at least as tall as its text needs at its current width.
            EXPECT_GE(l->height(), l->heightForWidth(l->width())) << name << " is cut off";
        }
        const QGroupBox* frame = control<QGroupBox>("Frame1");
        // The group box must be no shorter than its own minimum size hint.
        EXPECT_GE(frame->height(), frame->minimumSizeHint().height());
        // The show tick is the time-out, because the interval is "0", and frees the window for the
        // next case.
        ASSERT_TRUE(tickShow());
        ASSERT_FALSE(form->isVisible());
    }
}

// The reason is kMaxShownLength - 1 "x"s followed by the two-byte "é". Cutting at kMaxShownLength
// would split the "é", so the label stops before it. The sender list keeps the full text: its
// first reason.size() + 2 bytes include the "é".
TEST_F(RegRequestTest, ALongReasonIsCutForTheWindowOnly) {
    const std::string reason(RegRequestForm::kMaxShownLength - 1, 'x');
    reply(kHome, "46364D3301.rrm", kBobFrom, "Bob", reason + "\xC3\xA9" + std::string(1000, 'y'));
    ASSERT_TRUE(poll());
    EXPECT_EQ(label("lReason"), reason);  // never half a character
    click("bApprove");
    EXPECT_EQ(senders->ReasonOf(kBob).substr(0, reason.size() + 2), reason + "\xC3\xA9");
}

}  // namespace
