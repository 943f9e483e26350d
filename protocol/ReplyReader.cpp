#include "protocol/ReplyReader.h"

namespace protocol {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The code of a reply line, 0 when the line is no reply line.
int lineCode(std::string_view line) {
    if (line.size() < 3 || !isDigit(line[0]) || !isDigit(line[1]) || !isDigit(line[2])) return 0;
    if (line.size() > 3 && line[3] != ' ' && line[3] != '-') return 0;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

bool endsInCrlf(std::string_view line) { return line.size() >= 2 && line.substr(line.size() - 2) == "\r\n"; }

// "+OK", alone or followed by a blank and text (RFC 1939 3); "+OKAY" is no "+OK".
bool positiveStatus(std::string_view status) {
    return status.substr(0, 3) == "+OK" && (status.size() == 3 || status[3] == ' ' || status[3] == '\t');
}

// The octets a positive status line announces ("+OK 1234 octets", as most servers
// say it before RETR data); 0 when it announces none.
std::size_t announcedOctets(std::string_view status) {
    if (status.size() < 5) return 0;
    std::string_view rest = status.substr(4);
    const std::size_t digits = rest.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string_view::npos || digits > 18) return 0;
    if (rest.substr(digits, 7) != " octets") return 0;
    std::size_t value = 0;
    for (char c : rest.substr(0, digits)) value = value * 10 + static_cast<std::size_t>(c - '0');
    return value;
}

// "ddd-": another line of the same reply follows.
bool continues(std::string_view line) {
    return line.size() >= 4 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2]) && line[3] == '-';
}

}  // namespace

std::string ServerReply::text() const {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += "\r\n";
        out += lines[i];
    }
    return out;
}

std::string ServerReply::lastLineText() const {
    if (lines.empty() || lines.back().size() <= 4) return {};
    return lines.back().substr(4);
}

std::string_view ServerReply::status() const { return lines.empty() ? std::string_view() : lines.front(); }

void ReplyReader::reset(Mode mode) { reset(mode, Caps{}); }

void ReplyReader::reset(Mode mode, Caps caps) {
    mode_ = mode;
    caps_ = caps;
    lines_.clear();
    lines_.setCap(caps_.line);
    phase_ = Phase::Reply;
    dataExpected_ = false;
    current_ = {};
    sinceFeed_ = 0;
    failed_ = false;
}

void ReplyReader::expectData(std::size_t maxData, std::size_t maxLine) {
    dataExpected_ = true;
    maxData_ = maxData;
    maxDataLine_ = maxLine;
}

void ReplyReader::feed(std::string_view bytes) {
    if (failed_) return;
    lines_.append(bytes);
    sinceFeed_ = 0;
}

std::optional<ServerReply> ReplyReader::next() {
    if (failed_) return std::nullopt;
    // Data lines follow each other in the line reader's buffer: they are taken into
    // the reply a run at a time, not a line at a time.
    std::string_view run;
    const auto takeRun = [&] {
        current_.data.append(run);
        run = {};
    };
    for (;;) {
        if (phase_ == Phase::Discard) {
            if (!discard()) return std::nullopt;
            return finish();
        }
        std::string_view line;
        const LineReader::Result result = lines_.next(line);
        if (result == LineReader::Result::TooLong) {
            if (phase_ != Phase::Data) return fail();
            takeRun();
            startDiscard();
            continue;
        }
        if (result == LineReader::Result::NeedMore) {
            takeRun();
            if (phase_ == Phase::Data && current_.data.size() + lines_.size() > maxData_) {
                startDiscard();
                continue;
            }
            return std::nullopt;
        }
        if (phase_ == Phase::Data) {
            if (endsData(line)) {
                takeRun();
                return finish();
            }
            if (run.empty()) run = line;
            else if (line.data() == run.data() + run.size()) run = std::string_view(run.data(), run.size() + line.size());
            else {
                takeRun();
                run = line;
            }
            if (current_.data.size() + run.size() > maxData_) {
                takeRun();
                startDiscard();
            }
            continue;
        }
        if (caps_.queued != 0 && sinceFeed_ >= caps_.queued) return fail();
        current_.raw.append(line);
        current_.lines.emplace_back(WithoutLineEnd(line));
        if (mode_ == Mode::Pop3) {
            current_.positive = positiveStatus(current_.lines.front());
            if (!dataExpected_ || !current_.positive) return finish();
            phase_ = Phase::Data;
            serverCrlf_ = endsInCrlf(line);
            if (announcedOctets(current_.lines.front()) > maxData_) {
                startDiscard();
                continue;
            }
            // The data's lines have a cap of their own, CR counted, LF not.
            lines_.setCap(maxDataLine_ == 0 ? LineReader::kNoCap : maxDataLine_ + 1);
            continue;
        }
        if (current_.raw.size() > caps_.reply) return fail();
        if (!continues(line)) {
            current_.code = lineCode(current_.lines.front());
            for (const std::string& each : current_.lines)
                if (lineCode(each) != current_.code) current_.code = 0;
            return finish();
        }
    }
}

