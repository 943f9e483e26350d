// The reply file that the registration-reply handler leaves for the pop-up: its
// name, its text and reading it back.
#include "protocol/RegReplyFile.h"

#include <gtest/gtest.h>

#include "core/util/Dates.h"
#include "core/program/ProgramFiles.h"
#include "core/TempFolder.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Each test gets its own temporary program folder, so reply files left by one test never meet
// another.
class RegReplyFileTest : public TempFolderTest {};

// The five values fill Contents in order; the quoted name and the mixed-case, display-named
// address let the tests below see escaping and how the address is read back.
protocol::RegReplyFile::Contents bob() {
    return {"Bob \"B\" Stone", "We met in Oslo", "\"Bob Stone\" <Bob@Far.test>", "12/08/2026 07:50:00", ""};
}

TEST_F(RegReplyFileTest, TheFileIsNamedByStampAndRandomNumberAndNeverReplacesAnother) {
    // The account has spaces around it, and the file still lands in that account's InBox; the
    // random number 42 follows the date stamp in the name.
    const fs::path first = protocol::RegReplyFile::Write(" me@home.test ", bob(), 42);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.parent_path(), ProgramFiles::AccountsFolder() / "me@home.test" / "MailDir" / "InBox");
    EXPECT_EQ(first.filename().string(), dates::DateStampNow() + "42.rrm");
    EXPECT_EQ(dates::DateStampNow().find('.'), std::string::npos);

    protocol::RegReplyFile::Contents other = bob();
    other.from = "ann@far.test";
    const fs::path second = protocol::RegReplyFile::Write("me@home.test", other, 42);
    // The same stamp and number again gives a _0002 suffix instead of replacing the first file;
    // this relies on both writes falling within one stamp.
    EXPECT_EQ(second.filename().string(), dates::DateStampNow() + "42_0002.rrm");
    protocol::RegReplyFile::Contents read;
    ASSERT_EQ(protocol::RegReplyFile::Read(first, read), protocol::RegReplyFile::ReplyFileState::Ok);
    // Read reduces from to its bare address in lower case.
    EXPECT_EQ(read.address, "bob@far.test");
    ASSERT_EQ(protocol::RegReplyFile::Read(second, read), protocol::RegReplyFile::ReplyFileState::Ok);
    EXPECT_EQ(read.address, "ann@far.test");

    // Values outside 1 to 100, including 0 and negatives, still give a number in that range after
    // the stamp.
    for (int random : {0, 100, 101, -7}) {
        const std::string name = protocol::RegReplyFile::Write("me@home.test", bob(), random).filename().string();
        const std::string number = name.substr(dates::DateStampNow().size());
        const int n = std::stoi(number);
        EXPECT_TRUE(n >= 1 && n <= 100) << random << " gave " << name;
    }
    std::string error;
    // An account of only spaces gives an empty path and an error text; an account holding a parent
    // step gives an empty path as well.
    EXPECT_TRUE(protocol::RegReplyFile::Write("  ", bob(), 1, &error).empty());
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(protocol::RegReplyFile::Write("../me", bob(), 1).empty());
}

TEST_F(RegReplyFileTest, TheKeysAreWrittenInTheirOrderWithoutTheCode) {
    const fs::path file = protocol::RegReplyFile::Write("me@home.test", bob(), 1);
    // The fifth Contents value is not written, and verified, left false, is written as 0.
    EXPECT_EQ(ReadFile(file),
              "[RegRequest]\r\n"
              "AuthRequestName=Bob \"B\" Stone\r\n"
              "AuthRequestReason=We met in Oslo\r\n"
              "AuthRequestFrom=\"Bob Stone\" <Bob@Far.test>\r\n"
              "AuthRequestTime=12/08/2026 07:50:00\r\n"
              "AuthRequestVerified=0\r\n");
}

