/*
 * Tests what CSenders does as it loads senders.ini. Each section goes to the list of its
 * AccessLevel, and damaged sections are logged and skipped. Statusless senders are rewritten as
 * Unknown, and expired Unknown senders are dropped. A parked registration request makes the user
 * choose between retrying and blocking. The shared fixture supplies the files, held mail, the
 * message store, the log and open(); the helpers here read senders.ini back, park a request file
 * and script the prompt's answer. Mail moves wait for AttachMessageStore, so some tests check the
 * store before and after it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/SendersFixture.h"
#include "core/formats/CIniFile.h"
#include "core/util/Dates.h"
#include "core/formats/IniStore.h"

namespace {

namespace fs = std::filesystem;
using testing_support::kAccount;
using testing_support::ReadFile;
using testing_support::WriteFile;

class SendersLoadTest : public testing_support::SendersTest {
protected:
    // Reads the key from senders.ini on disk through a new CIniFile on each call, so a check sees
    // what was written rather than what CSenders keeps in memory.
    std::string value(const std::string& section, const std::string& key) const {
        return CIniFile(sendersIni().string()).Value(section, key);
    }

    // A parked request in the account's OutBox; its path as the queue records it.
    fs::path park(const std::string& account = kAccount, const std::string& name = "46000D5.emr") {
        const fs::path p = folder(account, "OutBox") / name;
        // BadRelayAttempts is set so that a retry can be seen clearing it; Recipient is what the
        // retried request must keep.
        WriteFile(p, "[Message]\r\nSubject=x\r\nMessageType=0\r\nRecipient=ann@x.com\r\nBadRelayAttempts=5\r\n");
        return p;
    }
    // Answers every question with answer and records the questions.
    void answer(Prompt::Answer a) {
        // The lambda keeps this and a copy of the answer, so the fixture must outlive every
        // prompt; each request is stored whole so that its text, buttons and kind can be checked.
        Prompt::SetPrompt([this, a](const Prompt::Request& r) {
            questions.push_back(r);
            return a;
        });
    }
    // Only ever appended to by the hook; a test that opens several times clears it itself.
    std::vector<Prompt::Request> questions;
};

TEST_F(SendersLoadTest, ListsEverySenderWithItsStoredFields) {
    // Keys match without case and with blanks around the equals sign, a comment line and an empty
    // line are skipped, and Bob's address is listed in lower case; ann and Bob store the same day
    // number, written with a point and with a comma.
    writeSenders("; written by hand\r\n[ann@x.com]\r\nName=Ann\r\nAccessLevel=3\r\nModificationDate=46000.5\r\n"
                 "AuthReason=Approved by user\r\n\r\n[Bob@X.com]\r\naccesslevel = 0\r\nMODIFICATIONDATE=46000,5\r\n"
                 "[cy@x.com]\r\nAccessLevel=1\r\n[dee@x.com]\r\nAccessLevel=2\r\nModificationDate=46360D25\r\n");
    CSenders& senders = open();
    // The last tab field of an entry's Text is its date in minutes, as MiscFuncs::DateToMinutes
    // gives it for the stored day number.
    const std::string minutes = std::to_string(MiscFuncs::DateToMinutes(46000.5));
    const SenderEntry* ann = senders.List(SenderStatus::Approved).Find("ann@x.com");
    ASSERT_NE(ann, nullptr);
    // Text is "address (name)", reason, date text, address and minutes, joined by tabs; Bob has no
    // name, so his Text has no parenthesis.
    EXPECT_EQ(ann->Text, "ann@x.com (Ann)\tApproved by user\t12/09/25 12:00\tann@x.com\t" + minutes);
    const SenderEntry* bob = senders.List(SenderStatus::Blocked).Find("bob@x.com");
    ASSERT_NE(bob, nullptr) << "a decimal comma reads as well as a point";
    EXPECT_EQ(bob->Text, "bob@x.com\t\t12/09/25 12:00\tbob@x.com\t" + minutes);
    const SenderEntry* cy = senders.List(SenderStatus::Unknown).Find("cy@x.com");
    ASSERT_NE(cy, nullptr);
    // With no ModificationDate, the entry gets the fixed date shown, which is the day number 37622
    // that Minutes is checked against.
    EXPECT_EQ(cy->DateText(), "01/01/03 00:00") << "no ModificationDate";
    EXPECT_EQ(cy->Minutes, MiscFuncs::DateToMinutes(37622));
    ASSERT_NE(senders.List(SenderStatus::WaitingAuth).Find("dee@x.com"), nullptr);
    EXPECT_EQ(senders.List(SenderStatus::WaitingAuth).Find("dee@x.com")->DateText(), "12/04/26 06:00");
    EXPECT_TRUE(logHas("4 senders have been loaded successfuly"));
}

TEST_F(SendersLoadTest, DamagedSendersAreSkippedOneByOne) {
    writeSenders("[ann@x.com]\r\nAccessLevel=3\r\n"
                 "[bad@x.com]\r\nAccessLevel=3\r\nModificationDate=yesterday\r\n"
                 "[not an address]\r\nAccessLevel=3\r\n"
                 "[ann@x.com]\r\nAccessLevel=0\r\n"  // a second section: the first one's keys count
                 "[cy@x.com]\r\nAccessLevel=3\r\nModificationDate=46000.5\r\n");
    CSenders& senders = open();
    // Only the two good sections are listed; the repeated ann section with AccessLevel=0 puts
    // nothing in Blocked.
    EXPECT_EQ(keysOf(senders.List(SenderStatus::Approved)), (std::vector<std::string>{"ann@x.com", "cy@x.com"}));
    EXPECT_TRUE(senders.List(SenderStatus::Blocked).Empty());
    EXPECT_EQ(senders.StatusOf("ann@x.com"), SenderStatus::Approved) << "the lists agree with the file";
    EXPECT_TRUE(logHas("Error in CSenders::LoadAllSenders Type mismatch: ModificationDate \"yesterday\" of bad@x.com"));
    EXPECT_TRUE(logHas("Somehow invalid email address appeared: not an address"));
    EXPECT_TRUE(logHas("2 senders have been loaded successfuly"));
}

TEST_F(SendersLoadTest, ASenderWithoutStatusBecomesUnknown) {
    // AccessLevel=5 is none of the levels 0 to 3, so the loader finds no status for this sender.
    writeSenders("[ann@x.com]\r\nAccessLevel=5\r\nName=Ann\r\nModificationDate=40000\r\n");
    CSenders& senders = open();
    EXPECT_TRUE(logHas("Sender ann@x.comsome how does not have any status"));
    const SenderEntry* e = senders.List(SenderStatus::Unknown).Find("ann@x.com");
    ASSERT_NE(e, nullptr);
    // The date is the fixture's present time rather than the stored 40000, because the loader
    // gives the sender a fresh date when it rewrites him.
    EXPECT_EQ(e->DateText(), "12/08/26 07:52") << "listed once, as changed now";
    // The rewrite stores AccessLevel 1, the Unknown level, and leaves the other keys, such as
    // Name, as they were.
    EXPECT_EQ(value("ann@x.com", "AccessLevel"), "1");
    EXPECT_EQ(value("ann@x.com", "Name"), "Ann");
    // The rewrite during the load does not add him a second time.
    EXPECT_EQ(senders.List(SenderStatus::Unknown).Count(), 1u);
}

TEST_F(SendersLoadTest, ExpiredUnknownSendersGoAndTheirMailIsRecycledOnceTheStoreIsThere) {
    setOption("AutoDeleteUnregistered", "1");
    setOption("AutoDeleteUnregisteredInterval", "10");
    // Now is 46364.33.
    writeSenders("[old@x.com]\r\nAccessLevel=1\r\nModificationDate=46354.3\r\n"
                 "[new@x.com]\r\nAccessLevel=1\r\nModificationDate=46355.5\r\n"
                 "[blocked@x.com]\r\nAccessLevel=0\r\nModificationDate=40000\r\n"
                 "[waiting@x.com]\r\nAccessLevel=2\r\nModificationDate=40000\r\n"
                 "[approved@x.com]\r\nAccessLevel=3\r\n");
    hold("old@x.com 1@x.eml");
    CSenders& senders = open();
    EXPECT_FALSE(senders.List(SenderStatus::Unknown).Contains("old@x.com"));
    EXPECT_TRUE(senders.List(SenderStatus::Unknown).Contains("new@x.com"));
    for (const char* a : {"blocked@x.com", "waiting@x.com", "approved@x.com"})
        EXPECT_NE(senders.StatusOf(a), SenderStatus::NotListed) << a;
    EXPECT_EQ(senders.List(SenderStatus::Blocked).Count() + senders.List(SenderStatus::WaitingAuth).Count() +
                  senders.List(SenderStatus::Approved).Count(),
              3u);
    EXPECT_TRUE(stored("WaitingAuth", "old@x.com 1@x.eml")) << "no store yet";
    senders.AttachMessageStore(store);
    EXPECT_TRUE(stored("Recycled", "old@x.com 1@x.eml"));
    EXPECT_EQ(value("old@x.com", "AccessLevel"), "1") << "senders.ini keeps it";
}

TEST_F(SendersLoadTest, AnUnusableIntervalMeansFourDays) {
    setOption("AutoDeleteUnregistered", "1");
    writeSenders("[five@x.com]\r\nAccessLevel=1\r\nModificationDate=46359.3\r\n"
                 "[three@x.com]\r\nAccessLevel=1\r\nModificationDate=46361.3\r\n");
    for (const char* interval : {"", "abc", "0", "-3", "99999999"}) {
        setOption("AutoDeleteUnregisteredInterval", interval);
        CSenders& senders = open();
        EXPECT_EQ(keysOf(senders.List(SenderStatus::Unknown)), std::vector<std::string>{"three@x.com"})
            << "interval \"" << interval << "\"";
    }
    // With auto-delete off, no interval applies and both senders stay Unknown.
    setOption("AutoDeleteUnregistered", "0");
    EXPECT_EQ(open().List(SenderStatus::Unknown).Count(), 2u) << "auto-delete off";
}

TEST_F(SendersLoadTest, RetryPutsTheParkedRequestBackInTheQueue) {
    // The account's address holds ".emr": only the file's extension changes.
    const std::string account = "me@mail.emr.org";
    const fs::path parked = park(account);
    // The plain .eml name is taken first, so the retried request has to pick another name, and the
    // mail already there must survive.
    WriteFile(folder(account, "OutBox") / "46000D5.eml", "a mail queued meanwhile");
    writeSenders("[ann@x.com]\r\nAccessLevel=1\r\nUnsentRegRequest=" + parked.string() + "\r\n");
    answer(Prompt::Answer::Retry);
    CSenders& senders = open();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].text,
              "Glimmerpost was not able to send registration request to ann@x.com\r\n"
              "Server refused this email address.\r\n Press \"Retry\" to retry sending registration request.\r\n"
              "Press \"Cancel\" to approve/reject sender manually.");
    EXPECT_EQ(questions[0].buttons, Prompt::Buttons::RetryCancel);
    EXPECT_EQ(questions[0].kind, Prompt::Kind::Question);
    // The retry renames the parked .emr to .eml in the same OutBox; since 46000D5.eml is taken, a
    // " ~2" suffix is added. The dots in the account's address are left alone.
    const fs::path back = folder(account, "OutBox") / "46000D5 ~2.eml";
    EXPECT_FALSE(fs::exists(parked));
    ASSERT_TRUE(fs::exists(back));
    EXPECT_EQ(ReadFile(folder(account, "OutBox") / "46000D5.eml"), "a mail queued meanwhile");
    // The retried request has its bad-relay count cleared and keeps its recipient, and the
    // sender's UnsentRegRequest is cleared while he stays Unknown.
    EXPECT_EQ(CIniFile(back.string()).Value("Message", "BadRelayAttempts"), "");
    EXPECT_EQ(CIniFile(back.string()).Value("Message", "Recipient"), "ann@x.com");
    EXPECT_EQ(value("ann@x.com", "UnsentRegRequest"), "");
    EXPECT_TRUE(senders.List(SenderStatus::Unknown).Contains("ann@x.com"));
}

TEST_F(SendersLoadTest, CancelBlocksTheSenderAndDeletesTheRequest) {
    const fs::path parked = park();
    hold("ann@x.com 1@x.eml");
    // Written as the folder, a backslash and the name.
    const std::string recorded = parked.parent_path().string() + "\\" + parked.filename().string();
    writeSenders("[ann@x.com]\r\nAccessLevel=1\r\nUnsentRegRequest=" + recorded +
                 "\r\n[bob@x.com]\r\nAccessLevel=3\r\n");
    // Cancel blocks the sender (AccessLevel 0), deletes the parked file and clears
    // UnsentRegRequest, all during the load; his held mail is recycled only once the store is
    // attached.
    answer(Prompt::Answer::Cancel);
    // The stamp is taken before the load, so that the rewrite caused by the answer shows as a
    // changed file.
    const auto before = stampOf(sendersIni());
    CSenders& senders = open();
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_FALSE(fs::exists(parked));
    EXPECT_TRUE(senders.List(SenderStatus::Blocked).Contains("ann@x.com"));
    EXPECT_FALSE(senders.List(SenderStatus::Unknown).Contains("ann@x.com")) << "listed as blocked only";
    EXPECT_EQ(value("ann@x.com", "AccessLevel"), "0");
    EXPECT_EQ(value("ann@x.com", "UnsentRegRequest"), "");
    EXPECT_NE(stampOf(sendersIni()), before);
    senders.AttachMessageStore(store);
    EXPECT_TRUE(stored("Recycled", "ann@x.com 1@x.eml"));
}

TEST_F(SendersLoadTest, APathThatIsNoParkedRequestIsNeitherAskedAboutNorTouched) {
    // None of the four paths counts as a parked request. They are a file outside OutBox, a path
    // through .. to a missing file, a symlink in OutBox pointing outside it, and a real request
    // named with .txt added. Each is logged without a question, the files stay as they were, and
    // every UnsentRegRequest is cleared.
    const fs::path precious = dir() / "precious.emr";
    WriteFile(precious, "keep me");
    const fs::path outside = park(kAccount, "46000D6.emr");
    const fs::path link = folder(kAccount, "OutBox") / "46000D7.emr";
    // The link has the right folder and extension but leads to precious.emr, which a deletion
    // through it would destroy.
    fs::create_symlink(precious, link);
    writeSenders("[a@x.com]\r\nAccessLevel=1\r\nUnsentRegRequest=" + precious.string() +
                 "\r\n[b@x.com]\r\nAccessLevel=1\r\nUnsentRegRequest=" + folder(kAccount, "OutBox").string() +
                 "/../OutBox/missing.emr\r\n[c@x.com]\r\nAccessLevel=1\r\nUnsentRegRequest=" + link.string() +
                 "\r\n[d@x.com]\r\nAccessLevel=1\r\nUnsentRegRequest=" + outside.string() + ".txt\r\n");
    answer(Prompt::Answer::Cancel);
    CSenders& senders = open();
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(ReadFile(precious), "keep me");
    EXPECT_TRUE(fs::exists(outside));
    // No answer was given, so all four senders stay Unknown.
    EXPECT_EQ(senders.List(SenderStatus::Unknown).Count(), 4u);
    for (const char* a : {"a@x.com", "b@x.com", "c@x.com", "d@x.com"}) EXPECT_EQ(value(a, "UnsentRegRequest"), "") << a;
    EXPECT_TRUE(logHas("no parked registration request at "));
}

// With no senders.ini, the load gives empty lists, asks nothing and does not create the file.
TEST_F(SendersLoadTest, AMissingFileLoadsNothingAndAsksNothing) {
    answer(Prompt::Answer::OK);
    EXPECT_TRUE(open().List(SenderStatus::Unknown).Empty());
    EXPECT_FALSE(fs::exists(sendersIni()));
    EXPECT_TRUE(questions.empty());
}

// A file that cannot be read at start-up is not taken for an empty list: the user is
// told, every change is refused as a failure, and the file is never written over.
TEST_F(SendersLoadTest, AnUnreadableFileIsToldAndNeverWrittenOver) {
    struct Case {
        const char* name;
        const char* why;  // in the notice
    };
    // There are two ways the file cannot be read: it is larger than IniStore::kMaxFileSize, or a
    // folder stands in its place. The notice names the path and the reason.
    for (const Case& c : {Case{"too large", "larger than 64 MiB"}, Case{"a folder", "sender list"}}) {
        SCOPED_TRACE(c.name);
        // The previous case's CSenders and file are dropped, and its questions cleared, so each
        // case starts from nothing.
        senders_.reset();
        fs::remove_all(sendersIni());
        questions.clear();
        if (std::string(c.name) == "a folder") {
            fs::create_directories(sendersIni());
        } else {
            writeSenders("[ann@x.com]\r\nAccessLevel=3\r\n");
            // The file grows one byte past the limit; the added bytes are zeros, and the size
            // alone must make the load refuse it.
            fs::resize_file(sendersIni(), IniStore::kMaxFileSize + 1);
        }
        answer(Prompt::Answer::OK);
        CSenders& senders = openAttached();
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_NE(questions[0].text.find("could not read the sender list " + sendersIni().string()), std::string::npos)
            << questions[0].text;
        EXPECT_NE(questions[0].text.find(c.why), std::string::npos) << questions[0].text;
        EXPECT_EQ(questions[0].kind, Prompt::Kind::Critical);
        for (const SenderList& list : senders.Lists()) EXPECT_TRUE(list.Empty());
        EXPECT_TRUE(logHas("Error in CSenders::LoadAllSenders"));

        // changes is the fixture's counter of change notices; with every edit refused, it must
        // stay at 0.
        changes = 0;
        EXPECT_EQ(senders.ChangeStatus("", "bob@x.com", SenderStatus::Approved, "Manualy registered by user"),
                  ChangeResult::Failed);
        std::size_t approved = 0;
        {
            // Inside a bulk update the edits are refused as well: SetStatusMany reports none
            // applied and Commit reports failure.
            CSenders::BulkUpdate bulk(senders);
            approved = senders.SetStatusMany({{"", "cy@x.com", SenderStatus::Approved, "x", 0},
                                              {"", "di@x.com", SenderStatus::Blocked, "y", 0}});
            EXPECT_FALSE(bulk.Commit()) << "refused edits are no success";
        }
        EXPECT_EQ(approved, 0u);
        EXPECT_EQ(changes, 0);
        for (const SenderList& list : senders.Lists()) EXPECT_TRUE(list.Empty());
        // The unreadable file is left exactly as found: still a folder, or still one byte over the
        // limit.
        if (std::string(c.name) == "a folder") EXPECT_TRUE(fs::is_directory(sendersIni()));
        else EXPECT_EQ(fs::file_size(sendersIni()), IniStore::kMaxFileSize + 1);
    }
}

}  // namespace
