/*
 * Tests for CMessages, the in-memory index of stored messages keyed by account, folder and file
 * name, and for MessageIndexEntry, one tab-separated line of that index. AddMessage builds an
 * entry from a message file, or from bytes handed in. MoveMessage and RemoveMessage change the
 * file first and the entry after, and LoadMessages scans one account's folders. Each successful
 * change raises Change once, which the fixture counts. Failures go to the program log and leave
 * the index as it was. A per-sender table follows adds, moves and removes, and keys are matched
 * regardless of letter case.
 */
#include "core/model/CMessages.h"

#include <sys/time.h>

#include "core/MessageStoreFixture.h"
#include "core/util/Dates.h"

namespace {

namespace fs = std::filesystem;
using testing_support::WriteFile;

class CMessagesTest : public testing_support::MessageStoreTest {
protected:
    void SetUp() override {
        MessageStoreTest::SetUp();
        // The account is registered before any message is put or added, since keys and folders are
        // built from it.
        addAccounts({"me@home.org"});
        messages_.Change.Subscribe([this] { ++changes_; });
    }
    // Built empty, so each test holds exactly the entries it adds.
    CMessages messages_{CMessages::Start::Empty};
    int changes_ = 0;
};

const std::string kAccount = "me@home.org";
// Keys use backslashes, "account\MailDir\Folder\" plus the file name, on every platform.
const std::string kInBoxKey = "me@home.org\\MailDir\\InBox\\";
const std::string kWaitingKey = "me@home.org\\MailDir\\WaitingAuth\\";

TEST_F(CMessagesTest, AddMessageMakesOneCleanEntry) {
    // The subject holds a tab, which must not survive into the tab-separated entry.
    putMessage(kAccount, "InBox", "ann@x.com 1@x.eml", "Ann <ann@x.com>", "tab\there");
    ASSERT_TRUE(messages_.AddMessage(kAccount, "ann@x.com 1@x.eml", "MailDir\\InBox"));
    EXPECT_EQ(changes_, 1);
    // Every part of the key is matched regardless of case, and the stored key keeps the spelling
    // used at add time.
    const MessageIndexEntry* e = messages_.Find("ME@HOME.ORG\\maildir\\inbox\\ANN@X.COM 1@X.EML");
    ASSERT_NE(e, nullptr);
    const auto date = dates::DateOf({2002, 12, 10, 13, 45, 12});
    // The five fields are From, Subject, the date shown to minutes, the key, and the minute count.
    // The subject's tab is dropped, so "tab\there" becomes "tabhere".
    EXPECT_EQ(e->Text(), "Ann <ann@x.com>\ttabhere\t12/10/02 13:45\t" + kInBoxKey + "ann@x.com 1@x.eml\t" +
                           std::to_string(MiscFuncs::DateToMinutes(date)));
    EXPECT_EQ(e->Key(), kInBoxKey + "ann@x.com 1@x.eml");
    EXPECT_EQ(e->Sender(), "ann@x.com");
    EXPECT_EQ(e->Minutes(), MiscFuncs::DateToMinutes(date));
}

TEST(MessageIndexEntryTest, FieldsNeverHoldSeparatorsOrLineBreaks) {
    // CR and LF become blanks and tabs are removed: "a\rb\tc" gives "a bc", and "d\ne\r\n" gives
    // "d e  ". The minute count may be negative.
    const std::string text = MessageIndexEntry::MakeText("a\rb\tc", "d\ne\r\n", "01/02/03 04:05", "k\\MailDir\\InBox\\f.eml", -7);
    EXPECT_EQ(text, "a bc\td e  \t01/02/03 04:05\tk\\MailDir\\InBox\\f.eml\t-7");
    // A 5000-character From is cut to kMaxDisplayField characters, so the first tab sits exactly
    // at that index.
    const std::string cut = MessageIndexEntry::MakeText(std::string(5000, 'f'), "s", "d", "k", 1);
    EXPECT_EQ(cut.find('\t'), MessageIndexEntry::kMaxDisplayField);
}

TEST_F(CMessagesTest, DateSourceFollowsUseMessageDate) {
    // One index for every change: the options file it keeps bound must show each one.
    CMessages m(CMessages::Start::Empty);
    int n = 0;
    // Each call writes a new file with both a Date and a Received header and a modification time
    // of 1e9 seconds. It then sets the option, adds the file and returns the stored minutes. "1"
    // picks Date, "2" picks Received, and blank picks the file time.
    const auto minutesWith = [&](const char* how) {
        const std::string name = "a@x.com r" + std::to_string(++n) + ".eml";
        const fs::path file = folder(kAccount, "InBox") / name;
        WriteFile(file, "Date: 10 Dec 2002 13:45:00\r\nReceived: by mx; 11 Dec 2002 08:00:00\r\n\r\nb\r\n");
        const timeval times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};  // 2001-09-09 01:46:40 UTC
        EXPECT_EQ(::utimes(file.c_str(), times), 0);
        setOption("UseMessageDate", how);
        EXPECT_TRUE(m.AddMessage(kAccount, name, "MailDir\\InBox"));
        return m.Find(kInBoxKey + name)->Minutes();
    };
    EXPECT_EQ(minutesWith("1"), MiscFuncs::DateToMinutes(dates::DateOf({2002, 12, 10, 13, 45, 0})));
    EXPECT_EQ(minutesWith("2"), MiscFuncs::DateToMinutes(dates::DateOf({2002, 12, 11, 8, 0, 0})));
    const std::int32_t byFile = minutesWith("");
    const auto fileDay = MiscFuncs::MinutesToDate(byFile);
    // The file time is turned into local time, so the check allows up to a day of difference.
    EXPECT_NEAR(fileDay, dates::DateOf({2001, 9, 9, 1, 46, 40}), 1.0) << "local time, within a day of UTC";
    // Switching back gives the Date minutes again, so the option is read at each add and not
    // cached.
    EXPECT_EQ(minutesWith("1"), MiscFuncs::DateToMinutes(dates::DateOf({2002, 12, 10, 13, 45, 0})));
}

