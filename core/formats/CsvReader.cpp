/*
 * Splits contact lines into fields and reads a file record by record. CsvFile::Open resets the
 * per-file state, readLine takes one capped line at a time from the stream buffer and sets that
 * line's fault, and CsvFile::ReadRecord runs the free ReadRecord on it. ReadPreview drives a
 * CsvFile over the first rows, and GuessEMailColumn, ColumnCount and FieldOf work on that preview.
 * CountLines makes its own pass with the same line-end rules as readLine.
 */
#include "core/formats/CsvReader.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/mailclients/AddressImport.h"

namespace CsvImport {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The error_code overload makes a missing or unreadable path read as false instead of throwing; an
// empty path is false before any lookup.
bool isRegularFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(std::filesystem::path(path), ec);
}

}  // namespace

// Example: `a,""` pushes "a" at the comma, then the quotes set started, so the empty last field is
// still pushed, giving two fields; `a,` gives one field.
Record ReadRecord(std::string_view line) {
    Record record;
    std::string field;
    bool inQuotes = false;
    bool afterQuote = false;  // a quoted part has closed in this field
    bool started = false;     // the field holds a quoted part, so it counts even empty
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (inQuotes) {
            // Inside quotes a doubled quote adds one quote and skips the second (++i); a lone
            // quote ends the quoted part but not the field.
            if (c != '"') field += c;
            else if (i + 1 < line.size() && line[i + 1] == '"') field += '"', ++i;
            else inQuotes = false, afterQuote = true;
            continue;
        }
        if (c == ',') {
            record.push_back(std::move(field));
            field.clear();
            started = afterQuote = false;
        } else if (c == '"') {
            inQuotes = started = true;
            afterQuote = false;
        } else if (!(afterQuote && isBlank(c))) {
            field += c;
            afterQuote = false;
        }
    }
    // The last field counts only with text or a quoted part, so an empty line yields no fields and
    // a trailing comma no empty field.
    if (!field.empty() || started) record.push_back(std::move(field));
    return record;
}

// The stream and counters are reset before the path is checked, so a reused object starts clean
// even when the new path fails. Binary mode leaves CR bytes for readLine to handle.
bool CsvFile::Open(const std::string& path) {
    in_ = std::ifstream();
    line_ = 0;
    fault_ = LineFault::None;
    badLine_ = false;
    if (!isRegularFile(path)) return false;
    in_.open(std::filesystem::path(path), std::ios::binary);
    return in_.is_open();
}

// Reads straight from the stream buffer through the line end. Bytes past kMaxLineBytes are
// consumed but not kept, so the next call starts on the next line.
bool CsvFile::readLine(std::string& line) {
    line.clear();
    fault_ = LineFault::None;
    if (!in_.is_open()) return false;
    std::streambuf* buf = in_.rdbuf();
    constexpr int kEof = std::char_traits<char>::eof();
    bool any = false, cut = false;
    for (int ch = buf->sbumpc(); ch != kEof; ch = buf->sbumpc()) {
        any = true;
        if (ch == '\n') break;
        if (ch == '\r') {
            // CR LF, or a lone CR of an old Mac file: either ends the line.
            if (buf->sgetc() == '\n') buf->sbumpc();
            break;
        }
        if (line.size() < kMaxLineBytes) line += static_cast<char>(ch);
        else cut = true;
    }
    // Only a read that got no byte at all ends the file; an empty line still returns true.
    if (!any) return false;
    ++line_;
    if (line_ == 1 && line.starts_with(kByteOrderMark)) line.erase(0, kByteOrderMark.size());
    // Only the kept part of the line is searched, and a NUL there outranks a cut. badLine_ stays
    // set for the rest of the file.
    if (line.find('\0') != std::string::npos) fault_ = LineFault::Unreadable;
    else if (cut) fault_ = LineFault::Cut;
    badLine_ = badLine_ || fault_ != LineFault::None;
    return true;
}

// A faulty line returns even without fields, so the caller can see its LastFault and LineNumber;
// at the end the record is emptied.
bool CsvFile::ReadRecord(Record& record) {
    std::string line;
    while (readLine(line)) {
        record = CsvImport::ReadRecord(line);
        if (!record.empty() || fault_ != LineFault::None) return true;
    }
    record.clear();
    return false;
}

// Example: "a\r\nb\rc" counts at the LF (1), at the "c" after the lone CR (2), and adds 1 for the
// unended last line: 3. last carries across chunks, so a CR at a chunk's end is judged by the next
// chunk's first byte.
std::size_t CountLines(const std::string& path) {
    if (!isRegularFile(path)) return 0;
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    if (!in) return 0;
    std::size_t lines = 0;
    char last = '\n';
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        const auto n = static_cast<std::size_t>(in.gcount());
        // Each LF ends a line, and each CR that no LF follows (a CR LF counts once).
        for (std::size_t i = 0; i < n; ++i) {
            const char c = chunk[i];
            if (c == '\n' || (last == '\r' && c != '\n')) ++lines;
            last = c;
        }
    }
    // A file ending in CR has no next byte to count that line, so it is added here; an empty file
    // keeps the initial LF and gives 0.
    if (last == '\r') return lines + 1;
    return lines + (last != '\n' ? 1 : 0);
}

// Only records without fields are left out; badLine covers every line read, including one whose
// record was left out. A file that fails to open gives 0 and false.
std::size_t ReadPreview(const std::string& path, std::vector<Record>& preview, std::size_t rowLimit,
                        bool* badLine) {
    preview.clear();
    CsvFile file;
    if (file.Open(path)) {
        Record record;
        while (preview.size() < rowLimit && file.ReadRecord(record))
            if (!record.empty()) preview.push_back(std::move(record));
    }
    if (badLine) *badLine = file.SawBadLine();
    return preview.size();
}

// counts is as wide as the widest record, so every index is in range. Strict ">" keeps the lowest
// column on ties: counts {0,3,3} gives 1, all zero gives -1.
int GuessEMailColumn(const std::vector<Record>& preview) {
    std::vector<std::size_t> counts(ColumnCount(preview), 0);
    for (const Record& record : preview)
        for (std::size_t i = 0; i < record.size(); ++i)
            if (AddressImport::HoldsAddress(record[i])) ++counts[i];
    int best = -1;
    for (std::size_t i = 0; i < counts.size(); ++i)
        if (counts[i] > 0 && (best < 0 || counts[i] > counts[static_cast<std::size_t>(best)]))
            best = static_cast<int>(i);
    return best;
}

std::size_t ColumnCount(const std::vector<Record>& preview) {
    std::size_t widest = 0;
    for (const Record& record : preview) widest = std::max(widest, record.size());
    return widest;
}

// A negative column, such as -1 from GuessEMailColumn, and one past a short record both give an
// empty view; any other view points into the record.
std::string_view FieldOf(const Record& record, int column) {
    if (column < 0 || static_cast<std::size_t>(column) >= record.size()) return {};
    return record[static_cast<std::size_t>(column)];
}

}  // namespace CsvImport
