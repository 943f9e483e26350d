/*
 * Reads what the sender-approval traffic brings back and manages the reply files it leads to.
 * ParseReplyBody splits a body into lines and passes each through readLine to keep.
 * BouncedRecipient and SignedBouncedRecipient take the recipient from a bounce, the second only
 * from a header block whose signature verifies. Writing goes through RegReplyFile by way of
 * contentsOf. RequestFilesOf and FindPendingRequest list the *.rrm files of InBox folders and read
 * each with RegReplyFile::Read, passing over any that does not read Ok.
 */
#include "protocol/RegistrationReplies.h"


#include "core/model/Address.h"
#include "core/model/CMessages.h"
#include "core/model/MessageKey.h"
#include "core/util/MiscUtils.h"
#include "protocol/OwnMailSignature.h"
#include "protocol/RegReplyFile.h"

namespace protocol {

namespace fs = std::filesystem;

namespace RegistrationReplies {
namespace {

constexpr std::size_t kMaxRecipientLength = 1000;

// The value is cut to kMaxValueLength before its quotes are dropped, so it can end shorter than
// that. An unknown key is dropped, and a repeated key overwrites the earlier value.
void keep(std::string_view key, std::string_view value, RegistrationReply& reply) {
    std::string clean;
    for (char c : value.substr(0, kMaxValueLength))
        if (c != '"') clean += c;
    if (key == kNameKey) reply.name = std::move(clean);
    else if (key == kReasonKey) reply.reason = std::move(clean);
    else if (key == kCodeKey) reply.code = std::move(clean);
    else if (key == kFromKey) reply.from = std::move(clean);
    else if (key == kTimeKey) reply.time = std::move(clean);
    else if (key == kTokenKey) reply.token = std::move(clean);
}

void readLine(std::string_view line, RegistrationReply& reply) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() >= 2 && line[0] == '.' && line[1] == '.') line.remove_prefix(1);
    if (MiscFuncs::IsBlank(line)) return;
    const std::size_t colon = line.find(':');
    // A line without a key says nothing about the sender.
    if (colon == std::string_view::npos) return;
    // The value starts two characters past the colon: "AuthRequestName: Ann" gives "Ann". A colon
    // at or next to the line's end gives an empty value.
    const std::size_t from = colon + 2;
    keep(line.substr(0, colon), from < line.size() ? line.substr(from) : std::string_view(), reply);
}

RegReplyFile::Contents contentsOf(const RegistrationReply& reply, ReplyToken token) {
    // address stays empty, since RegReplyFile::Read derives it; verified comes only from the
    // handler's token result.
    return {reply.name, reply.reason, reply.from, reply.time, {}, token == ReplyToken::Verified};
}

// A damaged file is passed over, as the pop-up passes it over.
bool readRequest(const fs::path& file, PendingRequest& request) {
    RegReplyFile::Contents read;
    // Gone and Damaged are both passed over.
    if (RegReplyFile::Read(file, read) != RegReplyFile::ReplyFileState::Ok) return false;
    request.file = file;
    request.from = read.from;
    request.name = read.name;
    request.reason = read.reason;
    return true;
}

}  // namespace

RegistrationReply ParseReplyBody(std::string_view body) {
    RegistrationReply reply;
    std::size_t pos = 0;
    // The count bounds the work on a huge body. A last line without LF is still read, and pos then
    // lands past the end, which stops the loop.
    for (std::size_t lines = 0; pos < body.size() && lines < kMaxReplyLines; ++lines) {
        std::size_t lf = body.find('\n', pos);
        if (lf == std::string_view::npos) lf = body.size();
        readLine(body.substr(pos, lf - pos), reply);
        pos = lf + 1;
    }
    return reply;
}

