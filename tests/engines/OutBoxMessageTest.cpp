// The OutBox files: what AddNewMessage writes, their names, and parking.
#include "engines/OutBoxMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/formats/CIniFile.h"
#include "core/util/Dates.h"
#include "core/util/Log.h"
#include "core/util/Prompt.h"
#include "core/util/Scramble.h"
#include "engines/SMTPSpooler.h"
#include "platform/EventWait.h"
#include "core/TempFolder.h"

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// Each test runs in its own temporary folder, and the fixture replaces the user prompt so that a
// failing call records its message text instead of waiting on a dialog.
class OutBoxTest : public testing_support::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        // The event pump is installed before any test constructs an SMTPSpooler, because the tests
        // then inspect that spooler's poll timer.
        platform::InstallEventPump();
        // Every prompt text is collected in prompts and gets the request's default answer, so a
        // test can count and read the warnings a call raised.
        Prompt::SetPrompt([this](const Prompt::Request& r) {
            prompts.push_back(r.text);
            return Prompt::DefaultAnswer(r);
        });
    }
    void TearDown() override {
        // Clearing the hook keeps the lambda, which captures this fixture, from being called after
        // the fixture is gone.
        Prompt::SetPrompt(nullptr);
        TempFolderTest::TearDown();
    }
    // Returns the sorted file names in folder. The error_code overload reports failure in ec
    // instead of throwing, so a missing or unreadable folder gives an empty list.
    static std::vector<std::string> namesIn(const fs::path& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> prompts;
};

// The account is passed with spaces around it, and the expected folder shows it is trimmed before
// accounts/<account>/MailDir/OutBox is built. The file is named after the current date stamp plus
// .eml. Its lines end in CRLF, and its keys come in the order Subject, MessageType, Recipient.
// RegistrationRequest is stored as 0, and the subject is stored scrambled.
TEST_F(OutBoxTest, AddNewMessageWritesTheThreeKeysInOrderAndArmsTheTimer) {
    SMTPSpooler spooler;
    ASSERT_TRUE(spooler.AddNewMessage(MessageType::RegistrationRequest, " me@home.test ",
                                      "\"Bob\" <bob@far.test>", "Lunch [today]?"));
    const fs::path folder = dir() / "accounts" / "me@home.test" / "MailDir" / "OutBox";
    const fs::path file = folder / (dates::DateStampNow() + ".eml");
    ASSERT_EQ(namesIn(folder), std::vector<std::string>{file.filename().string()});
    EXPECT_EQ(ReadFile(file), "[Message]\r\nSubject=" + MiscFuncs::ScrambleText("Lunch [today]?") +
                                  "\r\nMessageType=0\r\nRecipient=\"Bob\" <bob@far.test>\r\n");

    const CIniFile ini(file.string());
    const OutBox::Contents mail = OutBox::Read(ini);
    EXPECT_EQ(mail.subject, "Lunch [today]?");
    EXPECT_EQ(mail.type, MessageType::RegistrationRequest);
    EXPECT_EQ(mail.badRelayAttempts, 0);
    // BadRelayAttempts is not written for a new mail, and Read reports 0 for the missing key.
    EXPECT_FALSE(ini.FindValue("Message", "BadRelayAttempts"));
    // A mail that was queued arms the poll timer at kQueuedMs. The failure test below checks that
    // the timer keeps kFirstRunMs when nothing was queued.
    EXPECT_EQ(spooler.PollTimer().interval(), SMTPSpooler::kQueuedMs);
    EXPECT_TRUE(spooler.PollTimer().armed());
    EXPECT_TRUE(prompts.empty());
}

