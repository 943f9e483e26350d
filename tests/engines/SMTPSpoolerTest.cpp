// The outgoing queue against a real SMTP server (aiosmtpd) on loopback. The poll
// timer is fired by the tests; a run is over when fire() returns.
#include "engines/SMTPSpooler.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "core/formats/CIniFile.h"
#include "core/util/Digest.h"
#include "core/program/ProgramFiles.h"
#include "core/program/ProgramSettings.h"
#include "core/util/Prompt.h"
#include "core/util/Scramble.h"
#include "core/TempFolder.h"
#include "engines/OutBoxMessage.h"
#include "platform/EventWait.h"
#include "platform/WindowHelpers.h"
#include "support/Peers.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// The two accounts; most tests add kHome first, and the tests expect its mail to go before
// kOther's whatever order the mails were queued in.
constexpr const char* kHome = "me@home.test";
constexpr const char* kOther = "other@home.test";

// Records the three hooks, every prompt's text, and each parked (address, path) pair, so a test
// can check what a run did without looking inside the spooler.
class SpoolerTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        platform::InstallEventPump();
        // Level 3 keeps the "i" and "#" lines the tests look for; one test lowers it to 0 on
        // purpose.
        logs::SetLogLevel(3);
        ProgramSettings settings;
        // All four message texts are filled in; the first test then expects that no prompt was
        // shown.
        for (MessageText t : {MessageText::RegRequest1, MessageText::RegRequest2, MessageText::RegRequest3,
                              MessageText::Conf1}) {
            settings.SetMessageText(t, "Please confirm.");
        }
        // Each prompt is recorded and given its default answer, so a run never blocks on a dialog.
        Prompt::SetPrompt([this](const Prompt::Request& r) {
            prompts.push_back(r.text);
            return Prompt::DefaultAnswer(r);
        });
        // Built last, once the settings and prompt hook exist; one test expects the new spooler's
        // timer armed at kFirstRunMs.
        spooler = std::make_unique<SMTPSpooler>(hooks());
    }
    void TearDown() override {
        // The spooler goes first, while the prompt hook and the temporary folder it uses still
        // exist.
        spooler.reset();
        Prompt::SetPrompt(nullptr);
        TempFolderTest::TearDown();
    }

    // The three callbacks follow the order of SMTPSpooler::Hooks: session started, session ended,
    // mail parked with its bare address and the parked file's path. onStarted lets a test act
    // inside a running session.
    SMTPSpooler::Hooks hooks() {
        return {[this] {
                    ++started;
                    if (onStarted) onStarted();
                },
                [this] { ++ended; },
                [this](const std::string& address, const std::string& path) { parked.emplace_back(address, path); }};
    }
    // A loopback account without AUTH; its outbox folder is created so the spooler and queued()
    // find it.
    static void addAccount(const std::string& name, quint16 port) {
        CIniFile accounts(ProgramFiles::AccountsIniPath().string());
        accounts.Value(name, "DisplayName", "Me");
        accounts.Value(name, "SMTPServer", "127.0.0.1");
        accounts.Value(name, "SMTPServerPort", std::to_string(port));
        accounts.Value(name, "SMTPRequiresAuth", "0");
        fs::create_directories(OutBox::FolderOf(name));
    }
    // Only names OutBox accepts as queued are listed, sorted so front() is the file expected to go
    // first. A missing folder sets ec and gives an empty list instead of throwing.
    static std::vector<std::string> queued(const std::string& account) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(OutBox::FolderOf(account), ec)) {
            if (OutBox::IsQueuedName(e.path().filename().string())) names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    static void clearOutBox(const std::string& account) {
        std::error_code ec;
        // Every entry is removed and errors are ignored, so each table case below starts from an
        // empty outbox.
        for (const auto& e : fs::directory_iterator(OutBox::FolderOf(account), ec)) fs::remove(e.path(), ec);
    }
    void queue(const std::string& account, const std::string& recipient, const std::string& subject = "Hello",
               MessageType type = MessageType::RegistrationRequest) {
        // The default type is a registration request with subject "Hello"; a refused add fails the
        // test at once.
        ASSERT_TRUE(spooler->AddNewMessage(type, account, recipient, subject));
    }
    // The poll timer is fired by hand; fire() returns once the run is over, so its results can be
    // checked right after.
    bool run() { return spooler->PollTimer().fire(); }
    int interval() { return spooler->PollTimer().interval(); }
    static QStringList recipients(const SmtpPeer& smtp) {
        QStringList out;
        // The recipients of all transactions, joined in the order the peer saw them.
        for (const SmtpTransaction& t : smtp.transactions()) out += t.rcptTos;
        return out;
    }

    std::unique_ptr<SMTPSpooler> spooler;
    std::vector<std::string> prompts;
    std::vector<std::pair<std::string, std::string>> parked;
    std::function<void()> onStarted;
    int started = 0;
    int ended = 0;
};