// The collector hands over the bytes it has just stored; the entry must be the one the
// file would give, also where the head is not within the first read or has a bare CR.
TEST_F(CMessagesTest, TheBytesJustStoredGiveTheEntryTheFileGives) {
    // The four texts are: a plain message; a head with a 20000-byte line before From; a bare CR
    // inside the Subject; and a head with no blank line or body at all.
    const std::string texts[] = {
        "From: Ann <ann@x.com>\r\nSubject: s\r\nDate: 10 Dec 2002 13:45:00\r\n"
        "Received: by mx; 11 Dec 2002 08:00:00\r\n\r\nbody\r\n",
        "X-Long: " + std::string(20000, 'x') + "\r\nFrom: b@x.com\r\nSubject: long\r\n\r\nbody\r\n",
        "From: c@x.com\r\nSubject: bare\rcr\r\nDate: 11 Dec 2002 08:00:00\r\n\r\nbody\r\n",
        "From: d@x.com\r\nSubject: only a head\r\n",
    };
    CMessages read(CMessages::Start::Empty), given(CMessages::Start::Empty);
    int n = 0;
    // Each text is checked under every date source.
    for (const char* how : {"1", "2", ""}) {
        setOption("UseMessageDate", how);
        for (const std::string& text : texts) {
            const std::string name = "a@x.com " + std::to_string(++n) + ".eml";
            WriteFile(folder(kAccount, "InBox") / name, text);
            ASSERT_TRUE(read.AddMessage(kAccount, name, "MailDir\\InBox"));
            // The fourth argument hands over the text itself. The entry built from it must equal
            // the one built by reading the file.
            ASSERT_TRUE(given.AddMessage(kAccount, name, "MailDir\\InBox", text));
            EXPECT_EQ(given.Find(kInBoxKey + name)->Text(), read.Find(kInBoxKey + name)->Text()) << how << " " << n;
        }
    }
}

