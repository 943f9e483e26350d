// What the SMTP client puts on the wire: the data block, header values, envelope
// addresses, quoted-printable bodies and the EHLO name.
#include "protocol/SmtpText.h"

#include <gtest/gtest.h>

#include <string>

using namespace protocol::SmtpText;

// DataBlock turns lone CR, lone LF and CR LF each into one CR LF, doubles a dot at the start of a
// line and ends the block with ".\r\n". For example, "no end" gains its missing CR LF before the
// terminator, and an empty body becomes only ".\r\n" with no blank line. In "x\n\r.\r\n", LF then
// CR are two line ends, which gives a blank line. NUL bytes are dropped before lines are checked,
// so in "a\n\0.\r\n" the "." starts its line and is doubled.
TEST(SmtpText, DataBlockNormalisesLineEndsAndStuffsDots) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
        {"no end", "no end\r\n.\r\n"},
        {"", ".\r\n"},
        {".lead\r\n..two\r\nmid.dle\r\n", "..lead\r\n...two\r\nmid.dle\r\n.\r\n"},
        // A lone "." line, bare or disguised with lone CR or LF, never ends the data.
        {"x\r\n.\r\ny", "x\r\n..\r\ny\r\n.\r\n"},
        {"x\n.\ny", "x\r\n..\r\ny\r\n.\r\n"},
        {"x\r.\rMAIL FROM:<a@b>\r", "x\r\n..\r\nMAIL FROM:<a@b>\r\n.\r\n"},
        {"x\n\r.\r\n", "x\r\n\r\n..\r\n.\r\n"},
        {std::string("nul\0byte", 8), "nulbyte\r\n.\r\n"},
        {std::string("a\n\0.\r\n", 6), "a\r\n..\r\n.\r\n"},
    };
    // Streaming the input names the failing case in the test output.
    for (const Case& c : cases) EXPECT_EQ(DataBlock(c.in), c.out) << c.in;
}

TEST(SmtpText, HeaderValuesCarryNoLineBreaksOrControls) {
    // CR and LF each become one space, so the text after them stays inside this value and cannot
    // begin a header line of its own.
    EXPECT_EQ(HeaderValue("Hi\r\nBcc: victim@example.test"), "Hi  Bcc: victim@example.test");
    // The ten input bytes trace to NUL, ESC and DEL each becoming a space, while the tab is kept.
    EXPECT_EQ(HeaderValue(std::string("a\0b\x1b[0m\tc\x7f", 10)), "a b [0m\tc ");
    // A 5000-byte value is cut to kMaxHeaderValue.
    EXPECT_EQ(HeaderValue(std::string(5000, 'x')).size(), kMaxHeaderValue);
    // QuotedString puts a backslash before each quote and backslash, turns line breaks into spaces
    // and adds no enclosing quotes.
    EXPECT_EQ(QuotedString("Jo \"The Boss\" \\ Smith\r\n"), "Jo \\\"The Boss\\\" \\\\ Smith  ");
}

TEST(SmtpText, EnvelopeAddresses) {
    // A bare local part with no domain, such as "postmaster", passes.
    for (const char* ok : {"a@example.test", "first.last+tag@sub.example.test", "postmaster"}) {
        EXPECT_TRUE(IsEnvelopeAddress(ok)) << ok;
    }
    // Refused: empty, a space, CR LF or '>', angle brackets already present, and a byte above
    // 0x7f.
    for (const char* bad : {"", "a b@example.test", "a@example.test>\r\nRCPT TO:<b@x", "<a@b>", "a\x80@b"}) {
        EXPECT_FALSE(IsEnvelopeAddress(bad)) << bad;
    }
    // An address of 255 characters with a 251-character local part is refused.
    EXPECT_FALSE(IsEnvelopeAddress(std::string(251, 'a') + "@b.c"));
}

TEST(SmtpText, BodiesThatCannotGo7BitAreQuotedPrintable) {
    // A 998-character line followed by CR LF still goes as 7-bit, while 999 characters on one line
    // do not.
    EXPECT_FALSE(NeedsEncoding("plain\r\n" + std::string(998, 'x') + "\r\n"));
    EXPECT_TRUE(NeedsEncoding(std::string(999, 'x')));
    EXPECT_TRUE(NeedsEncoding("caf\xe9"));
    // Tracing this case: '=' becomes =3D and 0xE9 becomes =E9. A space before CR LF becomes =20.
    // The tab before the bare LF becomes =09 while the space before it stays literal. The bare LF
    // comes out as CR LF.
    EXPECT_EQ(QuotedPrintable("a=b caf\xe9 \r\ntrailing \t\nend"), "a=3Db caf=E9=20\r\ntrailing =09\r\nend");
    // The 301-byte input has no line break, so every CR LF in the output must be a soft break
    // inserted by the encoder.
    const std::string encoded = QuotedPrintable(std::string(200, 'x') + "=" + std::string(100, 'y'));
    std::size_t start = 0;
    while (start < encoded.size()) {
        std::size_t end = encoded.find("\r\n", start);
        if (end == std::string::npos) end = encoded.size();
        // Every line, the last included, stays within kQuotedPrintableLine.
        EXPECT_LE(end - start, kQuotedPrintableLine);
        if (end < encoded.size()) {
            EXPECT_EQ(encoded[end - 1], '=') << "soft breaks only";
        }
        // Skips the CR LF. After the last piece, end equals the size, so start passes the size and
        // the loop ends.
        start = end + 2;
    }
    // The encoded '=' appears as the unbroken "=3D", so a soft break never splits it.
    EXPECT_NE(encoded.find("=3D"), std::string::npos);
}

TEST(SmtpText, EhloNameIsADomainOrTheAddressLiteral) {
    struct Case { const char* host; const char* address; const char* name; };
    const Case cases[] = {
        {"mail.example.test", "127.0.0.1", "mail.example.test"},
        {"buildbox", "127.0.0.1", "[127.0.0.1]"},
        {"10.0.0.7", "127.0.0.2", "[127.0.0.2]"},
        {"under_score.example.test", "127.0.0.1", "[127.0.0.1]"},
        {"-dash.example.test", "127.0.0.1", "[127.0.0.1]"},
        {"dot..example.test", "127.0.0.1", "[127.0.0.1]"},
        {"", "::1", "[IPv6:::1]"},
        {"", "", "[127.0.0.1]"},
    };
    for (const Case& c : cases) EXPECT_EQ(EhloDomain(c.host, c.address), c.name) << c.host;
    // A 64-character label also falls back to the address literal.
    EXPECT_EQ(EhloDomain(std::string(64, 'a') + ".test", "127.0.0.1"), "[127.0.0.1]");
    // Unlike EhloDomain, MessageIdDomain accepts a name without a dot, but a '>' in the name still
    // sends it to the literal.
    EXPECT_EQ(MessageIdDomain("buildbox", "127.0.0.1"), "buildbox");
    EXPECT_EQ(MessageIdDomain("bad>host", "127.0.0.1"), "[127.0.0.1]");
}

TEST(SmtpText, ServerTextIsCleanedForLogs) {
    // Unlike HeaderValue, the CR LF between two reply lines is kept, while ESC becomes a space.
    EXPECT_EQ(CleanServerText("550 no\r\n550 \x1b[31mred\0", 100), "550 no\r\n550  [31mred");
    // The second argument caps the length: 10 bytes with a cap of 4 give "xxxx".
    EXPECT_EQ(CleanServerText(std::string(10, 'x'), 4), "xxxx");
}