// From a server whose status line ends in CR LF only "." CR LF ends the data: a "."
// line with a bare LF is a line of a message the server did not dot-stuff, and taking
// it for the end would cut the message and delete the rest with it. A server that ends
// its lines in bare LF is read its own way.
bool ReplyReader::endsData(std::string_view line) const {
    if (WithoutLineEnd(line) != ".") return false;
    return !serverCrlf_ || endsInCrlf(line);
}

void ReplyReader::startDiscard() {
    phase_ = Phase::Discard;
    current_.overCap = true;
    current_.dropped += current_.data.size();
    current_.data = std::string();
    // Whatever the line reader holds starts at a line start: a data line not taken.
    atLineStart_ = true;
    dotSeen_ = 0;
}

// Looks for the "." line byte by byte, a run between line ends at a time, so neither
// a long line nor a long message is kept.
bool ReplyReader::discard() {
    const std::string_view bytes = lines_.pending();
    std::size_t i = 0;
    std::size_t endLine = 0;  // the "." line's octets: "." LF or "." CR LF
    bool ended = false;
    while (i < bytes.size() && !ended) {
        const char c = bytes[i];
        if (dotSeen_ == 1) {
            if (c == '\r') dotSeen_ = 2;
            else if (c == '\n' && !serverCrlf_) ended = true, endLine = 2;
            else {
                dotSeen_ = 0;
                atLineStart_ = c == '\n';
            }
            ++i;
        } else if (dotSeen_ == 2) {
            if (c == '\n') ended = true, endLine = 3;
            dotSeen_ = 0;
            atLineStart_ = false;
            ++i;
        } else if (atLineStart_ && c == '.') {
            dotSeen_ = 1;
            atLineStart_ = false;
            ++i;
        } else {
            const std::size_t lf = bytes.find('\n', i);
            i = lf == std::string_view::npos ? bytes.size() : lf + 1;
            atLineStart_ = lf != std::string_view::npos;
        }
    }
    if (!ended) {
        current_.dropped += bytes.size();
        lines_.clear();
        return false;
    }
    // The "." line itself is no data: the count stops before it.
    current_.dropped += i;
    current_.dropped = current_.dropped >= endLine ? current_.dropped - endLine : 0;
    const std::string rest(bytes.substr(i));
    lines_.clear();
    lines_.append(rest);
    return true;
}

ServerReply ReplyReader::finish() {
    ServerReply out = std::move(current_);
    current_ = {};
    phase_ = Phase::Reply;
    dataExpected_ = false;
    lines_.setCap(caps_.line);
    ++sinceFeed_;
    return out;
}

ServerReply ReplyReader::fail() {
    failed_ = true;
    lines_.clear();
    ServerReply out;
    out.tooLong = true;
    out.lines = std::move(current_.lines);
    out.raw = std::move(current_.raw);
    current_ = {};
    return out;
}

}  // namespace protocol
