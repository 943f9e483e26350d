// Reading registration replies and bounces, and the reply files left for the pop-up.
#include "protocol/RegistrationReplies.h"

#include <gtest/gtest.h>

#include <set>

#include "ProgramListsFixture.h"
#include "core/util/Dates.h"

using namespace testing_support;
using namespace protocol::RegistrationReplies;

TEST(RegistrationReplyBodyTest, KeysAndValuesAsThePageWritesThem) {
    // The body covers the parse rules: blank and keyless lines are skipped, keys compare
    // case-sensitively, a later key replaces an earlier one, double quotes are dropped from
    // values, a bare LF ends a line, a dot-stuffed line is ignored and a key with nothing after
    // its colon gives an empty value.
    const RegistrationReply r = ParseReplyBody(
        "AuthRequestName: \"Bob Smith\"\r\n"
        "\r\n"
        "   \r\n"
        "a line without a key\r\n"
        "authrequestreason: lower-case keys are other keys\r\n"
        "AuthRequestReason: first\r\n"
        "AuthRequestReason: we met at the \"fair\"\r\n"
        "AuthRequestCode: 12345\n"
        "..AuthRequestFrom is dot-stuffed: ignored\r\n"
        "AuthRequestFrom: Bob <bob@there.test>\r\n"
        "AuthRequestTime:\r\n"
        "Other: x\r\n");
    EXPECT_EQ(r.name, "Bob Smith");
    EXPECT_EQ(r.reason, "we met at the fair");
    EXPECT_EQ(r.code, "12345");
    EXPECT_EQ(r.from, "Bob <bob@there.test>");
    EXPECT_EQ(r.time, "");
}

TEST(RegistrationReplyBodyTest, TheValueStartsTwoCharactersAfterTheColon) {
    // The value is taken from two characters past the colon whatever they are, so
    // "AuthRequestCode:12" loses its first digit and gives "2".
    EXPECT_EQ(ParseReplyBody("AuthRequestCode:12\r\n").code, "2");
    EXPECT_EQ(ParseReplyBody("AuthRequestCode: 12").code, "12");
    EXPECT_EQ(ParseReplyBody(".AuthRequestCode: 7\r\n").code, "") << "an un-stuffed \".\" stays part of the key";
    EXPECT_EQ(ParseReplyBody("..AuthRequestCode: 7\r\n").code, "") << "\"..\" un-stuffs to \".AuthRequestCode\"";
}

TEST(RegistrationReplyBodyTest, TheRecipientOfABouncedRequest) {
    // The value of the X-GLP-RCPT line is trimmed and may sit on any line; a missing line or a
    // blank value gives nullopt.
    EXPECT_EQ(BouncedRecipient("Returned:\r\nX-GLP-RCPT:  stranger@there.test \r\nX-GLP-MESSAGE: REGREQUEST\r\n"),
              "stranger@there.test");
    EXPECT_EQ(BouncedRecipient("X-GLP-RCPT: a@b.test"), "a@b.test");
    EXPECT_EQ(BouncedRecipient("X-GLP-MESSAGE: REGREQUEST\r\n"), std::nullopt);
    EXPECT_EQ(BouncedRecipient("X-GLP-RCPT:   \r\nX-GLP-MESSAGE: REGREQUEST\r\n"), std::nullopt);
}

class RequestFileTest : public ProgramListsTest {
protected:
    void SetUp() override {
        ProgramListsTest::SetUp();
        // Two accounts, so the search over accounts below has a second one to look in.
        addAccount(kMe);
        addAccount("second@home.test");
    }
    // The brackets in the default name let the file test see them written as braces.
    static RegistrationReply reply(const std::string& from, const std::string& name = "Bob [the] builder") {
        return {name, "we met", "123", from, "12/08/2026 07:52"};
    }
};

TEST_F(RequestFileTest, RepliesInOneSecondGetNamesOfTheirOwn) {
    std::set<std::string> names;
    // 150 replies in a tight loop outnumber the 100 random numbers, so some share a stamp and
    // number and must get names of their own from a suffix.
    for (int i = 0; i < 150; ++i) {
        std::string error;
        const std::filesystem::path file = WriteRequestFile(" " + kMe + " ", reply("bob@there.test"), ReplyToken::Verified, &error);
        ASSERT_FALSE(file.empty()) << error;
        EXPECT_EQ(file.parent_path(), folder(kMe, "InBox"));
        const std::string name = file.filename().string();
        EXPECT_EQ(name.rfind(dates::DateStampNow(), 0), 0u) << name;
        EXPECT_TRUE(name.ends_with(".rrm")) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 150u) << "more replies than random numbers still get names of their own";
}

