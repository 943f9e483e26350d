/*
 * Holds received bytes in one buffer with two offsets: start_, the first byte not taken, and
 * scanned_, how far the buffer has been searched for LF. next searches only from scanned_ and
 * hands out a view into the buffer. append removes taken bytes from the front once they fill half
 * the buffer, moving scanned_ back by the same amount. Views from next point into the buffer, so
 * append, takeAll and clear invalidate them.
 */
#include "protocol/LineReader.h"

namespace protocol {

// A CR with no LF after it is removed as well; overCap counts an unended line this way.
std::string_view WithoutLineEnd(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Example: "  PASS \t secret  " gives "PASS" and "secret  ", with the trailing blanks kept. A
// blank line gives two empty parts.
CommandParts SplitCommand(std::string_view line) {
    constexpr std::string_view kSpace = " \t";
    const std::size_t start = line.find_first_not_of(kSpace);
    if (start == std::string_view::npos) return {};
    line.remove_prefix(start);
    const std::size_t end = line.find_first_of(kSpace);
    if (end == std::string_view::npos) return {line, {}};
    const std::string_view word = line.substr(0, end);
    line.remove_prefix(end);
    const std::size_t rest = line.find_first_not_of(kSpace);
    return {word, rest == std::string_view::npos ? std::string_view() : line.substr(rest)};
}

void LineReader::append(std::string_view bytes) {
    // Example: 100 bytes with 60 taken drops those 60, and scanned_, never below start_, moves
    // back by 60.
    if (start_ > 0 && start_ >= data_.size() / 2) {
        data_.erase(0, start_);
        scanned_ -= start_;
        start_ = 0;
    }
    data_.append(bytes);
}

bool LineReader::overCap(std::string_view line, bool ended) const {
    if (cap_ == kNoCap) return false;
    // Example with a cap of 1000: an ended line of 1000 bytes, CR LF included, passes and 1001 is
    // TooLong. An unended line already at 1000 is TooLong, since its LF would make 1001.
    if (counts_ == CapCounts::WithLineEnd) {
        // A line not yet ended still needs its LF.
        return ended ? line.size() > cap_ : line.size() >= cap_;
    }
    // A CR at the end of a line not yet ended may be the start of its CR LF.
    return WithoutLineEnd(line).size() > cap_;
}

LineReader::Result LineReader::next(std::string_view& line) {
    // Bytes already searched are not searched again.
    const std::size_t end = data_.find('\n', scanned_);
    if (end == std::string::npos) {
        // The next search starts at the end of the bytes held now.
        scanned_ = data_.size();
        return overCap(pending(), false) ? Result::TooLong : Result::NeedMore;
    }
    const std::string_view found = std::string_view(data_).substr(start_, end + 1 - start_);
    // scanned_ stays on the LF, so after setCap raises the cap a later call finds the same line
    // again.
    scanned_ = end;  // a TooLong line stays where it is
    if (overCap(found, true)) return Result::TooLong;
    line = found;
    start_ = scanned_ = end + 1;
    return Result::Line;
}

std::string LineReader::takeAll() {
    // Copies the untaken bytes before clear empties the buffer.
    std::string all = data_.substr(start_);
    clear();
    return all;
}

void LineReader::clear() {
    data_.clear();
    start_ = scanned_ = 0;
}

}  // namespace protocol