// All twenty mails share one date stamp. The first keeps the plain stamp, and later ones get a
// numbered suffix starting at _0002. Reading the names in sorted order gives recipients s1 to s20,
// so the zero-padded suffixes must sort in the order the mails were queued.
TEST_F(OutBoxTest, TwentyMailsInOneSecondGetTwentyNamesInQueueOrder) {
    SMTPSpooler spooler;
    for (int i = 1; i <= 20; ++i) {
        ASSERT_TRUE(spooler.AddNewMessage(MessageType::Confirmation, "me@home.test",
                                          "s" + std::to_string(i) + "@far.test", "Thank you for registering"));
    }
    const fs::path folder = OutBox::FolderOf("me@home.test");
    const std::vector<std::string> names = namesIn(folder);
    ASSERT_EQ(names.size(), 20u);
    const std::string stamp = dates::DateStampNow();
    EXPECT_EQ(names.front(), stamp + ".eml");
    EXPECT_EQ(names[1], stamp + "_0002.eml");
    for (std::size_t i = 0; i < names.size(); ++i) {
        const OutBox::Contents mail = OutBox::Read(CIniFile((folder / names[i]).string()));
        EXPECT_EQ(mail.recipient, "s" + std::to_string(i + 1) + "@far.test") << names[i];
        EXPECT_EQ(mail.type, MessageType::Confirmation);
    }
}

// CreateUnique treats a parked .emr file with the same stem as a taken name. The new queued file
// therefore goes straight to _0002, and the parked file keeps its content.
TEST_F(OutBoxTest, ANameIsNeverTakenTwiceAcrossQueuedAndParkedFiles) {
    const fs::path folder = dir() / "box";
    WriteFile(folder / "37622D5.emr", "parked");
    const fs::path created = OutBox::CreateUnique(folder, "37622D5", "[Message]\r\n");
    EXPECT_EQ(created.filename(), "37622D5_0002.eml");
    EXPECT_EQ(ReadFile(folder / "37622D5.emr"), "parked");

    // Parking when the parked name is taken picks a free variant, never replacing.
    const fs::path queued = folder / "37622D6.eml";
    WriteFile(queued, "queued");
    WriteFile(folder / "37622D6.emr", "older");
    // Park renames the queued .eml to .emr. Because the stem.emr name is already taken, Park picks
    // the _0002 variant, leaves the older parked file alone and removes the queued file.
    const fs::path parked = OutBox::Park(queued);
    EXPECT_EQ(parked.filename(), "37622D6_0002.emr");
    EXPECT_EQ(ReadFile(folder / "37622D6.emr"), "older");
    EXPECT_EQ(ReadFile(parked), "queued");
    EXPECT_FALSE(fs::exists(queued));
}

// Only the extension of the file name itself changes. An .eml in a folder name stays, a double
// .eml.eml changes only its last part, and an upper-case .EML is matched and replaced by
// lower-case .emr.
TEST_F(OutBoxTest, ParkingChangesOnlyTheFinalExtension) {
    struct Case {
        const char* queued;
        const char* parked;
    } cases[] = {
        {"/p/accounts/a.emr.eml/MailDir/OutBox/37622D5.eml", "/p/accounts/a.emr.eml/MailDir/OutBox/37622D5.emr"},
        {"/p/x.eml/37622D5.EML", "/p/x.eml/37622D5.emr"},
        {"/p/37622D5.eml.eml", "/p/37622D5.eml.emr"},
    };
    for (const Case& c : cases) EXPECT_EQ(OutBox::ParkedName(c.queued).string(), c.parked) << c.queued;

    // A real folder whose name ends in .eml checks that Park applies the same rule on disk.
    const fs::path folder = dir() / "odd.eml";
    WriteFile(folder / "1.eml", "x");
    EXPECT_EQ(OutBox::Park(folder / "1.eml"), folder / "1.emr");
    EXPECT_TRUE(fs::exists(folder / "1.emr"));
}