// kOther's mail is queued first, yet the first run sends kHome's first file: one file per run,
// chosen by account and then by name.
TEST_F(SpoolerTest, EachRunSendsTheFirstFileOfTheFirstAccountThatHasOne) {
    GLP_REQUIRE_PEERS(PeerProgram::Aiosmtpd);
    SmtpPeer smtp;
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    addAccount(kHome, smtp.port());
    addAccount(kOther, smtp.port());
    queue(kOther, "later@far.test");
    queue(kHome, "\"First\" <first@far.test>", "Lunch");
    queue(kHome, "second@far.test");
    const std::string firstFile = queued(kHome).front();

    ASSERT_TRUE(run());
    ASSERT_EQ(smtp.transactions().size(), 1);
    const SmtpTransaction sent = smtp.transactions()[0];
    EXPECT_EQ(sent.mailFrom, kHome);
    // The display name is stripped from RCPT TO; the subject gains "RE:" and the
    // registration-request marker header is added.
    EXPECT_EQ(sent.rcptTos, QStringList{"first@far.test"});
    EXPECT_TRUE(sent.data.contains("\r\nSubject: RE:Lunch\r\n"));
    EXPECT_TRUE(sent.data.contains("\r\nX-GLP-MESSAGE: REGREQUEST\r\n"));
    EXPECT_FALSE(fs::exists(OutBox::FolderOf(kHome) / firstFile));
    EXPECT_TRUE(logHas("i Registration request sent to \"First\" <first@far.test>\r\n"));
    // A second kHome file still waits, so the timer comes back soon at kMoreQueuedMs.
    EXPECT_EQ(interval(), SMTPSpooler::kMoreQueuedMs);
    EXPECT_EQ(std::make_pair(started, ended), std::make_pair(1, 1));
    EXPECT_EQ(platform::BusyCounter(), 0);

    ASSERT_TRUE(run());
    ASSERT_TRUE(run());
    // Traced: run 1 sends first, run 2 second (kHome empty now), run 3 later from kOther;
    // afterwards nothing waits and the interval is kIdleMs.
    EXPECT_EQ(recipients(smtp), (QStringList{"first@far.test", "second@far.test", "later@far.test"}));
    EXPECT_TRUE(queued(kHome).empty());
    EXPECT_TRUE(queued(kOther).empty());
    EXPECT_EQ(interval(), SMTPSpooler::kIdleMs);
    EXPECT_TRUE(prompts.empty());
}