TEST_F(CMessagesTest, AddMessageErrorsAreLoggedAndAddNothing) {
    putMessage(kAccount, "InBox", "a@x.com 1.eml", "a@x.com", "s");
    ASSERT_TRUE(messages_.AddMessage(kAccount, "a@x.com 1.eml", "MailDir\\InBox"));
    // The file name differs only in case, so the key collides with the first entry.
    EXPECT_FALSE(messages_.AddMessage(kAccount, "A@X.COM 1.eml", "MailDir\\InBox")) << "the same key";
    EXPECT_FALSE(messages_.AddMessage(kAccount, "missing.eml", "MailDir\\InBox"));
    // OutBox is not an indexed folder, and ".." in the file name or the account is refused.
    EXPECT_FALSE(messages_.AddMessage(kAccount, "a@x.com 1.eml", "MailDir\\OutBox"));
    EXPECT_FALSE(messages_.AddMessage(kAccount, "..\\..\\x.eml", "MailDir\\InBox"));
    EXPECT_FALSE(messages_.AddMessage("..", "a@x.com 1.eml", "MailDir\\InBox"));
    // Only the first add counts: one entry and one Change event.
    EXPECT_EQ(messages_.Count(), 1u);
    EXPECT_EQ(changes_, 1);
    const std::string log = programLog();
    // The log joins the procedure name and the message with no separator.
    EXPECT_NE(log.find("Error in Messages::addMessageThis key is already associated"), std::string::npos);
    EXPECT_NE(log.find("Error in Messages::addMessageFile not found"), std::string::npos);
}

TEST_F(CMessagesTest, MoveMessageMovesFileThenEntry) {
    putMessage(kAccount, "WaitingAuth", "a@x.com 1.eml", "a@x.com", "first");
    putMessage(kAccount, "WaitingAuth", "b@x.com 2.eml", "b@x.com", "second");
    messages_.AddMessage(kAccount, "a@x.com 1.eml", "MailDir\\WaitingAuth");
    messages_.AddMessage(kAccount, "b@x.com 2.eml", "MailDir\\WaitingAuth");
    changes_ = 0;
    // Key and folder are both matched regardless of case. The moved entry takes the
    // "MailDir\InBox\" key spelling.
    ASSERT_TRUE(messages_.MoveMessage(kWaitingKey + "A@X.COM 1.eml", "maildir\\inbox"));
    EXPECT_EQ(changes_, 1);
    EXPECT_FALSE(fs::exists(folder(kAccount, "WaitingAuth") / "a@x.com 1.eml"));
    EXPECT_TRUE(fs::exists(folder(kAccount, "InBox") / "a@x.com 1.eml"));
    // The moved entry goes to the end of the order, after entries it used to precede.
    EXPECT_EQ(keysOf(messages_), (std::vector<std::string>{kWaitingKey + "b@x.com 2.eml", kInBoxKey + "a@x.com 1.eml"}));
    const MessageIndexEntry* e = messages_.Find(kInBoxKey + "a@x.com 1.eml");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Subject(), "first");
    EXPECT_EQ(e->Key(), kInBoxKey + "a@x.com 1.eml");
    // The folder it is already in: nothing to do.
    EXPECT_TRUE(messages_.MoveMessage(kInBoxKey + "a@x.com 1.eml", "MailDir\\InBox"));
    // No event is raised for the no-op move.
    EXPECT_EQ(changes_, 1);
}

TEST_F(CMessagesTest, MoveOntoAnExistingNameIsRefusedAndLosesNothing) {
    putMessage(kAccount, "WaitingAuth", "a@x.com 1.eml", "a@x.com", "waiting");
    putMessage(kAccount, "InBox", "a@x.com 1.eml", "a@x.com", "inbox");
    messages_.AddMessage(kAccount, "a@x.com 1.eml", "MailDir\\WaitingAuth");
    // Only the file is in the way: the index does not know the InBox copy.
    EXPECT_FALSE(messages_.MoveMessage(kWaitingKey + "a@x.com 1.eml", "MailDir\\InBox"));
    // Neither file was overwritten, and the waiting entry remains.
    EXPECT_NE(testing_support::ReadFile(folder(kAccount, "InBox") / "a@x.com 1.eml").find("inbox"), std::string::npos);
    EXPECT_NE(testing_support::ReadFile(folder(kAccount, "WaitingAuth") / "a@x.com 1.eml").find("waiting"),
              std::string::npos);
    EXPECT_NE(messages_.Find(kWaitingKey + "a@x.com 1.eml"), nullptr);
    EXPECT_EQ(messages_.Count(), 1u);
    // Both indexed: refused before the file system is asked.
    messages_.AddMessage(kAccount, "a@x.com 1.eml", "MailDir\\InBox");
    // The InBox key is now taken in the index, so the move fails without touching the file system
    // and both entries remain.
    EXPECT_FALSE(messages_.MoveMessage(kWaitingKey + "a@x.com 1.eml", "MailDir\\InBox"));
    EXPECT_EQ(messages_.Count(), 2u);
    EXPECT_NE(programLog().find("Error in Messages::MoveMessage"), std::string::npos);
}

