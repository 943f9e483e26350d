/*
 * Signs and checks this installation's own mails and approval tokens with keyed MD5 HMACs, reading
 * header fields through FieldValues alone. Sign puts the body's digest beside an HMAC over the
 * marker, Message-ID, From, recipient and that digest. Verify accepts only a block read whole with
 * exactly one of each field, recomputes the HMAC and, given a body, its digest. HeaderBlockOf,
 * BodyOf and Unstuffed prepare a fetched text for Verify.
 */
#include "protocol/OwnMailSignature.h"

#include "core/model/Address.h"
#include "core/util/CaselessText.h"
#include "core/util/Digest.h"
#include "core/util/MiscUtils.h"

namespace protocol {

namespace OwnMailSignature {
namespace {

// Texts whose lines end in bare LF never match it, so they are all header and no body.
constexpr std::string_view kHeaderEnd = "\r\n\r\n";

// Lower-cased bare address, so a display name or a change of case leaves the HMAC and the token as
// they were.
std::string bare(std::string_view value) {
    std::string name;
    return text::LowerCase(MiscFuncs::ParseAddress(value, name));
}

// A signature's digest half must be upper-case hex and its HMAC half lower-case; an empty text
// passes.
bool isHex(std::string_view text, bool upper) {
    for (char c : text) {
        const bool digit = c >= '0' && c <= '9';
        const bool letter = upper ? (c >= 'A' && c <= 'F') : (c >= 'a' && c <= 'f');
        if (!digit && !letter) return false;
    }
    return true;
}

// Compares in time that does not depend on where the texts differ.
bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Every byte pair is looked at; a difference only sets bits in diff.
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string mac(std::string_view key, std::string_view marker, std::string_view messageId, std::string_view from,
                std::string_view recipient, std::string_view bodyDigest) {
    // The first line names the scheme, other than the token's, and values read by FieldValues hold
    // no LF, so the separators keep the fields apart.
    std::string text = "GLP-SIGNATURE-1\n";
    text.append(marker).append("\n").append(messageId).append("\n");
    text.append(bare(from)).append("\n").append(bare(recipient)).append("\n").append(bodyDigest);
    return MiscFuncs::HmacMD5(key, text);
}

// The line of the block at pos, without its LF and a CR before it; pos moves past it.
std::string_view nextLine(std::string_view block, std::size_t& pos) {
    std::size_t eol = block.find('\n', pos);
    if (eol == std::string_view::npos) eol = block.size();
    std::string_view line = block.substr(pos, eol - pos);
    // Without an LF, pos lands one past the end, which stops every caller's loop.
    pos = eol + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Whether every line of the block is read as a header line: no empty line before
// its end, where FieldValues stops.
bool readWhole(std::string_view headerBlock) {
    // FieldValues reads only this much, so anything past it would go unchecked.
    if (headerBlock.size() > kMaxHeaderBytes) return false;
    std::size_t pos = 0;
    while (pos < headerBlock.size())
        if (nextLine(headerBlock, pos).empty()) return false;
    return true;
}

}  // namespace

std::vector<std::string> FieldValues(std::string_view headerBlock, std::string_view name) {
    std::vector<std::string> values;
    headerBlock = headerBlock.substr(0, kMaxHeaderBytes);
    std::string* open = nullptr;  // the value of a field of that name still being read
    std::size_t pos = 0;
    while (pos < headerBlock.size()) {
        const std::string_view line = nextLine(headerBlock, pos);
        if (line.empty()) break;  // the end of the header block
        if (line.front() == ' ' || line.front() == '\t') {
            // A continuation joins the open value without its line break, its leading blank kept,
            // up to kMaxFieldBytes; under another field's name it is dropped.
            if (open && open->size() < kMaxFieldBytes) open->append(line.substr(0, kMaxFieldBytes - open->size()));
            continue;
        }
        open = nullptr;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view fieldName = line.substr(0, colon);
        while (!fieldName.empty() && (fieldName.back() == ' ' || fieldName.back() == '\t')) fieldName.remove_suffix(1);
        // 'From :' matches From, since blanks before the colon were stripped; names compare
        // ignoring case.
        if (!text::CaseInsensitiveEqual{}(fieldName, name)) continue;
        values.emplace_back(line.substr(colon + 1, kMaxFieldBytes));
        // Held only until the next field line resets it, before any later emplace_back can move
        // the vector.
        open = &values.back();
    }
    for (std::string& value : values) value = std::string(text::TrimBlanksAndTabs(value));
    return values;
}

std::optional<std::string> FieldValue(std::string_view headerBlock, std::string_view name) {
    std::vector<std::string> values = FieldValues(headerBlock, name);
    if (values.empty()) return std::nullopt;
    return std::move(values.front());
}

std::string_view HeaderBlockOf(std::string_view messageText) {
    const std::size_t end = messageText.find(kHeaderEnd);
    // end + 2 keeps the last field's CRLF and drops the empty line; with no empty line the whole
    // text is the block.
    return end == std::string_view::npos ? messageText : messageText.substr(0, end + 2);
}

std::string_view BodyOf(std::string_view messageText) {
    const std::size_t end = messageText.find(kHeaderEnd);
    return end == std::string_view::npos ? std::string_view() : messageText.substr(end + kHeaderEnd.size());
}

std::string Sign(std::string_view key, std::string_view marker, std::string_view messageId, std::string_view from,
                 std::string_view recipient, std::string_view body) {
    const std::string digest = MiscFuncs::MD5Hex(body);
    // 32 digest digits, a blank and the HMAC: the 65-character shape Verify checks.
    return digest + " " + mac(key, marker, messageId, from, recipient, digest);
}

bool Verify(std::string_view key, std::string_view headerBlock, std::optional<std::string_view> body) {
    if (key.empty() || !readWhole(headerBlock)) return false;
    const std::vector<std::string> signatures = FieldValues(headerBlock, kSignatureField);
    // A second signature is no mail of ours.
    if (signatures.size() != 1) return false;
    const std::string& value = signatures.front();
    if (value.size() != 65 || value[32] != ' ') return false;
    const std::string_view digest = std::string_view(value).substr(0, 32);
    const std::string_view given = std::string_view(value).substr(33);
    if (!isHex(digest, true) || !isHex(given, false)) return false;
    // An absent or repeated field gives nothing, so a second From or Message-ID fails rather than
    // one being chosen.
    const auto one = [&](std::string_view name) -> std::optional<std::string> {
        std::vector<std::string> values = FieldValues(headerBlock, name);
        if (values.size() != 1) return std::nullopt;
        return std::move(values.front());
    };
    const std::optional<std::string> marker = one(kMarkerField);
    const std::optional<std::string> messageId = one("Message-ID");
    const std::optional<std::string> from = one("From");
    const std::optional<std::string> recipient = one(kRecipientField);
    if (!marker || !messageId || !from || !recipient) return false;
    // The HMAC covers the digest as stated, so without a body the header block alone is checked.
    if (!sameText(mac(key, *marker, *messageId, *from, *recipient, digest), given)) return false;
    return !body || MiscFuncs::MD5Hex(*body) == digest;
}

std::string Unstuffed(std::string_view wireBody) {
    std::string body;
    body.reserve(wireBody.size());
    std::size_t pos = 0;
    while (pos < wireBody.size()) {
        std::size_t eol = wireBody.find('\n', pos);
        eol = eol == std::string_view::npos ? wireBody.size() : eol + 1;
        std::string_view line = wireBody.substr(pos, eol - pos);
        // Only one dot comes off and the line keeps its LF: '..x' becomes '.x'.
        if (!line.empty() && line.front() == '.') line.remove_prefix(1);
        body.append(line);
        pos = eol;
    }
    return body;
}

bool HasRequestMarker(std::string_view headerBlock) {
    for (const std::string& value : FieldValues(headerBlock, kMarkerField))
        if (value == kRequestMarker) return true;
    return false;
}

std::string ApprovalToken(std::string_view key, std::string_view sender, std::string_view account) {
    std::string text = "GLP-TOKEN-1\n";
    text.append(bare(sender)).append("\n").append(bare(account));
    return MiscFuncs::HmacMD5(key, text);
}

bool IsTokenForm(std::string_view token) { return token.size() == kTokenLength && isHex(token, false); }

bool TokenHolds(std::string_view key, std::string_view token, std::string_view sender, std::string_view account) {
    // Wrong length or case is refused before any HMAC is computed.
    if (key.empty() || !IsTokenForm(token)) return false;
    return sameText(ApprovalToken(key, sender, account), token);
}

}  // namespace OwnMailSignature

}  // namespace protocol