// The file says whether the reply's token verified; the pop-up approves nothing
// unverified without the user's click, and a file of the old form is unverified.
TEST_F(RequestFileTest, TheFileHoldsTheFiveKeysInTheSettingsFormat) {
    // Unverified writes 0 and Verified writes 1; each file is removed at the end of its round so
    // RequestFilesOf finds exactly one.
    for (const auto& [token, verified] : {std::pair{ReplyToken::Verified, "1"}, std::pair{ReplyToken::Unverified, "0"}}) {
        const std::filesystem::path file = WriteRequestFile(kMe, reply("Bob <bob@there.test>"), token);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(ReadFile(file),
                  "[RegRequest]\r\nAuthRequestName=Bob {the} builder\r\nAuthRequestReason=we met\r\n"
                  "AuthRequestFrom=Bob <bob@there.test>\r\nAuthRequestTime=12/08/2026 07:52\r\n"
                  "AuthRequestVerified=" + std::string(verified) + "\r\n");
        CIniFile ini(file.string());
        EXPECT_EQ(ini.Value("RegRequest", "AuthRequestFrom"), "Bob <bob@there.test>");
        // The search matches the bare address against the address inside the file's From value,
        // and gives the token the file records.
        const std::vector<RequestFile> files = RequestFilesOf(kMe, "bob@there.test");
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].file, file);
        EXPECT_EQ(files[0].token, token);
        EXPECT_TRUE(RequestFilesOf(kMe, "other@there.test").empty());
        std::filesystem::remove(file);
    }
}

TEST_F(RequestFileTest, AFolderThatRefusesTheFileIsReported) {
    // makeReadOnly reports failure when the folder cannot be made read-only, and the test then
    // stops.
    ASSERT_TRUE(makeReadOnly(folder(kMe, "InBox"))) << "no read-only folders here";
    std::string error;
    EXPECT_TRUE(WriteRequestFile(kMe, reply("bob@there.test"), ReplyToken::Verified, &error).empty());
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(WriteRequestFile("../escape", reply("bob@there.test"), ReplyToken::Verified, &error).empty());
}

TEST_F(RequestFileTest, ASenderWaitingForApprovalHidesNoLaterReply) {
    // The clock moves an hour between writes so the waiting sender's file carries the earlier
    // stamp.
    env::SetClock([] { return env::LocalTime{2026, 12, 8, 7, 0, 0}; });
    ASSERT_FALSE(WriteRequestFile(kMe, reply("Waiting <waiting@there.test>"), ReplyToken::Verified).empty());
    env::SetClock([] { return env::LocalTime{2026, 12, 8, 8, 0, 0}; });
    ASSERT_FALSE(WriteRequestFile(kMe, reply("fresh@there.test", "Fresh"), ReplyToken::Verified).empty());
    ASSERT_FALSE(WriteRequestFile("second@home.test", reply("other@there.test", "Other"), ReplyToken::Verified).empty());
    const std::vector<std::string> accounts{kMe, "second@home.test"};
    // The predicate marks senders waiting for approval; their files are passed over, and the fresh
    // reply in the first account is returned rather than the one in the second.
    const auto found = FindPendingRequest(accounts, [](const std::string& a) { return a == "waiting@there.test"; });
    ASSERT_TRUE(found);
    EXPECT_EQ(found->account, kMe);
    EXPECT_EQ(found->from, "fresh@there.test");
    EXPECT_EQ(found->name, "Fresh");
    EXPECT_EQ(found->reason, "we met");
    // When every sender is waiting, nothing is pending.
    const auto none = FindPendingRequest(accounts, [](const std::string&) { return true; });
    EXPECT_FALSE(none);
}

TEST_F(RequestFileTest, TheAccountThatHoldsASendersMail) {
    openLists();
    WriteFile(folder("second@home.test", "WaitingAuth") / "bob@there.test 1.eml",
              "From: bob@there.test\r\nSubject: s\r\n\r\nb\r\n");
    ASSERT_TRUE(store->AddMessage("second@home.test", "bob@there.test 1.eml", "MailDir\\WaitingAuth"));
    // The sender is found by address alone: the display name is ignored and the upper-case local
    // part still matches.
    EXPECT_EQ(AccountHoldingSender(*store, "Bob <BOB@there.test>"), "second@home.test");
    EXPECT_EQ(AccountHoldingSender(*store, "nobody@there.test"), "");
}
