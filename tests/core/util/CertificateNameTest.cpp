/*
 * Tests how a host name is matched against the names in a certificate, and the text shown when
 * they do not match. CertificateNames lists, in this order, the DNS names, the IP addresses, a
 * flag for an e-mail name, and the common names.
 */
#include "core/util/CertificateName.h"

#include <gtest/gtest.h>

namespace {

using certnames::CertificateNames;
using certnames::HostMatches;

// Each case is one certificate and a name asked for; the cases Qt's own check let
// through are marked.
TEST(CertificateNameTest, NamesAreMatchedAsRfc6125Says) {
    // The cases set these rules. The common name is used only when the certificate has no
    // alternative name of any kind. An IP host matches only an IP entry, compared as an address,
    // so other spellings agree. A wildcard must be the whole left-most label, covers exactly one
    // label, and never stands over a top-level domain alone. Case and a final dot are ignored, and
    // an empty host never matches.
    struct Case {
        const char* what;
        CertificateNames names;
        const char* host;
        bool matches;
    } const cases[] = {
        {"DNS name", {{"mail.example.test"}, {}, false, {}}, "mail.example.test", true},
        {"DNS name, other case and a final dot", {{"Mail.Example.Test."}, {}, false, {}}, "mail.example.TEST", true},
        {"CN beside other SANs (Qt let it through)", {{"other.example"}, {}, false, {"localhost"}}, "localhost", false},
        {"CN beside an IP SAN", {{}, {"127.0.0.1"}, false, {"localhost"}}, "localhost", false},
        {"CN beside an e-mail SAN", {{}, {}, true, {"localhost"}}, "localhost", false},
        {"CN only", {{}, {}, false, {"localhost"}}, "localhost", true},
        {"IP only in the CN (Qt let it through)", {{}, {}, false, {"127.0.0.1"}}, "127.0.0.1", false},
        {"IP only as a DNS name (Qt let it through)", {{"127.0.0.1"}, {}, false, {}}, "127.0.0.1", false},
        {"IP SAN", {{"localhost"}, {"127.0.0.1"}, false, {}}, "127.0.0.1", true},
        {"IPv6 SAN in another spelling", {{}, {"0:0:0:0:0:0:0:1"}, false, {}}, "::1", true},
        {"other IP SAN", {{}, {"127.0.0.2"}, false, {}}, "127.0.0.1", false},
        {"whole-label wildcard", {{"*.example.test"}, {}, false, {}}, "mail.example.test", true},
        {"wildcard does not cover the base", {{"*.example.test"}, {}, false, {}}, "example.test", false},
        {"wildcard covers one label only", {{"*.example.test"}, {}, false, {}}, "a.mail.example.test", false},
        {"partial wildcard (Qt let it through)", {{"m*.example.test"}, {}, false, {}}, "mail.example.test", false},
        {"wildcard at the end of a label", {{"*mail.example.test"}, {}, false, {}}, "mail.example.test", false},
        {"wildcard not left-most", {{"mail.*.test"}, {}, false, {}}, "mail.example.test", false},
        {"wildcard over a top-level domain", {{"*.test"}, {}, false, {}}, "example.test", false},
        {"wildcard CN without SANs", {{}, {}, false, {"*.example.test"}}, "mail.example.test", true},
        {"no names at all", {}, "localhost", false},
        {"empty host", {{"localhost"}, {}, false, {}}, "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(HostMatches(c.host, c.names), c.matches) << c.what;
}

// The text is empty on a match. Otherwise it names the host and lists the DNS and IP entries, and
// it falls back to the common name only when there are no alternative names.
TEST(CertificateNameTest, TheMismatchSaysWhatWasAskedAndWhatIsNamed) {
    const CertificateNames names{{"other.example"}, {"10.0.0.1"}, false, {"localhost"}};
    EXPECT_EQ(certnames::MismatchText("localhost", names),
              "the certificate is not for localhost (it names DNS:other.example, IP:10.0.0.1)");
    EXPECT_EQ(certnames::MismatchText("other.example", names), "");
    EXPECT_EQ(certnames::MismatchText("127.0.0.1", CertificateNames{{}, {}, false, {"127.0.0.1"}}),
              "the certificate is not for 127.0.0.1 (it names CN=127.0.0.1)");
}

}  // namespace