TEST_F(SpoolerTest, TheTimerIsReArmedByWhatTheRunFound) {
    GLP_REQUIRE_PEERS(PeerProgram::Aiosmtpd);
    // The peer refuses only this recipient, so the refusal cases below need no second server.
    SmtpPeer smtp({.refuseRcpt = {"refused@far.test"}});
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    addAccount(kHome, smtp.port());
    EXPECT_EQ(interval(), SMTPSpooler::kFirstRunMs);
    EXPECT_TRUE(spooler->PollTimer().armed());

    // Each case lists the recipients queued before one run and the interval expected after it; a
    // refused mail counts like a sent one when choosing the next interval.
    struct Case {
        const char* what;
        std::vector<std::string> recipients;
        int interval;
    } cases[] = {
        {"nothing queued", {}, SMTPSpooler::kIdleMs},
        {"the last mail sent", {"ok@far.test"}, SMTPSpooler::kIdleMs},
        {"a mail sent, another waiting", {"ok@far.test", "ok2@far.test"}, SMTPSpooler::kMoreQueuedMs},
        {"refused, nothing else waiting", {"refused@far.test"}, SMTPSpooler::kIdleMs},
        {"refused, another waiting", {"refused@far.test", "ok@far.test"}, SMTPSpooler::kMoreQueuedMs},
    };
    for (const Case& c : cases) {
        // Clearing first keeps a refused file from an earlier case from being seen by this one.
        clearOutBox(kHome);
        for (const std::string& r : c.recipients) queue(kHome, r);
        if (!c.recipients.empty()) {
            // Queueing a mail re-arms the timer at kQueuedMs before any run.
            EXPECT_EQ(interval(), SMTPSpooler::kQueuedMs) << c.what;
        }
        ASSERT_TRUE(run()) << c.what;
        EXPECT_EQ(interval(), c.interval) << c.what;
        EXPECT_TRUE(spooler->PollTimer().armed()) << c.what;
        // Whatever the run found, the timer ends up armed with the idle tag.
        EXPECT_EQ(spooler->PollTimer().tag(), SMTPSpooler::kIdleTag) << c.what;
    }
}

TEST_F(SpoolerTest, AMailQueuedDuringARunWaitsForTheRunsReArm) {
    GLP_REQUIRE_PEERS(PeerProgram::Aiosmtpd);
    SmtpPeer smtp;
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    addAccount(kHome, smtp.port());
    queue(kHome, "first@far.test");
    bool runningSeen = false;
    onStarted = [&] {
        // Inside a run the spooler reports running() and the poll timer is off, so the mail queued
        // here cannot start a second run.
        runningSeen = spooler->running() && !spooler->PollTimer().enabled();
        queue(kHome, "during@far.test");
    };
    ASSERT_TRUE(run());
    EXPECT_TRUE(runningSeen);
    EXPECT_EQ(interval(), SMTPSpooler::kIdleMs);  // the run's listing held one file
    // The mail queued during the run is still in the folder and goes on the next run.
    EXPECT_EQ(queued(kHome).size(), 1u);
    onStarted = nullptr;
    ASSERT_TRUE(run());
    EXPECT_EQ(recipients(smtp), (QStringList{"first@far.test", "during@far.test"}));
}

// Traced: runs 1 to 4 raise BadRelayAttempts to 1..4 and keep the file queued; run 5 renames it to
// its parked name with the count 5 and calls the parked hook once with the bare address.
TEST_F(SpoolerTest, ARelayRefusedFiveTimesIsParkedAndHandedToTheSenderList) {
    GLP_REQUIRE_PEERS(PeerProgram::Aiosmtpd);
    SmtpPeer smtp({.refuseAllRcpt = true});
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    addAccount(kHome, smtp.port());
    queue(kHome, "Bob <bob@far.test>");
    const fs::path file = OutBox::FolderOf(kHome) / queued(kHome).front();

    for (int attempt = 1; attempt <= 4; ++attempt) {
        ASSERT_TRUE(run());
        // The count is kept in the queued file itself, so it lasts from one run to the next.
        EXPECT_EQ(CIniFile(file.string()).Value("Message", "BadRelayAttempts"), std::to_string(attempt));
        EXPECT_TRUE(parked.empty());
    }
    ASSERT_TRUE(run());
    const fs::path parkedFile = OutBox::ParkedName(file);
    EXPECT_FALSE(fs::exists(file));
    ASSERT_TRUE(fs::exists(parkedFile));
    EXPECT_EQ(CIniFile(parkedFile.string()).Value("Message", "BadRelayAttempts"), "5");
    EXPECT_EQ(parked, (std::vector<std::pair<std::string, std::string>>{{"bob@far.test", parkedFile.string()}}));
    EXPECT_TRUE(logHas("# Failed to send registration request to Bob <bob@far.test>\r\n"));

    ASSERT_TRUE(run());  // a parked file is no longer seen
    EXPECT_EQ(parked.size(), 1u);
    // Six runs but five sessions: the sixth run found no queued file and started none.
    EXPECT_EQ(started, 5);
    EXPECT_TRUE(smtp.transactions().isEmpty());
}

