// Any bytes as a settings file: every listed section and key must be found again,
// a rewrite must read back the same, and a write must read back as it was stored,
// both in memory and from the file on disk.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "core/formats/CIniFile.h"
#include "core/util/Environment.h"
#include "core/formats/IniDocument.h"
#include "core/util/Log.h"

using IniStore::IniDocument;

namespace {

// Traps rather than returning, so libFuzzer records the input as a crash at the failing check.
void check(bool ok) {
    if (!ok) __builtin_trap();
}

// Splits a NUL-separated list into views into raw, so the string behind raw must outlive the
// result; "a\0\0b\0" gives "a", "" and "b".
std::vector<std::string_view> names(std::string_view raw) {
    std::vector<std::string_view> out;
    while (!raw.empty()) {
        const std::size_t nul = raw.find('\0');
        out.push_back(raw.substr(0, nul));
        raw.remove_prefix(nul + 1);
    }
    return out;
}

// The two documents list the same names and values in the same order.
void checkSame(const IniDocument& a, const IniDocument& b) {
    // Held in a local string because names() returns views into it for the loop below.
    const std::string sections = a.SectionList();
    check(sections == b.SectionList());
    for (std::string_view s : names(sections)) {
        check(a.HasSection(s) && b.HasSection(s));
        const std::string keys = a.KeyList(s);
        check(keys == b.KeyList(s));
        for (std::string_view k : names(keys)) {
            const std::string* va = a.Find(s, k);
            const std::string* vb = b.Find(s, k);
            check(va && vb && *va == *vb);
        }
    }
}

// Built once per process by the static lambda, so every input reuses the same file, truncated on
// each write. /dev/shm is tried first, which keeps the file in memory where that folder exists.
const std::filesystem::path& scratchFile() {
    static const std::filesystem::path file = [] {
        std::string tmpl = (std::filesystem::exists("/dev/shm") ? std::string("/dev/shm") : std::string("/tmp")) +
                           "/glp-fuzz-ini-XXXXXX";
        // mkdtemp fills in the XXXXXX in place, so afterwards tmpl names the new folder.
        if (!mkdtemp(tmpl.data())) __builtin_trap();
        // Points the program folder at the scratch folder before anything else reads it.
        env::SetProgramFolder(tmpl);
        logs::SetLogLevel(-1);
        return std::filesystem::path(tmpl) / "fuzz.ini";
    }();
    return file;
}

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void checkFile(std::string_view bytes, std::string_view section, std::string_view key, std::string_view value) {
    const auto& path = scratchFile();
    {
        // The stream closes at the end of this block, so every byte is on disk before CIniFile
        // opens the path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    CIniFile ini(path.string());
    const IniDocument parsed = IniDocument::Parse(bytes);
    // Every key the file reader lists must also be found by FindValue.
    for (const std::string& s : ini.AllSectionsArray())
        for (const std::string& k : ini.AllSectionKeysArray(s)) check(ini.FindValue(s, k).has_value());
    // A write the file refuses ends the check, so only a stored write is compared against the
    // disk.
    if (!ini.Value(section, key, value)) return;
    // The file is read back and parsed by IniDocument, so the two readers must agree on what was
    // written.
    const IniDocument onDisk = IniDocument::Parse(readFile(path));
    for (const std::string& s : ini.AllSectionsArray())
        for (const std::string& k : ini.AllSectionKeysArray(s)) {
            const std::string* stored = onDisk.Find(s, k);
            check(stored && *stored == ini.Value(s, k));
        }
    // Writing one value may add a section but must not lose any that the original bytes held.
    check(onDisk.SectionCount() >= parsed.SectionCount());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    IniDocument doc = IniDocument::Parse(bytes);
    // Serializing and parsing again must give the same sections, keys and values in the same
    // order.
    checkSame(doc, IniDocument::Parse(doc.Serialize()));

    // The last bytes name a section, a key and a value to write.
    const std::string_view tail = bytes.substr(size > 24 ? size - 24 : 0);
    // The tail is the last 24 bytes, or all of a shorter input. With 30 bytes, the section is
    // bytes 6-11, the key bytes 12-17 and the value bytes 18-29. With 8 bytes, the section is
    // bytes 0-5, the key bytes 6-7 and the value is empty. The min calls keep substr from throwing
    // when the tail is shorter than 6 or 12.
    const std::string_view section = tail.substr(0, 6), key = tail.substr(std::min<std::size_t>(6, tail.size()), 6);
    const std::string_view value = tail.substr(std::min<std::size_t>(12, tail.size()));
    // Kept to show that a failed Set leaves the document byte for byte as it was.
    const std::string before = doc.Serialize();
    const ChangeResult r = doc.Set(section, key, value);
    if (r == ChangeResult::Failed) {
        check(doc.Serialize() == before);
    } else {
        const std::string* stored = doc.Find(section, key);
        // Set stores the value as CleanText makes it, not the raw bytes.
        check(stored && *stored == IniDocument::CleanText(value));
        checkSame(doc, IniDocument::Parse(doc.Serialize()));
        // The key and section were just set, so both removals must report Changed.
        check(doc.RemoveKey(section, key) == ChangeResult::Changed);
        check(doc.Find(section, key) == nullptr);
        check(doc.RemoveSection(section) == ChangeResult::Changed && !doc.HasSection(section));
    }
    // Takes the original bytes, not doc, so the file test starts from the same input.
    checkFile(bytes, section, key, value);
    return 0;
}
