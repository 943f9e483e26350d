// The keyed marks of the program's own traffic: the mails' signature, read from header
// fields as fields, and the approval token.
#include "protocol/OwnMailSignature.h"

#include <gtest/gtest.h>

#include <string>

using namespace protocol::OwnMailSignature;

namespace {

// The two-argument string constructor keeps the embedded zero byte, so the key is 9 + 23 = 32
// bytes. The signing code therefore has to take its key as bytes and not stop at the first zero.
const std::string kKey = std::string("k3y\0bytes", 9) + std::string(23, '\x7f');

// Builds a header block whose signature covers five inputs: the kind, the Message-ID, the whole
// From value with its display name, the recipient field, and the body. The To and Subject fields
// are not passed to Sign, so the signature does not depend on them.
std::string SignedHead(const std::string& body, const std::string& key = kKey) {
    std::string head =
        "From: \"Me\" <Me@Home.test>\r\nTo:Ann <ann@there.test>\r\nSubject: RE:hi\r\n"
        "Message-ID: <ABC@host.test>\r\nX-GLP-RCPT: ann@there.test\r\nX-GLP-MESSAGE: REGREQUEST\r\n";
    // The signature is the last field in the block. The broken cases below rely on this: cutting
    // at "X-GLP-SIGNATURE" removes it, and copying from there on repeats it.
    head += "X-GLP-SIGNATURE: " + Sign(key, "REGREQUEST", "<ABC@host.test>", "\"Me\" <Me@Home.test>", "ann@there.test", body) +
            "\r\n";
    return head;
}

// Replaces the first occurrence only. The EXPECT_NE makes a test fail when `from` is not in the
// text, so a mutation that changed nothing cannot pass as a broken case.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

}  // namespace

// The block mixes several traps: a folded line under Subject, a lower-case name with a space
// before the colon, a tab-folded field, and a blank line that ends the header block before a body
// line. FieldValues returns only values that start a real field inside the block, trimmed and in
// order. Here that is "TEST" from the lower-case field and "REGREQUEST" from the last field before
// the blank line.
TEST(OwnMailSignatureTest, FieldsAreReadAsFieldsNotAsText) {
    const std::string head =
        "Subject: one\r\n X-GLP-MESSAGE: REGREQUEST\r\nx-glp-message :  TEST \r\nX-Other: a\r\n\tb\r\n"
        "X-GLP-MESSAGE: REGREQUEST\r\n\r\nX-GLP-MESSAGE: BODY\r\n";
    EXPECT_EQ(FieldValues(head, "X-GLP-MESSAGE"), (std::vector<std::string>{"TEST", "REGREQUEST"}));
    // Unfolding drops the CRLF but keeps the leading whitespace. "one" and " X-GLP-MESSAGE:
    // REGREQUEST" join into one value, and X-Other joins "a" and "\tb" into "a\tb".
    EXPECT_EQ(FieldValue(head, "subject"), "one X-GLP-MESSAGE: REGREQUEST") << "a folded line continues its field";
    EXPECT_EQ(FieldValue(head, "X-Other"), "a\tb");
    EXPECT_EQ(FieldValue(head, "Missing"), std::nullopt);
    EXPECT_TRUE(HasRequestMarker(head));
    // The marker text does not count when it sits in a continuation line, inside another field's
    // value, or after the blank line.
    EXPECT_FALSE(HasRequestMarker("Subject: hi\r\n X-GLP-MESSAGE: REGREQUEST\r\n"));
    EXPECT_FALSE(HasRequestMarker("X-Note: X-GLP-MESSAGE: REGREQUEST\r\n"));
    EXPECT_FALSE(HasRequestMarker("\r\nX-GLP-MESSAGE: REGREQUEST\r\n")) << "past the header block";
}

TEST(OwnMailSignatureTest, ASignatureHoldsOnlyForTheMailItWasMadeFor) {
    const std::string body = "the body\r\n";
    const std::string head = SignedHead(body);
    // The two-argument Verify checks the head alone. The three-argument form also checks the body
    // against the signature.
    EXPECT_TRUE(Verify(kKey, head));
    EXPECT_TRUE(Verify(kKey, head, std::string_view(body)));
    // Each entry changes one signed input, repeats a signed field, repeats or drops the signature,
    // or signs under another key. Every one must fail.
    const struct {
        const char* what;
        std::string head;
        std::string body;
    } broken[] = {
        {"another body", head, "my own body\r\n"},
        {"another From", Replaced(head, "From: \"Me\" <Me@Home.test>", "From: eve@there.test"), body},
        {"another recipient", Replaced(head, "X-GLP-RCPT: ann@there.test", "X-GLP-RCPT: eve@there.test"), body},
        {"another Message-ID", Replaced(head, "<ABC@host.test>", "<ABD@host.test>"), body},
        {"another kind", Replaced(head, "X-GLP-MESSAGE: REGREQUEST", "X-GLP-MESSAGE: TEST"), body},
        {"a second recipient field", head + "X-GLP-RCPT: eve@there.test\r\n", body},
        {"a second signature", head + head.substr(head.find("X-GLP-SIGNATURE")), body},
        {"no signature", head.substr(0, head.find("X-GLP-SIGNATURE")), body},
        {"another key", SignedHead(body, "other"), body},
    };
    // Verify is given the body here, so the "another body" case is checked against the signature
    // too. A repeated recipient field is refused outright rather than resolved to one of its
    // values.
    for (const auto& b : broken) EXPECT_FALSE(Verify(kKey, b.head, std::string_view(b.body))) << b.what;
    EXPECT_FALSE(Verify("", SignedHead(body, ""))) << "nothing verifies under an empty key";
    // Letter case of the addresses and the field names does not matter; the rest does.
    EXPECT_TRUE(Verify(kKey, Replaced(head, "X-GLP-RCPT: ann@there.test", "x-glp-rcpt: ANN@there.test")));
}

TEST(OwnMailSignatureTest, TheTokenBindsSenderAndAccount) {
    const std::string token = ApprovalToken(kKey, "Ann <Ann@There.test>", "me@home.test");
    EXPECT_TRUE(IsTokenForm(token));
    EXPECT_EQ(token, ApprovalToken(kKey, "ann@there.test", "ME@home.test"));
    EXPECT_TRUE(TokenHolds(kKey, token, "ann@there.test", "me@home.test"));
    EXPECT_FALSE(TokenHolds(kKey, token, "eve@there.test", "me@home.test"));
    EXPECT_FALSE(TokenHolds(kKey, token, "ann@there.test", "second@home.test"));
    EXPECT_FALSE(TokenHolds("other", token, "ann@there.test", "me@home.test"));
    EXPECT_FALSE(TokenHolds("", ApprovalToken("", "a@b.test", "c@d.test"), "a@b.test", "c@d.test"));
    // Each position of the token is changed in turn: a '0' becomes '1', and anything else becomes
    // '0'. No single-character change may hold, so every character takes part in the check.
    for (std::size_t i = 0; i < token.size(); ++i) {
        std::string changed = token;
        changed[i] = changed[i] == '0' ? '1' : '0';
        EXPECT_FALSE(TokenHolds(kKey, changed, "ann@there.test", "me@home.test")) << i;
    }
    // The form check refuses the empty string, a token one character short, one character long,
    // and strings of 32 'A' or 32 'g'.
    for (const std::string& bad : {std::string(""), token.substr(1), token + "0", std::string(32, 'A'), std::string(32, 'g')})
        EXPECT_FALSE(IsTokenForm(bad)) << bad;
}
