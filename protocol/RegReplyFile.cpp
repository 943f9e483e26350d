/*
 * Builds, writes and reads the reply files that wait for the registration pop-up. FileText turns a
 * Contents into INI text, with each value cut by CutText and its brackets turned into braces.
 * Write names the file from the current date stamp and a number from 1 to 100, and leaves its
 * creation to files::CreateInAccountFolder. Read checks the path's type and size before CIniFile
 * parses it, and fills the caller's Contents only once the sender's address validates.
 */
#include "core/util/Utf8Cut.h"
#include "protocol/RegReplyFile.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "core/model/Address.h"
#include "core/formats/CIniFile.h"
#include "core/util/Dates.h"
#include "core/util/Environment.h"
#include "core/formats/IniDocument.h"
#include "core/util/MiscUtils.h"
#include "core/model/SeriesFile.h"

namespace protocol {

namespace fs = std::filesystem;

namespace RegReplyFile {
namespace {

// The value as CIniFile would store it: square brackets as braces, so that no value
// reads back as a section header.
std::string storedValue(std::string_view value) {
    // Cutting comes first, and the swaps are byte for byte, so the result stays within
    // kMaxFieldLength; brackets are single UTF-8 bytes, so no sequence is split.
    std::string out = CutText(value, kMaxFieldLength);
    std::replace(out.begin(), out.end(), '[', '{');
    std::replace(out.begin(), out.end(), ']', '}');
    return out;
}

// Reads the first two bytes as one number from 0 to 65535, takes it modulo 100 and adds one: bytes
// 0x01 0x2C give 300, so 1. Without fresh bytes the number is 1.
int randomFromGuid() {
    std::array<std::uint8_t, 16> bytes{};
    if (!env::NewGuidBytes(bytes)) return 1;
    return 1 + static_cast<int>((static_cast<unsigned>(bytes[0]) << 8 | bytes[1]) % 100);
}

// The reason reaches the caller only when error is not null.
ReplyFileState damaged(std::string why, std::string* error) {
    if (error) *error = std::move(why);
    return ReplyFileState::Damaged;
}

}  // namespace

std::string CutText(std::string_view text, std::size_t max) { return std::string(text::Utf8Prefix(text, max)); }

fs::path FolderOf(std::string_view account) { return files::AccountMailFolder(account, "InBox"); }

bool IsReplyFileName(std::string_view name) {
    return name.size() > kExtension.size() &&
           text::EqualsIgnoreCase(name.substr(name.size() - kExtension.size()), kExtension);
}

std::string FileText(const Contents& contents) {
    IniStore::IniDocument doc;
    doc.Set(kSection, kNameKey, storedValue(contents.name));
    doc.Set(kSection, kReasonKey, storedValue(contents.reason));
    doc.Set(kSection, kFromKey, storedValue(contents.from));
    doc.Set(kSection, kTimeKey, storedValue(contents.time));
    doc.Set(kSection, kVerifiedKey, contents.verified ? "1" : "0");
    return doc.Serialize();
}

fs::path Write(std::string_view account, const Contents& contents, int random, std::string* error) {
    // Brings any int, negatives included, into 1 to 100: 0 gives 100, 101 gives 1, -100 gives 100.
    random = 1 + ((random - 1) % 100 + 100) % 100;
    const std::string stamp = dates::DateStampNow();
    const std::string base = stamp + std::to_string(random);
    const files::FileSeries series{
        stamp, [&base](int n) { return files::SeriesName(base, n) + std::string(kExtension); }, nullptr};
    return files::CreateInAccountFolder(account, "InBox", series, FileText(contents), error);
}

fs::path Write(std::string_view account, const Contents& contents, std::string* error) {
    return Write(account, contents, randomFromGuid(), error);
}

ReplyFileState Read(const fs::path& file, Contents& contents, std::string* error) {
    std::error_code ec;
    // A path whose status cannot be taken at all reads as Gone, like a missing one, since exists
    // is false for both.
    const fs::file_status status = fs::status(file, ec);
    if (!fs::exists(status)) return ReplyFileState::Gone;
    if (!fs::is_regular_file(status)) return damaged("not a plain file", error);
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec) return damaged("cannot be read: " + ec.message(), error);
    if (size > kMaxFileSize) return damaged("larger than " + std::to_string(kMaxFileSize) + " bytes", error);

    const CIniFile ini(file.string());
    if (!ini.SectionExists(kSection)) {
        // The file may have gone between the size check and the parse; a missing section then
        // means Gone rather than Damaged.
        if (!fs::exists(file, ec)) return ReplyFileState::Gone;
        return damaged("no [RegRequest] section", error);
    }
    const std::optional<std::string> from = ini.FindValue(kSection, kFromKey);
    if (!from) return damaged("no AuthRequestFrom", error);
    Contents c;
    c.from = CutText(*from, kMaxFieldLength);
    c.name = CutText(ini.Value(kSection, kNameKey), kMaxFieldLength);
    c.reason = CutText(ini.Value(kSection, kReasonKey), kMaxFieldLength);
    c.time = CutText(ini.Value(kSection, kTimeKey), kMaxFieldLength);
    // Only a value that trims to exactly "1" counts: "0", "yes" or a missing key leave it
    // unverified.
    c.verified = text::TrimBlanks(ini.Value(kSection, kVerifiedKey)) == "1";
    std::string displayName;
    c.address = MiscFuncs::ParseAddress(c.from, displayName);
    if (!MiscFuncs::IsValidEmail(c.address)) return damaged("no valid address in AuthRequestFrom", error);
    // Contents is assigned only here, so on Gone or Damaged the caller's copy is left untouched.
    contents = std::move(c);
    return ReplyFileState::Ok;
}

}  // namespace RegReplyFile

}  // namespace protocol
