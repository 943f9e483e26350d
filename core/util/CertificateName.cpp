/*
 * Decides whether a certificate's names cover the host a client asked for. A host that parses as
 * an IP address is compared by its bytes with the IP entries only. A host name is compared with
 * the DNS entries, and with the common names only when the certificate carries no alternative name
 * of any kind. MismatchText calls HostMatches first and, on a mismatch, builds a log line listing
 * what the certificate names.
 */
#include "core/util/CertificateName.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>
#include <optional>

#include "core/util/MiscUtils.h"

namespace certnames {
namespace {

std::optional<std::array<unsigned char, 16>> addressBytes(std::string_view text) {
    const std::string s(text);
    std::array<unsigned char, 16> bytes{};
    in_addr v4{};
    if (::inet_pton(AF_INET, s.c_str(), &v4) == 1) {
        bytes[10] = bytes[11] = 0xff;
        std::memcpy(bytes.data() + 12, &v4, 4);
        return bytes;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
        std::memcpy(bytes.data(), &v6, 16);
        return bytes;
    }
    return std::nullopt;
}

std::string_view withoutFinalDot(std::string_view name) {
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    return name;
}

// One presented DNS name (or common name) against a host name.
bool nameCovers(std::string_view presented, std::string_view host) {
    presented = withoutFinalDot(presented);
    host = withoutFinalDot(host);
    if (presented.empty() || host.empty()) return false;
    if (presented.find('*') == std::string_view::npos) return text::EqualsIgnoreCase(presented, host);
    // Only "*." followed by at least two labels, none of them holding another "*".
    if (presented.size() < 3 || presented.substr(0, 2) != "*.") return false;
    const std::string_view base = presented.substr(2);
    if (base.find('*') != std::string_view::npos || base.find('.') == std::string_view::npos) return false;
    const std::size_t dot = host.find('.');
    // A host starting with "." (empty first label) or with a single label has nothing for "*" to
    // replace; otherwise "mail.example.org" gives dot 4 and "example.org" is compared with the
    // base.
    if (dot == 0 || dot == std::string_view::npos) return false;
    return text::EqualsIgnoreCase(host.substr(dot + 1), base);
}

}  // namespace

bool HostMatches(std::string_view host, const CertificateNames& names) {
    host = withoutFinalDot(host);
    if (const auto asked = addressBytes(host)) {
        for (const std::string& ip : names.ipAddresses)
            if (addressBytes(ip) == asked) return true;
        return false;
    }
    // Any alternative name, even one of a kind never compared here, rules out the common-name
    // fallback below.
    const bool alternativeNames = !names.dns.empty() || !names.ipAddresses.empty() || names.otherAlternativeNames;
    for (const std::string& dns : names.dns)
        if (nameCovers(dns, host)) return true;
    if (alternativeNames) return false;
    for (const std::string& cn : names.commonNames)
        if (nameCovers(cn, host)) return true;
    return false;
}

std::string MismatchText(std::string_view host, const CertificateNames& names) {
    if (HostMatches(host, names)) return "";
    std::string listed;
    const auto add = [&listed](std::string_view kind, const std::vector<std::string>& list) {
        for (const std::string& name : list) {
            // Once the text exceeds 300 characters, further names are dropped; the entry that
            // crossed the limit stays whole.
            if (listed.size() > 300) return;
            listed += (listed.empty() ? "" : ", ") + std::string(kind) + name;
        }
    };
    add("DNS:", names.dns);
    add("IP:", names.ipAddresses);
    // Common names are listed only when there are no DNS or IP entries to show.
    if (listed.empty()) add("CN=", names.commonNames);
    if (listed.empty()) listed = "no names";
    return "the certificate is not for " + std::string(host) + " (it names " + listed + ")";
}

}  // namespace certnames