// Only the handler's own check marks a reply verified: a file without the mark (the
// old form) or with any other value reads as unverified.
TEST_F(RegReplyFileTest, AFileIsVerifiedOnlyWhenItSaysSo) {
    protocol::RegReplyFile::Contents c = bob();
    c.verified = true;
    protocol::RegReplyFile::Contents read;
    ASSERT_EQ(protocol::RegReplyFile::Read(protocol::RegReplyFile::Write("me@home.test", c, 1), read),
              protocol::RegReplyFile::ReplyFileState::Ok);
    EXPECT_TRUE(read.verified);
    const fs::path folder = protocol::RegReplyFile::FolderOf("me@home.test");
    // No key, 0, a word other than 1 and an empty value must all read as unverified.
    for (const char* tail : {"", "AuthRequestVerified=0\r\n", "AuthRequestVerified=yes\r\n", "AuthRequestVerified=\r\n"}) {
        WriteFile(folder / "old.rrm", "[RegRequest]\r\nAuthRequestName=Ann\r\nAuthRequestFrom=ann@far.test\r\n"
                                      "AuthRequestTime=12/08/2026 07:50:00\r\n" + std::string(tail));
        ASSERT_EQ(protocol::RegReplyFile::Read(folder / "old.rrm", read), protocol::RegReplyFile::ReplyFileState::Ok);
        EXPECT_FALSE(read.verified) << tail;
    }
}

TEST_F(RegReplyFileTest, TextFromStrangersCannotStartALineOrOutgrowItsCap) {
    protocol::RegReplyFile::Contents c = bob();
    // A name carrying CR LF and a bracketed section line must stay on one line; the read-back
    // shows the brackets turned into braces.
    c.name = "Bob\r\n[options]\r\nShowRegDialogs=0";
    c.reason = std::string(protocol::RegReplyFile::kMaxFieldLength + 500, 'r');
    const fs::path file = protocol::RegReplyFile::Write("me@home.test", c, 1);
    const std::string text = ReadFile(file);
    EXPECT_EQ(text.find("\n[options]"), std::string::npos);
    EXPECT_EQ(text.find("\nShowRegDialogs"), std::string::npos);

    protocol::RegReplyFile::Contents read;
    ASSERT_EQ(protocol::RegReplyFile::Read(file, read), protocol::RegReplyFile::ReplyFileState::Ok);
    EXPECT_EQ(read.name.find('\n'), std::string::npos);
    EXPECT_NE(read.name.find("{options}"), std::string::npos);
    // A reason 500 bytes over the cap comes back cut to exactly kMaxFieldLength.
    EXPECT_EQ(read.reason.size(), protocol::RegReplyFile::kMaxFieldLength);
    EXPECT_EQ(read.from, "\"Bob Stone\" <Bob@Far.test>");
}

TEST_F(RegReplyFileTest, ReadingTellsAGoneFileFromADamagedOne) {
    const fs::path folder = protocol::RegReplyFile::FolderOf("me@home.test");
    protocol::RegReplyFile::Contents read;
    EXPECT_EQ(protocol::RegReplyFile::Read(folder / "none.rrm", read), protocol::RegReplyFile::ReplyFileState::Gone);
    fs::create_directories(folder / "dir.rrm");
    // A path that exists but is a folder is Damaged, unlike a missing file, which is Gone.
    EXPECT_EQ(protocol::RegReplyFile::Read(folder / "dir.rrm", read), protocol::RegReplyFile::ReplyFileState::Damaged);
    WriteFile(folder / "bare.rrm", "[RegRequest]\r\nAuthRequestFrom=ann@far.test\r\n");
    protocol::RegReplyFile::Contents bare;
    // Keys absent from the file read back as empty strings, and the file still counts as Ok.
    ASSERT_EQ(protocol::RegReplyFile::Read(folder / "bare.rrm", bare), protocol::RegReplyFile::ReplyFileState::Ok);
    EXPECT_EQ(bare.name, "");
    EXPECT_EQ(bare.reason, "");
}

TEST_F(RegReplyFileTest, ReplyFileNames) {
    // The name needs a stem before the extension, the extension compares without regard to case,
    // and .rrm must be the last extension.
    for (const char* yes : {"46364D5.rrm", "x.RRM", "a.Rrm"}) EXPECT_TRUE(protocol::RegReplyFile::IsReplyFileName(yes)) << yes;
    for (const char* no : {".rrm", "x.rrm.eml", "x.rr", "rrm"}) EXPECT_FALSE(protocol::RegReplyFile::IsReplyFileName(no)) << no;
}

}  // namespace
