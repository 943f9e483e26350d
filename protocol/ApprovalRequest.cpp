/*
 * Builds and reads the approval link and the registration reply. Link scrambles
 * "recipient:account" into the d value and adds the token, and ReadTarget undoes and checks that.
 * ParseUrlEncoded, with decode, reads query and form texts into a map. CleanValue and ReplyBody
 * turn the target and the sender's answers into reply lines that no value can split. HtmlEscape
 * prepares text for the service's pages.
 */
#include "protocol/ApprovalRequest.h"

#include "core/model/Address.h"
#include "core/program/FormAddresses.h"
#include "core/util/MiscUtils.h"
#include "core/util/Scramble.h"
#include "core/program/ServiceAddresses.h"
#include "protocol/OwnMailSignature.h"
#include "protocol/RegistrationReplies.h"

namespace protocol {

namespace ApprovalRequest {
namespace {

// Returns -1 for anything but a hex digit, so decode can reject the escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "+" becomes a blank and "%XX" one byte; example: "a%2Bb+c" gives "a+b c". A cut or non-hex
// escape gives nothing.
std::optional<std::string> decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both digits must lie inside the text: "%4" at the end has i + 2 equal to its size
            // and is refused.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            // Example: "%41" gives 4 * 16 + 1 = 65.
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The text with each TAB a blank.
std::string blanked(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\t') c = ' ';
    return out;
}

std::string bare(std::string_view value) {
    std::string name;
    // ParseAddress also fills a display name, which is dropped here.
    return MiscFuncs::ParseAddress(value, name);
}

}  // namespace

std::string ServiceBase(std::string_view configured) {
    std::string_view base = text::TrimBlanks(configured);
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    if (base.empty()) return std::string(ServiceAddresses::ApprovalServiceAddress);
    return std::string(base);
}

std::string Link(std::string_view serviceBase, std::string_view recipient, std::string_view account,
                 std::string_view token) {
    // A From folded with a TAB keeps it when unfolded; the link carries a blank.
    std::string target = blanked(recipient);
    // ReadTarget splits at the last colon, so a colon in the recipient's display name survives as
    // long as the account has none.
    target.append(":").append(account);
    std::string link(serviceBase);
    link.append(kPagePath).append("?").append(kTargetKey).append("=").append(MiscFuncs::ScrambleText(target));
    link.append("&").append(kTokenKey).append("=").append(token);
    return link;
}

std::string ButtonAddress(std::string_view serviceBase) { return std::string(serviceBase) + std::string(kButtonPath); }

std::optional<Fields> ParseUrlEncoded(std::string_view text) {
    // The size is checked before any decoding is done.
    if (text.size() > kMaxQueryBytes) return std::nullopt;
    Fields fields;
    std::size_t pos = 0;
    // Empty pieces from "&&" or an "&" at either end are skipped: "a=1&&b=2&" gives a=1 and b=2.
    // An empty text gives an empty map, not nothing.
    while (pos <= text.size()) {
        std::size_t amp = text.find('&', pos);
        if (amp == std::string_view::npos) amp = text.size();
        const std::string_view pair = text.substr(pos, amp - pos);
        pos = amp + 1;
        if (pair.empty()) {
            if (amp == text.size()) break;
            continue;
        }
        const std::size_t eq = pair.find('=');
        const std::optional<std::string> name = decode(pair.substr(0, eq));
        // A pair with no "=" has an empty value: "a" gives a with "".
        const std::optional<std::string> value =
            decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        // A name that decodes to empty, as in "=x", makes the whole text unreadable.
        if (!name || !value || name->empty()) return std::nullopt;
        // The check comes before the insert, so 16 pairs pass and a 17th is refused.
        if (fields.size() >= kMaxFields) return std::nullopt;
        // Names are compared after decoding, so "a" and "%61" count as the same name.
        if (!fields.emplace(*name, *value).second) return std::nullopt;
        if (amp == text.size()) break;
    }
    return fields;
}

std::string UrlEncode(std::string_view value) { return BrowserHelpers::UrlEscape(value); }

std::optional<Target> ReadTarget(std::string_view scrambled, std::string_view token) {
    // The longest target, two addresses and a colon, is 641 bytes; a d longer than 4 + 2 * 641 =
    // 1286 bytes is refused before unscrambling.
    if (scrambled.size() > 4 + 2 * (2 * kMaxAddressLength + 1)) return std::nullopt;
    if (!OwnMailSignature::IsTokenForm(token)) return std::nullopt;
    std::string plain;
    if (!MiscFuncs::UnscrambleText(scrambled, plain)) return std::nullopt;
    // Links made before the program blanked TABs still name their sender.
    plain = blanked(plain);
    // The last colon divides recipient from account, matching how Link joins them.
    const std::size_t colon = plain.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    Target target;
    target.recipient = plain.substr(0, colon);
    target.account = plain.substr(colon + 1);
    target.sender = bare(target.recipient);
    // Whatever goes into the reply must stay one line of one header-free body.
    for (char c : plain)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    // The account must be a valid address whose bare form equals its lower-case text.
    if (!MiscFuncs::IsValidEmail(target.sender) || !MiscFuncs::IsValidEmail(target.account) ||
        bare(target.account) != text::LowerCase(target.account))
        return std::nullopt;
    target.token = std::string(token);
    return target;
}

// Example: '  a\r\n"b"  c ' gives "a b c": each run of control bytes, quotes and blanks adds one
// blank, and only after a kept byte.
std::string CleanValue(std::string_view value, std::size_t max) {
    std::string out;
    for (char c : value) {
        const unsigned char u = static_cast<unsigned char>(c);
        const bool blank = u < 0x20 || u == 0x7F || c == '"' || c == ' ';
        if (blank) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    std::string_view trimmed = text::TrimBlanks(out);
    // Trimming again after the cut drops a blank left at the cut, so "ab cd" with max 3 gives
    // "ab", shorter than max.
    if (trimmed.size() > max) trimmed = text::TrimBlanks(trimmed.substr(0, max));
    return std::string(trimmed);
}

std::string ReplyBody(const Target& target, std::string_view name, std::string_view reason, std::string_view time) {
    // Each value is cleaned and cut here, so it cannot add a line of its own.
    const auto line = [](std::string_view key, std::string_view value, std::size_t max) {
        return std::string(key) + ": " + CleanValue(value, max) + "\r\n";
    };
    std::string body;
    body += line(RegistrationReplies::kNameKey, name, kMaxNameLength);
    body += line(RegistrationReplies::kReasonKey, reason, kMaxReasonLength);
    // The bare address: a display name may hold what the reader cannot take back
    // ("[", "<" and double quotes among them). The code covers the sender as the
    // collector reads him: cleaned as here.
    const std::string from = CleanValue(target.sender, 2 * kMaxAddressLength);
    // The code is made from the cleaned address, the same text the From line below carries.
    body += line(RegistrationReplies::kCodeKey, scramble::RegCode(from, target.account), 16);
    body += line(RegistrationReplies::kFromKey, from, 2 * kMaxAddressLength);
    body += line(RegistrationReplies::kTimeKey, time, 64);
    // The token is cut at its own form's length.
    body += line(kReplyTokenKey, target.token, OwnMailSignature::kTokenLength);
    return body;
}

// Both kinds of quote are escaped, so the result can also stand inside a quoted attribute value.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c; break;
        }
    }
    return out;
}

}  // namespace ApprovalRequest

}  // namespace protocol