TEST_F(SpoolerTest, WithALimitOfOneTheFirstRefusalParks) {
    GLP_REQUIRE_PEERS(PeerProgram::Aiosmtpd);
    SmtpPeer smtp({.refuseAllRcpt = true});
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    addAccount(kHome, smtp.port());
    // With the limit set to 1, the first refused relay already reaches it.
    ProgramSettings().SetText(OptionKeys::MaxRelayingDeniedAttempts, "1");
    queue(kHome, "bob@far.test");
    ASSERT_TRUE(run());
    EXPECT_TRUE(queued(kHome).empty());
    ASSERT_EQ(parked.size(), 1u);
    EXPECT_EQ(parked[0].first, "bob@far.test");
    EXPECT_TRUE(fs::exists(parked[0].second));
}

// Traced: run 1 fails on kHome and keeps its file with interval kIdleMs, though kOther has two;
// run 2 moves on to kOther and sends one; run 3 starts again at kHome and fails; run 4 sends two.
TEST_F(SpoolerTest, AServerThatIsDownKeepsTheFileAndTheNextRunTriesTheNextAccount) {
    GLP_REQUIRE_PEERS(PeerProgram::Aiosmtpd);
    SmtpPeer smtp;
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    const RefusingPort down;
    ASSERT_NE(down.port(), 0);
    addAccount(kHome, down);
    addAccount(kOther, smtp.port());
    queue(kHome, "stuck@far.test");
    queue(kOther, "one@far.test");
    queue(kOther, "two@far.test");

    ASSERT_TRUE(run());
    EXPECT_EQ(queued(kHome).size(), 1u);
    EXPECT_EQ(interval(), SMTPSpooler::kIdleMs);
    EXPECT_TRUE(logHas("# Failed to send registration request to stuck@far.test\r\n"));
    EXPECT_TRUE(smtp.transactions().isEmpty());

    ASSERT_TRUE(run());  // the account after the failed one
    EXPECT_EQ(recipients(smtp), QStringList{"one@far.test"});
    // After a success with more waiting, the next run comes soon.
    EXPECT_EQ(interval(), SMTPSpooler::kMoreQueuedMs);

    ASSERT_TRUE(run());  // after a success the first account comes first again
    EXPECT_EQ(recipients(smtp), QStringList{"one@far.test"});
    EXPECT_EQ(queued(kOther).size(), 1u);
    ASSERT_TRUE(run());
    EXPECT_EQ(recipients(smtp), (QStringList{"one@far.test", "two@far.test"}));
    EXPECT_EQ(queued(kHome).size(), 1u);
    // Four runs, four sessions each started and ended, and no busy count left.
    EXPECT_EQ(std::make_pair(started, ended), std::make_pair(4, 4));
    EXPECT_EQ(platform::BusyCounter(), 0);
}

// At the default LogLevel a mail that could not be sent is in the log all the same,
// with its account, its recipient and the server's answer.
TEST_F(SpoolerTest, AMailThatCannotBeSentIsLoggedAtTheDefaultLevel) {
    GLP_REQUIRE_PEERS(PeerProgram::Aiosmtpd);
    SmtpPeer smtp({.auth = true, .mechanisms = {"PLAIN", "LOGIN"}, .requireAuth = true});
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    const RefusingPort down;
    addAccount(kHome, down);
    addAccount(kOther, smtp.port());
    CIniFile accounts(ProgramFiles::AccountsIniPath().string());
    accounts.Value(kOther, "SMTPRequiresAuth", "1");
    accounts.Value(kOther, "SMTPAuthType", "0");
    accounts.Value(kOther, "SMTPAuthUserName", "alice");
    accounts.Value(kOther, "SMTPAuthPassword", MiscFuncs::ScrambleText("wrong-pass"));
    queue(kHome, "stuck@far.test");
    queue(kOther, "bob@far.test");
    // Set after queueing, so only the two runs are judged at level 0.
    logs::SetLogLevel(0);
    ASSERT_TRUE(run());
    ASSERT_TRUE(run());
    const std::string log = programLog();
    EXPECT_NE(log.find("# Sending the mail of " + std::string(kHome) +
                       " to stuck@far.test failed: Unable to connect to SMTP server"),
              std::string::npos)
        << log;
    // The auth failure text is searched from here on, so it must belong to this mail's line and
    // not to the other account's.
    const std::size_t refused = log.find("# Sending the mail of " + std::string(kOther) + " to bob@far.test failed: ");
    ASSERT_NE(refused, std::string::npos) << log;
    EXPECT_NE(log.find("Authenticating user on SMTP server failed", refused), std::string::npos) << "why: " << log;
    // Neither the plain password nor its base64 form may appear anywhere in the log.
    EXPECT_EQ(log.find("wrong-pass"), std::string::npos);
    EXPECT_EQ(log.find(digest::Base64Encode("wrong-pass")), std::string::npos);
}