std::optional<std::string> BouncedRecipient(std::string_view body) {
    // The marker is matched anywhere in the body, not only at a line start, and its first
    // occurrence is used.
    const std::size_t at = body.find(kRecipientMarker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = body.substr(at + kRecipientMarker.size());
    rest = rest.substr(0, rest.find_first_of("\r\n"));
    // Cut to kMaxRecipientLength before trimming, so at most that many bytes are looked at.
    const std::string_view recipient = text::TrimBlanks(rest.substr(0, kMaxRecipientLength));
    if (MiscFuncs::IsBlank(recipient)) return std::nullopt;
    return std::string(recipient);
}

std::optional<std::string> SignedBouncedRecipient(std::string_view body, std::string_view key) {
    // An empty key never yields a recipient.
    if (key.empty()) return std::nullopt;
    constexpr std::size_t kMaxTries = 8;
    std::size_t tries = 0;
    for (std::size_t at = body.find(OwnMailSignature::kMarkerField); at != std::string_view::npos && tries < kMaxTries;
         at = body.find(OwnMailSignature::kMarkerField, at + 1)) {
        // Only a field at the start of a line.
        if (at != 0 && body[at - 1] != '\n') continue;
        // Only occurrences at a line start count towards kMaxTries, so at most 8 candidate blocks
        // are verified.
        ++tries;
        // The block starts after the last empty line before the marker, whether it ends in CR LF
        // or a bare LF: in "A\r\n\r\nX-..." the match is at 2, so the start is 5.
        std::size_t start = body.rfind("\n\r\n", at);
        start = start == std::string_view::npos ? 0 : start + 3;
        if (const std::size_t lf = body.rfind("\n\n", at); lf != std::string_view::npos && lf + 2 > start) start = lf + 2;
        // An empty line right at the start of the body is no header line either.
        while (start < at && (body[start] == '\r' || body[start] == '\n')) ++start;
        // The block runs to the first CR LF empty line after the marker, keeping its last line's
        // CR LF, or to the body's end when there is none.
        std::size_t end = body.find("\r\n\r\n", at);
        end = end == std::string_view::npos ? body.size() : end + 2;
        const std::string_view block = body.substr(start, end - start);
        // A block without the marker or with a failed signature lets the search go on to the next
        // occurrence.
        if (!OwnMailSignature::HasRequestMarker(block) || !OwnMailSignature::Verify(key, block)) continue;
        const std::optional<std::string> recipient = OwnMailSignature::FieldValue(block, OwnMailSignature::kRecipientField);
        // Once a block verifies, a missing or blank recipient ends the search with nothing.
        if (!recipient || MiscFuncs::IsBlank(*recipient)) return std::nullopt;
        // The signature covers the bare address, not the line's form of it: the status
        // looked up and the block written must be those of that address.
        std::string displayName;
        const std::string bare =
            text::LowerCase(MiscFuncs::ParseAddress(std::string_view(*recipient).substr(0, kMaxRecipientLength), displayName));
        if (!MiscFuncs::IsValidEmail(bare)) return std::nullopt;
        return bare;
    }
    return std::nullopt;
}

// One format and one writer for reply files: the pop-up's (protocol/RegReplyFile.h).
std::string FileText(const RegistrationReply& reply, ReplyToken token) {
    return RegReplyFile::FileText(contentsOf(reply, token));
}

fs::path WriteRequestFile(std::string_view account, const RegistrationReply& reply, ReplyToken token,
                          std::string* error) {
    return RegReplyFile::Write(account, contentsOf(reply, token), error);
}

std::vector<RequestFile> RequestFilesOf(std::string_view account, std::string_view address) {
    std::vector<RequestFile> found;
    const fs::path folder = RegReplyFile::FolderOf(account);
    std::error_code ec;
    // A blank or unusable account name gives an empty folder, and a missing folder gives an empty
    // list.
    if (folder.empty() || !fs::is_directory(folder, ec)) return found;
    files::DirList list;
    for (std::string name = MiscFuncs::SafeDir(list, (folder / ("*" + std::string(kExtension))).string());
         !name.empty(); name = MiscFuncs::SafeDir(list, "")) {
        if (!RegReplyFile::IsReplyFileName(name)) continue;
        RegReplyFile::Contents read;
        if (RegReplyFile::Read(folder / name, read) != RegReplyFile::ReplyFileState::Ok) continue;
        // The address is compared exactly with the one Read derived, so the caller must pass it in
        // that same bare form.
        if (read.address != address) continue;
        found.push_back({folder / name, read.verified ? ReplyToken::Verified : ReplyToken::Unverified});
    }
    return found;
}

std::optional<PendingRequest> FindPendingRequest(const std::vector<std::string>& accounts,
                                                 const std::function<bool(const std::string& address)>& skip) {
    for (const std::string& account : accounts) {
        // A blank entry ends the whole search, and the accounts after it are not looked at.
        if (MiscFuncs::IsBlank(account)) break;
        const fs::path folder = MessageKeys::FolderPath(text::TrimBlanks(account), MessageKeys::kInBox);
        if (folder.empty()) continue;
        files::DirList list;
        for (std::string name = MiscFuncs::SafeDir(list, (folder / ("*" + std::string(kExtension))).string());
             !name.empty(); name = MiscFuncs::SafeDir(list, "")) {
            PendingRequest request;
            if (!readRequest(folder / name, request)) continue;
            std::string displayName;
            // An empty skip passes over no one. skip gets the address parsed from the stored From,
            // without its display name.
            if (skip && skip(MiscFuncs::ParseAddress(request.from, displayName))) continue;
            // The account is returned as given, untrimmed.
            request.account = account;
            return request;
        }
    }
    return std::nullopt;
}

std::string AccountHoldingSender(const CMessages& store, std::string_view address) {
    std::string displayName;
    const std::string sender = MiscFuncs::ParseAddress(address, displayName);
    for (const std::string_view folder : {MessageKeys::kWaitingAuth, MessageKeys::kInBox}) {
        const std::vector<std::string> keys = store.SenderKeys(sender, {}, folder);
        MessageKeys::KeyParts parts;
        // The first key in WaitingAuth decides; when it cannot be split, InBox is tried next.
        if (!keys.empty() && MessageKeys::SplitKey(keys.front(), parts)) return std::string(parts.account);
    }
    return {};
}

}  // namespace RegistrationReplies

}  // namespace protocol
