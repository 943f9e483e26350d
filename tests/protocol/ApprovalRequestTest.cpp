// The approval link and the registration reply as both sides read them.
#include "protocol/ApprovalRequest.h"

#include <gtest/gtest.h>

#include "core/util/Scramble.h"
#include "protocol/RegistrationReplies.h"

using namespace protocol::ApprovalRequest;

namespace {
// 32 hex digits; the short-token case below drops two of them and is refused.
const std::string kToken = "00112233445566778899aabbccddeeff";
}

// '+' and %20 both decode to a blank. Empty pairs between '&' are skipped, and a key without '='
// gets an empty value. Escapes may produce NUL, CR, LF and 0xff bytes. An incomplete or non-hex
// escape, a repeated key or an empty key rejects the whole text.
TEST(ApprovalRequestTest, FormTexts) {
    const struct {
        const char* text;
        std::optional<Fields> fields;
    } cases[] = {
        {"", Fields{}},
        {"a=1&b=x+y%20z&c=", Fields{{"a", "1"}, {"b", "x y z"}, {"c", ""}}},
        {"a&&b=2&", Fields{{"a", ""}, {"b", "2"}}},
        {"n=%00%0D%0A%ff", Fields{{"n", std::string("\0\r\n\xff", 4)}}},
        {"a=%4", std::nullopt},
        {"a=%G0", std::nullopt},
        {"a=%", std::nullopt},
        {"a=1&a=2", std::nullopt},
        {"=1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseUrlEncoded(c.text), c.fields) << c.text;
    std::string many;
    // i runs from 0 to kMaxFields inclusive, which gives one field more than the cap.
    for (int i = 0; i <= static_cast<int>(kMaxFields); ++i) many += "f" + std::to_string(i) + "=1&";
    EXPECT_EQ(ParseUrlEncoded(many), std::nullopt);
    // Together with "a=", the text is 2 bytes over kMaxQueryBytes.
    EXPECT_EQ(ParseUrlEncoded("a=" + std::string(kMaxQueryBytes, 'x')), std::nullopt);
    // A value holding '&', '=', CR LF and a NUL comes back from UrlEncode and ParseUrlEncoded as
    // the same 10 bytes, in one field.
    EXPECT_EQ(ParseUrlEncoded("v=" + UrlEncode(std::string("a b&c=d\r\n\0", 10))),
              (Fields{{"v", std::string("a b&c=d\r\n\0", 10)}}));
}

TEST(ApprovalRequestTest, TheLinkNamesItsTargetAndNothingElseReads) {
    // ServiceBase trims the blanks around the address. The parameters after "?" are parsed like
    // any form text, so d and t are read back exactly as a browser would send them.
    const std::string link = Link(ServiceBase(" http://approve.test/ "), "Ann <ann@there.test>", "me@home.test", kToken);
    ASSERT_TRUE(link.starts_with("http://approve.test/r.asp?d=")) << link;
    const std::optional<Fields> query = ParseUrlEncoded(link.substr(link.find('?') + 1));
    ASSERT_TRUE(query);
    const std::optional<Target> target = ReadTarget(query->at("d"), query->at("t"));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->recipient, "Ann <ann@there.test>");
    // The sender is the bare address taken from inside the recipient's angle brackets.
    EXPECT_EQ(target->sender, "ann@there.test");
    EXPECT_EQ(target->account, "me@home.test");
    EXPECT_EQ(target->token, kToken);
    // An empty base falls back to the fixed service address.
    EXPECT_EQ(ServiceBase(""), "http://www.glimmerpost.example");
    EXPECT_EQ(ButtonAddress("http://approve.test"), "http://approve.test/files/regbtn.gif");

    std::string tampered = query->at("d");
    // A becomes B and any other character becomes A, so the scrambled text always changes.
    tampered[8] = tampered[8] == 'A' ? 'B' : 'A';
    const struct {
        const char* what;
        std::string d, t;
    } bad[] = {
        {"a tampered d", tampered, kToken},
        {"no token", query->at("d"), ""},
        {"a short token", query->at("d"), kToken.substr(2)},
        {"no account", MiscFuncs::ScrambleText("ann@there.test"), kToken},
        {"an account with a name", MiscFuncs::ScrambleText("ann@there.test:Me <me@home.test>"), kToken},
        {"a line break", MiscFuncs::ScrambleText("ann@there.test\r\nBcc: x@y.test:me@home.test"), kToken},
        {"no sender", MiscFuncs::ScrambleText(":me@home.test"), kToken},
        {"not scrambled", "ann@there.test:me@home.test", kToken},
    };
    for (const auto& b : bad) EXPECT_EQ(ReadTarget(b.d, b.t), std::nullopt) << b.what;
}

// A From folded with a TAB keeps it when unfolded: the link the program makes carries a
// blank, and a link made with the TAB still reads.
TEST(ApprovalRequestTest, ATabInTheSendersNameMakesALinkThatReads) {
    // The TAB is the whitespace left where a folded From line was joined.
    const std::string folded = "Ann Smith\t<ann@there.test>";
    const std::string link = Link("http://approve.test", folded, "me@home.test", kToken);
    const std::optional<Fields> query = ParseUrlEncoded(link.substr(link.find('?') + 1));
    ASSERT_TRUE(query);
    std::string plain;
    // Unscrambling shows that d holds the recipient and the account joined by ':', with the TAB
    // turned into a blank.
    ASSERT_TRUE(MiscFuncs::UnscrambleText(query->at("d"), plain));
    EXPECT_EQ(plain, "Ann Smith <ann@there.test>:me@home.test");
    // A d scrambled straight from the TAB form is read just like the program's link, and both give
    // the recipient with a blank.
    for (const std::string& d : {query->at("d"), MiscFuncs::ScrambleText(folded + ":me@home.test")}) {
        const std::optional<Target> target = ReadTarget(d, kToken);
        ASSERT_TRUE(target) << d;
        EXPECT_EQ(target->recipient, "Ann Smith <ann@there.test>");
        EXPECT_EQ(target->sender, "ann@there.test");
    }
}

TEST(ApprovalRequestTest, TheReplyReadsBackAsItsKeysWhateverTheSenderTyped) {
    // The fields are, in order, recipient, sender, account and token, as ReadTarget returns them
    // in the tests above.
    const Target target{"\"Ann\" <ann@there.test>", "ann@there.test", "me@home.test", kToken};
    // The name is 25 bytes: "Ann", CR LF, an 18-character text, a NUL and "x". Each CR LF or NUL
    // comes back as a blank, so the injected text cannot stand as a line of its own. In the
    // reason, the doubled CR LF and the TAB both become single blanks and the quotes are dropped.
    const std::string body = ReplyBody(target, std::string("Ann\r\nAuthRequestCode: 1\0x", 25),
                                       "because\r\n\r\n\"quoted\"\ttab", "2026-12-11 02:00:00 UTC");
    const protocol::RegistrationReplies::RegistrationReply reply = protocol::RegistrationReplies::ParseReplyBody(body);
    EXPECT_EQ(reply.name, "Ann AuthRequestCode: 1 x");
    EXPECT_EQ(reply.reason, "because quoted tab");
    EXPECT_EQ(reply.from, "ann@there.test") << "the bare address";
    // The code in the body checks against the bare sender and the account, the same pair that
    // VerifyRegCode is given.
    EXPECT_TRUE(MiscFuncs::VerifyRegCode(reply.from, "me@home.test", reply.code)) << body;
    // A quoted display name may hold what cannot be read back once its quotes are gone.
    for (const char* recipient : {"\"Smith, Ann [Sales]\" <ann@there.test>", "\"Ann <at work>\" <ann@there.test>"}) {
        // One name holds a comma and brackets and the other holds angle brackets inside its
        // quotes; after the round trip the reply still yields the bare address and a valid code.
        const std::string link = Link("http://a.test", recipient, "me@home.test", kToken);
        const std::optional<Target> named = ReadTarget(ParseUrlEncoded(link.substr(link.find('?') + 1))->at("d"), kToken);
        ASSERT_TRUE(named) << recipient;
        const auto back = protocol::RegistrationReplies::ParseReplyBody(ReplyBody(*named, "Ann", "", "now"));
        EXPECT_EQ(back.from, "ann@there.test") << recipient;
        EXPECT_TRUE(MiscFuncs::VerifyRegCode(back.from, "me@home.test", back.code)) << recipient;
    }
    EXPECT_EQ(reply.token, kToken);
    EXPECT_EQ(reply.time, "2026-12-11 02:00:00 UTC");
    // A 500-character name is cut to exactly kMaxNameLength.
    EXPECT_EQ(CleanValue(std::string(500, 'n'), kMaxNameLength).size(), kMaxNameLength);
    // All five characters are replaced, the single quote by its numeric entity.
    EXPECT_EQ(HtmlEscape("<a href=\"x\">&'"), "&lt;a href=&quot;x&quot;&gt;&amp;&#39;");
}