TEST_F(SpoolerTest, AFailedLoginLeavesNoPasswordInTheLog) {
    GLP_REQUIRE_PEERS(PeerProgram::Aiosmtpd);
    SmtpPeer smtp({.auth = true, .mechanisms = {"PLAIN", "LOGIN"}, .requireAuth = true});
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    addAccount(kHome, smtp.port());
    CIniFile accounts(ProgramFiles::AccountsIniPath().string());
    accounts.Value(kHome, "SMTPRequiresAuth", "1");
    accounts.Value(kHome, "SMTPAuthType", "0");
    accounts.Value(kHome, "SMTPAuthUserName", "alice");
    accounts.Value(kHome, "SMTPAuthPassword", MiscFuncs::ScrambleText("wrong-pass"));
    queue(kHome, "bob@far.test");
    ASSERT_TRUE(run());
    // A failed login keeps the file queued.
    EXPECT_EQ(queued(kHome).size(), 1u);
    const std::string log = programLog();
    EXPECT_NE(log.find("# Failed to send registration request to bob@far.test\r\n"), std::string::npos);
    for (const std::string& secret : {std::string("wrong-pass"), digest::Base64Encode("wrong-pass"),
                                     digest::Base64Encode(std::string("\0alice\0wrong-pass", 17))}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

TEST_F(SpoolerTest, OnlyAStoredOneMakesAConfirmationAndEveryKindIsLoggedAsARequest) {
    GLP_REQUIRE_PEERS(PeerProgram::Aiosmtpd);
    SmtpPeer smtp;
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    addAccount(kHome, smtp.port());
    struct Case {
        // Each case writes the queued file by hand, so the stored MessageType key can be absent,
        // padded or unknown.
        const char* type;  // nullptr: no MessageType key
        const char* subject;
        QByteArray marker;
        QByteArray subjectLine;
    } cases[] = {
        {"1", "Thank you for registering", "CONFIRMATION", "Subject: Thank you for registering"},
        {nullptr, "Hello", "REGREQUEST", "Subject: RE:Hello"},
        {" 0 ", "Hello", "REGREQUEST", "Subject: RE:Hello"},
        {"2", "Hello", "REGREQUEST", "Subject: RE:Hello"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string number = std::to_string(++n);
        const std::string recipient = "Carol" + number + " <carol" + number + "@far.test>";
        // The same file name is reused: each run sends and deletes it, so the next case writes a
        // fresh file under that name.
        CIniFile file((OutBox::FolderOf(kHome) / "37622D5.eml").string());
        // The subject is stored scrambled, as the spooler reads it.
        file.Value("Message", "Subject", MiscFuncs::ScrambleText(c.subject));
        if (c.type) file.Value("Message", "MessageType", c.type);
        file.Value("Message", "Recipient", recipient);
        ASSERT_TRUE(run()) << n;
        // One more transaction per case, so n doubles as the expected count.
        ASSERT_EQ(smtp.transactions().size(), n);
        const QByteArray data = smtp.transactions().back().data;
        EXPECT_TRUE(data.contains("\r\nX-GLP-MESSAGE: " + c.marker + "\r\n")) << n;
        EXPECT_TRUE(data.contains("\r\n" + c.subjectLine + "\r\n")) << n;
        EXPECT_TRUE(logHas("i Registration request sent to " + recipient + "\r\n")) << n;
    }
}

TEST_F(SpoolerTest, LineBreaksFromAStrangerNeverMakeAHeaderOfTheMailSent) {
    GLP_REQUIRE_PEERS(PeerProgram::Aiosmtpd);
    SmtpPeer smtp;
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    addAccount(kHome, smtp.port());
    // The subject holds CR LF, a NUL and a lone LF before a forged marker; sizeof counts the
    // array's trailing NUL, so minus 1 keeps every byte up to the final T.
    static const char subject[] = "Hi\r\nBcc: victim@near.test\0\nX-GLP-MESSAGE: TEST";
    queue(kHome, "Eve <eve@far.test>\r\nBcc: victim@near.test", std::string(subject, sizeof subject - 1));
    ASSERT_TRUE(run());
    ASSERT_EQ(smtp.transactions().size(), 1);
    const SmtpTransaction sent = smtp.transactions()[0];
    // The Bcc text after the CR LF in the recipient must not become a second RCPT.
    EXPECT_EQ(sent.rcptTos, QStringList{"eve@far.test"});
    // The headers are everything before the first blank line.
    const QByteArray head = sent.data.left(sent.data.indexOf("\r\n\r\n"));
    int markers = 0;
    // Splitting on LF alone also catches a header started by a bare LF.
    for (const QByteArray& line : head.split('\n')) {
        EXPECT_FALSE(line.startsWith("Bcc")) << line.toStdString();
        if (line.startsWith("X-GLP-MESSAGE:")) ++markers;
    }
    // Only the spooler's own marker line may be present, not the one forged in the subject.
    EXPECT_EQ(markers, 1);
    EXPECT_TRUE(head.contains("\r\nX-GLP-MESSAGE: REGREQUEST\r\n"));
}

TEST_F(SpoolerTest, ASentFileThatCannotBeDeletedIsNotSentAgain) {
    GLP_REQUIRE_PEERS(PeerProgram::Aiosmtpd);
    SmtpPeer smtp;
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    addAccount(kHome, smtp.port());
    queue(kHome, "once@far.test");
    const fs::path folder = OutBox::FolderOf(kHome);
    const fs::path file = folder / queued(kHome).front();
    // A read-only folder lets the send succeed while the delete afterwards fails.
    ASSERT_TRUE(makeReadOnly(folder)) << "no read-only folders here";

    ASSERT_TRUE(run());
    ASSERT_EQ(smtp.transactions().size(), 1);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(logHas("# Failed to delete file " + file.string() + "\r\n"));
    ASSERT_TRUE(run());
    ASSERT_TRUE(run());
    // Three runs but still one transaction: a file already sent is not sent again though it stays
    // in the folder.
    EXPECT_EQ(smtp.transactions().size(), 1);
    EXPECT_EQ(interval(), SMTPSpooler::kIdleMs);

    // Once the folder can be written again the left-over goes, still unsent.
    ASSERT_TRUE(SetFolderReadOnly(folder, false));
    // Once the folder is writable, the left-over is deleted without a second send.
    ASSERT_TRUE(run());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(smtp.transactions().size(), 1);
}

TEST_F(SpoolerTest, ASpoolerUnloadedWhileItSendsEndsTheSessionAndTouchesNothing) {
    GLP_REQUIRE_PEERS(PeerProgram::Aiosmtpd);
    SmtpPeer smtp;
    ASSERT_TRUE(smtp.start()) << smtp.error().toStdString();
    addAccount(kHome, smtp.port());
    queue(kHome, "bob@far.test");
    // The reset is scheduled through the event loop, so the spooler is destroyed while its session
    // is still in progress, not inside the hook call.
    onStarted = [this] { QTimer::singleShot(0, [this] { spooler.reset(); }); };
    // Taken before firing, since the spooler member is null once fire() returns.
    platform::TimerControl& timer = spooler->PollTimer();
    ASSERT_TRUE(timer.fire());
    EXPECT_EQ(spooler, nullptr);
    // The session still ends exactly once and gives back its busy count.
    EXPECT_EQ(std::make_pair(started, ended), std::make_pair(1, 1));
    EXPECT_EQ(platform::BusyCounter(), 0);
    EXPECT_EQ(queued(kHome).size(), 1u);  // not sent, so still queued
}

}  // namespace