TEST_F(CMessagesTest, MoveOfUnknownKeyOrToABadFolderChangesNothing) {
    putMessage(kAccount, "WaitingAuth", "a@x.com 1.eml", "a@x.com", "s");
    messages_.AddMessage(kAccount, "a@x.com 1.eml", "MailDir\\WaitingAuth");
    changes_ = 0;
    // The three refusals are an unknown key, a folder outside the indexed ones, and a path that
    // climbs out. None raises Change or moves the file.
    EXPECT_FALSE(messages_.MoveMessage(kWaitingKey + "nobody.eml", "MailDir\\InBox"));
    EXPECT_FALSE(messages_.MoveMessage(kWaitingKey + "a@x.com 1.eml", "MailDir\\OutBox"));
    EXPECT_FALSE(messages_.MoveMessage(kWaitingKey + "a@x.com 1.eml", "..\\.."));
    EXPECT_TRUE(fs::exists(folder(kAccount, "WaitingAuth") / "a@x.com 1.eml"));
    EXPECT_EQ(changes_, 0);
    EXPECT_NE(programLog().find("Error in Messages::MoveMessageInvalid procedure call or argument"), std::string::npos);
}

TEST_F(CMessagesTest, RemoveMessageDeletesFileAndEntry) {
    putMessage(kAccount, "InBox", "a@x.com 1.eml", "a@x.com", "s");
    putMessage(kAccount, "InBox", "a@x.com 2.eml", "a@x.com", "s");
    messages_.AddMessage(kAccount, "a@x.com 1.eml", "MailDir\\InBox");
    messages_.AddMessage(kAccount, "a@x.com 2.eml", "MailDir\\InBox");
    changes_ = 0;
    // The key is matched regardless of case, as in Find.
    ASSERT_TRUE(messages_.RemoveMessage(kInBoxKey + "A@x.com 1.eml"));
    EXPECT_FALSE(fs::exists(folder(kAccount, "InBox") / "a@x.com 1.eml"));
    EXPECT_EQ(messages_.Find(kInBoxKey + "a@x.com 1.eml"), nullptr);
    EXPECT_EQ(changes_, 1);
    // The second removal fails because the entry is gone, and the failure is logged.
    EXPECT_FALSE(messages_.RemoveMessage(kInBoxKey + "a@x.com 1.eml")) << "no longer indexed";
    EXPECT_NE(programLog().find("Error in Messages::RemoveMessage"), std::string::npos);
    // A file already gone: the entry goes too.
    fs::remove(folder(kAccount, "InBox") / "a@x.com 2.eml");
    // A file already missing from disk still counts as removed, and Change is raised.
    EXPECT_TRUE(messages_.RemoveMessage(kInBoxKey + "a@x.com 2.eml"));
    EXPECT_EQ(messages_.Count(), 0u);
    EXPECT_EQ(changes_, 2);
}

TEST_F(CMessagesTest, FileThatCannotBeDeletedKeepsItsEntry) {
    putMessage(kAccount, "InBox", "a@x.com 1.eml", "a@x.com", "s");
    messages_.AddMessage(kAccount, "a@x.com 1.eml", "MailDir\\InBox");
    // With the folder read-only the delete fails, and the entry is kept so the index still matches
    // the disk.
    ASSERT_TRUE(makeReadOnly(folder(kAccount, "InBox")));
    EXPECT_FALSE(messages_.RemoveMessage(kInBoxKey + "a@x.com 1.eml"));
    EXPECT_NE(messages_.Find(kInBoxKey + "a@x.com 1.eml"), nullptr);
    EXPECT_NE(programLog().find("Failed to delete file " + (folder(kAccount, "InBox") / "a@x.com 1.eml").string()),
              std::string::npos);
}

