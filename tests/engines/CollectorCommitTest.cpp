// The collector's commit before QUIT, against dovecot: what it cannot make durable
// stays on the server, is named in the log, and is not reported as new mail.
#include <gtest/gtest.h>

#include "CollectorPeerFixture.h"

using namespace testing_support;

class CollectorCommitTest : public CollectorDovecotFixture {};

// The folder the session stored its messages in vanishes before the commit (as a
// failing disk would fail its sync): no QUIT, everything stays at the provider, the
// log names the account, the folder and the system's reason whatever the log level,
// and the session reports no new messages.
TEST_F(CollectorCommitTest, AFailedCommitKeepsEverythingOnTheServerAndSaysWhy) {
    GLP_REQUIRE_PEERS(PeerProgram::Dovecot);
    logs::SetLogLevel(0);
    openLists();
    senders->SetStatus("", "friend@there.test", SenderStatus::Approved, "r");
    for (int i = 0; i < 3; ++i) deliver(Mail("friend@there.test", "kept " + std::to_string(i)));
    const std::filesystem::path inbox = folder(kMe, "InBox");
    int saved = 0;
    POP3CollectorForm::Hooks hooks = recordingHooks();
    hooks.checkpoint = [&](std::string_view point) {
        if (point == "after-save" && ++saved == 3) std::filesystem::rename(inbox, dir() / "elsewhere");
    };
    form = std::make_unique<POP3CollectorForm>(lists(), hooks);
    form->Form_Load();
    ASSERT_TRUE(waitForEnds(1));

    EXPECT_EQ(ended, std::vector<std::int32_t>{0}) << "no new messages for what could not be kept";
    EXPECT_EQ(leftCount(), 3u);
    EXPECT_EQ(form->LastFailure(1), "the collected messages could not be written to disk");
    const std::string log = programLog();
    EXPECT_NE(log.find("Error in POP3 Collector " + kMe + ": " + inbox.string() +
                       " could not be written to disk: " + std::strerror(ENOENT)),
              std::string::npos)
        << log;
}
