/*
 * Implements the text helpers of the proxy session. These are a byte-by-byte matcher for the end
 * of the message text, checks for addresses and ports, the split of MAIL FROM parameters and EHLO
 * keywords, and the look-up from a sender to its account's SMTP server. The matcher keeps its
 * progress in matched_ between calls, so pieces must be scanned in stream order, with reset()
 * before each new message text. FindAccountServer refuses any sender that fails PlausibleAddress
 * before it reads the accounts.
 */
#include "protocol/SmtpProxySessionText.h"

#include <algorithm>
#include <cstring>

#include "core/program/MailAccount.h"
#include "core/util/MiscUtils.h"
#include "core/util/Numbers.h"

namespace protocol {

namespace SmtpProxyText {
namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

// ---------------------------------------------------------------- DataEndScanner

std::size_t DataEndScanner::scan(std::string_view bytes) {
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    for (const char* p = begin; p < end; ++p) {
        if (matched_ == kNone) {
            // Most of a message is ordinary text: skip to the next CR at once.
            p = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
            if (p == nullptr) return npos;
        }
        const char c = *p;
        if (c == '\r') {
            // A CR after a lone dot moves on to kDotCr. Any other CR restarts at kCr, so "\r\r\n"
            // still ends a line.
            matched_ = matched_ == kDot ? kDotCr : kCr;
        } else if (c == '\n' && matched_ == kDotCr) {
            matched_ = kLineStart;
            // The count includes the final LF. From a line start, "a\r\n.\r\nrest" matches the LF
            // at index 5, so this returns 6 and "rest" stays with the caller.
            return static_cast<std::size_t>(p - begin) + 1;
        } else if (c == '\n') {
            // An LF with no CR before it does not make a line start, so "x\n.\r\n" is not an end.
            matched_ = matched_ == kCr ? kLineStart : kNone;
        } else if (c == '.' && matched_ == kLineStart) {
            matched_ = kDot;
        } else {
            // A dot that does not start a line, or text after a leading dot, drops the match, so
            // ".x\r\n" is ordinary text.
            matched_ = kNone;
        }
    }
    return npos;
}

// ---------------------------------------------------------------- small texts

std::optional<std::string> Bracketed(std::string_view text) {
    const std::size_t open = text.find('<');
    if (open == std::string_view::npos) return std::nullopt;
    // The ">" is sought only after the "<", so "a>b<c>" gives "c", and "<>" gives an empty string.
    const std::size_t close = text.find('>', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(text.substr(open + 1, close - open - 1));
}

bool PlausibleAddress(std::string_view address) {
    if (address.empty() || address.size() > 254) return false;
    const std::size_t at = address.find('@');
    // Refuses an empty local part (at 0), a missing "@" (npos) and an "@" as the last byte.
    if (at == 0 || at == std::string_view::npos || at + 1 == address.size()) return false;
    if (address.find('@', at + 1) != std::string_view::npos) return false;
    for (const char ch : address) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (IsControl(c) || c == ' ' || c == '<' || c == '>') return false;
    }
    return true;
}

std::optional<int> PortNumber(std::string_view text) {
    const auto port = numbers::DigitsNumber(text::TrimBlanks(text), 5, 1, 65535);
    if (!port) return std::nullopt;
    return static_cast<int>(*port);
}

std::vector<std::string> MailParameters(std::string_view argument) {
    std::vector<std::string> out;
    const std::size_t open = argument.find('<');
    // With no "<", close stays npos, so an argument without a bracketed address yields no
    // parameters.
    const std::size_t close = open == std::string_view::npos ? open : argument.find('>', open);
    if (close == std::string_view::npos) return out;
    std::string_view rest = argument.substr(close + 1);
    while (!rest.empty() && out.size() < kMaxMailParameters) {
        const std::size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        // min turns npos into the end of rest when the last word has no blank after it.
        const std::size_t end = std::min(rest.find(' '), rest.size());
        const std::string_view word = rest.substr(0, end);
        rest.remove_prefix(end);
        bool printable = true;
        // A word holding a blank, control or non-ASCII byte is dropped whole. It does not count
        // toward kMaxMailParameters.
        for (char c : word) printable &= c > 0x20 && c < 0x7F;
        if (printable) out.emplace_back(word);
    }
    return out;
}

std::vector<std::string> EhloKeywords(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line.size() < 5) continue;
        line.remove_prefix(4);
        out.push_back(text::UpperCase(line.substr(0, line.find(' '))));
    }
    return out;
}

bool ParameterOffered(std::string_view parameter, const std::vector<std::string>& keywords) {
    // "body=8bitmime" gives "BODY", which is mapped to "8BITMIME". A parameter without "=" is its
    // own keyword whole.
    std::string keyword = text::UpperCase(parameter.substr(0, parameter.find('=')));
    if (keyword == "BODY") keyword = "8BITMIME";
    else if (keyword == "RET" || keyword == "ENVID") keyword = "DSN";
    return std::find(keywords.begin(), keywords.end(), keyword) != keywords.end();
}

AccountLookup FindAccountServer(std::string_view sender, ServerAddress& server, MailAccount* record) {
    if (!PlausibleAddress(sender)) return AccountLookup::NoAccount;
    const std::optional<MailAccount> account = Accounts::FindAccount(Accounts::ProgramAccounts(), sender);
    if (!account) return AccountLookup::NoAccount;
    const std::string host(text::TrimBlanks(account->SMTPServer));
    const std::optional<int> port = Accounts::ServerPort(account->SMTPServerPort, Accounts::kSmtpPort);
    // An account that exists but has a blank host or an unusable port gives NoServer. In that case
    // neither server nor *record is touched.
    if (host.empty() || !port) return AccountLookup::NoServer;
    server.host = host;
    server.port = *port;
    server.security = account->SMTPSecurity;
    if (record) *record = *account;
    return AccountLookup::Found;
}

}  // namespace SmtpProxyText

}  // namespace protocol