TEST_F(CMessagesTest, SenderKeysFollowAddMoveAndRemove) {
    addAccounts({"other@home.org"});
    // The From headers are "x", so the counts below come from the file names, where the sender
    // stands before the blank.
    putMessage(kAccount, "WaitingAuth", "ann@x.com 1.eml", "x", "s");
    putMessage(kAccount, "InBox", "ann@x.com 2.eml", "x", "s");
    putMessage("other@home.org", "WaitingAuth", "ann@x.com 3.eml", "x", "s");
    putMessage(kAccount, "InBox", "bob@x.com 4.eml", "x", "s");
    // This file name has no blank, so the sender is taken from the From header.
    putMessage(kAccount, "InBox", "noblank.eml", "Carl <Carl@X.com>", "s");
    EXPECT_EQ(messages_.SenderMessageCount("ann@x.com"), 0u);  // the table exists before the messages
    messages_.AddMessage(kAccount, "ann@x.com 1.eml", "MailDir\\WaitingAuth");
    messages_.AddMessage(kAccount, "ann@x.com 2.eml", "MailDir\\InBox");
    messages_.AddMessage("other@home.org", "ann@x.com 3.eml", "MailDir\\WaitingAuth");
    messages_.AddMessage(kAccount, "bob@x.com 4.eml", "MailDir\\InBox");
    messages_.AddMessage(kAccount, "noblank.eml", "MailDir\\InBox");
    // The sender lookup ignores case; ann has messages under two accounts and two folders.
    EXPECT_EQ(messages_.SenderMessageCount("ANN@x.com"), 3u);
    // A blank account means every account.
    EXPECT_EQ(messages_.SenderKeys("ann@x.com", "", "MailDir\\WaitingAuth").size(), 2u);
    EXPECT_EQ(messages_.SenderKeys("ann@x.com", kAccount, "MailDir\\WaitingAuth"),
              (std::vector<std::string>{kWaitingKey + "ann@x.com 1.eml"}));
    EXPECT_EQ(messages_.SenderMessageCount("carl@x.com"), 1u) << "a name without a blank falls back to From";
    // Addresses must match whole; a prefix does not count.
    EXPECT_EQ(messages_.SenderMessageCount("ann@x.co"), 0u);
    messages_.MoveMessage(kWaitingKey + "ann@x.com 1.eml", "MailDir\\Recycled");
    messages_.RemoveMessage(kInBoxKey + "ann@x.com 2.eml");
    // After the move, the entry is listed under Recycled; the removed InBox message is gone from
    // the table.
    EXPECT_EQ(messages_.SenderKeys("ann@x.com", kAccount),
              (std::vector<std::string>{"me@home.org\\MailDir\\Recycled\\ann@x.com 1.eml"}));
    messages_.RemoveMessage("me@home.org\\MailDir\\Recycled\\ann@x.com 1.eml");
    messages_.RemoveMessage("other@home.org\\MailDir\\WaitingAuth\\ann@x.com 3.eml");
    EXPECT_TRUE(messages_.SenderKeys("ann@x.com").empty());
    EXPECT_EQ(messages_.SenderMessageCount("bob@x.com"), 1u);
}

TEST_F(CMessagesTest, LoadMessagesIndexesTheThreeFoldersOnce) {
    // Messages are put in InBox, WaitingAuth, Recycled and OutBox, plus a .rrm file in InBox.
    putMessage(kAccount, "InBox", "b@x.com 2.eml", "b", "s");
    putMessage(kAccount, "InBox", "a@x.com 1.eml", "a", "s");
    putMessage(kAccount, "WaitingAuth", "c@x.com 3.EML", "c", "s");
    putMessage(kAccount, "Recycled", "d@x.com 4.eml", "d", "s");
    putMessage(kAccount, "OutBox", "e@x.com 5.eml", "e", "s");
    WriteFile(folder(kAccount, "InBox") / "reply.rrm", "x");
    ASSERT_TRUE(messages_.LoadMessages(kAccount));
    // OutBox and the .rrm file are skipped, while the upper-case .EML is kept. WaitingAuth comes
    // first, then InBox sorted by name, then Recycled.
    EXPECT_EQ(keysOf(messages_),
              (std::vector<std::string>{kWaitingKey + "c@x.com 3.EML", kInBoxKey + "a@x.com 1.eml",
                                        kInBoxKey + "b@x.com 2.eml", "me@home.org\\MailDir\\Recycled\\d@x.com 4.eml"}));
    EXPECT_EQ(changes_, 1);
    // Loading again adds no duplicates and raises no event.
    EXPECT_TRUE(messages_.LoadMessages(kAccount));
    EXPECT_EQ(messages_.Count(), 4u);
    EXPECT_EQ(changes_, 1) << "nothing new, no event";
    messages_.ResetCollection();
    EXPECT_EQ(messages_.Count(), 0u);
    // ResetCollection empties the sender table as well as the entries.
    EXPECT_EQ(messages_.SenderMessageCount("a@x.com"), 0u);
}

}  // namespace