// Read gives Confirmation only when the stored MessageType, with its spaces trimmed, is 1. A
// missing key, 0 or another number such as 2 gives RegistrationRequest. A BadRelayAttempts value
// that is missing, blank or not a number reads as 0, while 3 reads as 3.
TEST_F(OutBoxTest, ReadTakesOnlyAStoredOneAsConfirmationAndCountsBlankAttemptsAsNone) {
    struct Case {
        const char* type;  // nullptr: key missing
        const char* attempts;
        MessageType kind;
        int count;
    } cases[] = {
        {nullptr, nullptr, MessageType::RegistrationRequest, 0},
        {" 1 ", "", MessageType::Confirmation, 0},
        {"2", "3", MessageType::RegistrationRequest, 3},
        {"0", "many", MessageType::RegistrationRequest, 0},
    };
    // n gives each case its own ini file name and labels any failing expectation with the case
    // number.
    int n = 0;
    for (const Case& c : cases) {
        CIniFile ini((dir() / (std::to_string(++n) + ".eml")).string());
        ini.Value("Message", "Recipient", "bob@far.test");
        if (c.type) ini.Value("Message", "MessageType", c.type);
        if (c.attempts) ini.Value("Message", "BadRelayAttempts", c.attempts);
        const OutBox::Contents mail = OutBox::Read(ini);
        EXPECT_EQ(mail.type, c.kind) << n;
        EXPECT_EQ(mail.badRelayAttempts, c.count) << n;
    }
}

TEST_F(OutBoxTest, LineBreaksAndNulFromAStrangerStayInsideTheirValue) {
    // sizeof from - 1 drops only the array's final terminator, so the embedded NUL and the X after
    // it reach FileText.
    static const char from[] = "eve@far.test\r\nBcc: victim@near.test\0X";
    const std::string text = OutBox::FileText(MessageType::RegistrationRequest, std::string(from, sizeof from - 1),
                                              "Hi\nMessageType=1");
    WriteFile(dir() / "m.eml", text);
    const CIniFile ini((dir() / "m.eml").string());
    // Exactly the three written keys exist, so no line break in the values started a key of its
    // own.
    EXPECT_EQ(ini.AllSectionKeysArray("Message"),
              (std::vector<std::string>{"Subject", "MessageType", "Recipient"}));
    const OutBox::Contents mail = OutBox::Read(ini);
    // Each of CR, LF and NUL became one space. CR LF therefore left two spaces, and the NUL left
    // one space before X, all within the one Recipient value.
    EXPECT_EQ(mail.recipient, "eve@far.test  Bcc: victim@near.test X");
    EXPECT_EQ(mail.type, MessageType::RegistrationRequest);
    EXPECT_EQ(mail.subject, "Hi\nMessageType=1");  // scrambled, so whole and harmless
}

// There are two ways to fail here: a read-only OutBox folder, and an account of ../escape whose
// folder would lie outside accounts. Each call returns false, writes no file and raises one prompt
// that starts with the error header. The timer keeps its first-run interval.
TEST_F(OutBoxTest, AMailThatCannotBeQueuedIsReportedAndLeavesTheTimerAlone) {
    logs::SetLogLevel(0);  // the default: the failure is logged all the same
    SMTPSpooler spooler;
    const fs::path folder = OutBox::FolderOf("me@home.test");
    // The test cannot go on where the folder cannot be made read-only, as the assertion message
    // states.
    ASSERT_TRUE(makeReadOnly(folder)) << "no read-only folders here";
    EXPECT_FALSE(spooler.AddNewMessage(MessageType::RegistrationRequest, "me@home.test", "bob@far.test", "Hi"));
    EXPECT_FALSE(spooler.AddNewMessage(MessageType::RegistrationRequest, "../escape", "bob@far.test", "Hi"));
    ASSERT_EQ(prompts.size(), 2u);
    // rfind from position 0 can match only at the start, so this checks that each prompt text
    // begins with the header.
    for (const std::string& text : prompts) EXPECT_EQ(text.rfind("Error in SMTPSpoller::AddNewMessage \r\n", 0), 0u);
    // The log line names both the account and the recipient. Only the prefix up to the colon is
    // matched, because the cause that follows it varies.
    EXPECT_TRUE(logHas("# Error in SMTPSpoller::AddNewMessage the mail of me@home.test to bob@far.test could not be "
                       "queued: "))
        << programLog();
    EXPECT_TRUE(namesIn(folder).empty());
    EXPECT_FALSE(fs::exists(dir() / "escape"));
    EXPECT_EQ(spooler.PollTimer().interval(), SMTPSpooler::kFirstRunMs);
}

}  // namespace
