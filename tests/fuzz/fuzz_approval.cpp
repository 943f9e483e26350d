// The approval loop's readers over any bytes: the form parser gives back what the
// encoder wrote, a link target never carries a control byte and its reply names the
// bare sender with a code that holds, a cleaned value is one line within its limit, and
// the header-field reader, the signature check and the bounce reader stay within their
// input and never accept a mail that was not signed, and a dot-stuffed body is read
// back as it was sent.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/program/ProgramSettings.h"
#include "core/util/MiscUtils.h"
#include "core/util/Scramble.h"
#include "protocol/ApprovalRequest.h"
#include "protocol/OwnMailSignature.h"
#include "protocol/RegistrationReplies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    using namespace protocol::ApprovalRequest;

    if (const std::optional<Fields> fields = ParseUrlEncoded(input)) {
        if (fields->size() > kMaxFields) std::abort();
        if (const auto d = fields->find("d"); d != fields->end()) {
            const auto t = fields->find("t");
            if (const std::optional<Target> target = ReadTarget(d->second, t == fields->end() ? "" : t->second)) {
                for (char c : target->recipient + target->account)
                    if (static_cast<unsigned char>(c) < 0x20) std::abort();
                if (!protocol::OwnMailSignature::IsTokenForm(target->token)) std::abort();
                const std::string body = ReplyBody(*target, input, input, "now");
                const protocol::RegistrationReplies::RegistrationReply reply = protocol::RegistrationReplies::ParseReplyBody(body);
                if (reply.token != target->token) std::abort();
                // The reply names the sender as a bare address whose code holds.
                if (reply.from.find('<') != std::string::npos ||
                    !MiscFuncs::VerifyRegCode(reply.from, target->account, reply.code))
                    std::abort();
                // The link of what it names reads back to the same sender.
                const std::string again = Link("http://x", target->recipient, target->account, target->token);
                const std::optional<Fields> query = ParseUrlEncoded(again.substr(again.find('?') + 1));
                const std::optional<Target> same = query ? ReadTarget(query->at("d"), target->token) : std::nullopt;
                if (!same || same->sender != target->sender) std::abort();
            }
        }
    }
    std::string encoded;
    for (const char c : input.substr(0, 512)) encoded += c;
    const std::optional<Fields> back = ParseUrlEncoded("v=" + UrlEncode(encoded));
    if (!back || back->at("v") != encoded) std::abort();

    const std::string clean = CleanValue(input, 100);
    if (clean.size() > 100) std::abort();
    for (char c : clean)
        if (c == '\r' || c == '\n' || c == '\0' || c == '"') std::abort();

    // An approval page's address that the options dialog takes makes links that stay
    // one word of a text line and of an HTML attribute, on a web address.
    if (IsApprovalServiceAddress(input)) {
        const std::string link = Link(ServiceBase(input), "a@b.example", "c@d.example", std::string(32, '0'));
        const std::string scheme = text::LowerCase(link.substr(0, 8));
        if (!scheme.starts_with("http://") && !scheme.starts_with("https://")) std::abort();
        for (char c : link + ButtonAddress(ServiceBase(input)))
            if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f || c == '"' ||
                c == '<' || c == '>')
                std::abort();
    }

    protocol::OwnMailSignature::FieldValues(input, "X-GLP-MESSAGE");
    protocol::OwnMailSignature::HasRequestMarker(input);
    // Nothing verifies without a key; with one, random bytes do not carry its signature.
    if (protocol::OwnMailSignature::Verify("", input)) std::abort();
    if (protocol::OwnMailSignature::Verify("fuzz key", input)) std::abort();
    if (protocol::RegistrationReplies::SignedBouncedRecipient(input, "fuzz key")) std::abort();
    // A body dot-stuffed as POP3 carries it comes back as it was.
    std::string stuffed;
    bool lineStart = true;
    for (const char c : input) {
        if (lineStart && c == '.') stuffed += '.';
        stuffed += c;
        lineStart = c == '\n';
    }
    if (protocol::OwnMailSignature::Unstuffed(stuffed) != input) std::abort();
    return 0;
}
