#pragma once
// Whether a server's certificate names the server we asked for, as RFC 6125 6 says
// (the check a TLS client makes after the certificate's chain was verified):
// - A host name is matched against the certificate's DNS names (subject alternative
//   names of type DNS); only a certificate without any subject alternative name is
//   matched by its common names instead (6.4.4).
// - A "*" may stand only for the whole left-most label ("*.example.org" covers
//   "mail.example.org", neither "example.org" nor "a.mail.example.org"), and only
//   with at least two labels after it; "m*.example.org" and "*mail.example.org" cover
//   nothing (6.4.3, as the CA/Browser Forum allows).
// - An IP address is matched only against the certificate's IP address entries, by
//   its bytes; never against a DNS name or a common name (RFC 6125 1.7.2, RFC 5280
//   4.2.1.6).
// Names are compared without regard to ASCII letter case and a final dot.

#include <string>
#include <string_view>
#include <vector>

namespace certnames {

struct CertificateNames {
    std::vector<std::string> dns;          // subject alternative names of type DNS
    std::vector<std::string> ipAddresses;  // of type IP address, as text
    bool otherAlternativeNames = false;    // any other kind (e-mail, URI) is present
    std::vector<std::string> commonNames;  // the subject's CN entries
};

// True when the certificate names host (a DNS name or an IP address in text form).
bool HostMatches(std::string_view host, const CertificateNames& names);

// Why it does not, for the log ("" when it does): what was asked and what the
// certificate names.
std::string MismatchText(std::string_view host, const CertificateNames& names);

}  // namespace certnames
