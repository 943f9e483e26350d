#include "core/util/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>

#include "core/util/Environment.h"

namespace {

std::int16_t g_logLevel = 0;

// One of the two logs, kept open between lines (an open per line costs four calls more).
struct OpenLog {
    std::string path;
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t size = 0;  // as opened, plus what this process wrote since
    std::int64_t cutAfter = 0;  // no cut is tried before the file passes this size
};

OpenLog g_programLog, g_messageLog;

// The program log's bound while the program runs, and what cuts it back.
std::int64_t g_programLogBound = 0;
std::function<void()> g_cutProgramLog;
bool g_cutting = false;

// A line repeated many times a second (a refusal in a flood) is written the first
// kBurstLines times; the rest of that second is counted and written as one line.
constexpr int kBurstLines = 10;
struct Burst {
    std::string kindAndText;  // of the last line asked for
    std::string stamp;        // its second, which the lines held back share
    int seen = 0;             // times asked for in that second
    std::int64_t held = 0;    // times not written
};
Burst g_burst;

// Whether log.fd is still the file at its path: the log trim renames a shorter copy
// over it, another program may remove it. While the file is open its inode number
// cannot be given to another file, so device and inode tell.
bool stillThere(const OpenLog& log, const std::string& path) {
    struct stat st;
    return log.fd >= 0 && log.path == path && ::stat(path.c_str(), &st) == 0 && st.st_dev == log.device &&
           st.st_ino == log.inode;
}

void appendLine(OpenLog& log, const char* fileName, const std::string& line) {
    const std::string path = (env::ProgramFolder() / fileName).string();
    if (!stillThere(log, path)) {
        if (log.fd >= 0) ::close(log.fd);
        log = OpenLog{};
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return;
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return;
        }
        log = OpenLog{path, fd, st.st_dev, st.st_ino, static_cast<std::int64_t>(st.st_size)};
    }
    // One write, as fwrite of a line this short did: a reader sees whole lines.
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t n = ::write(log.fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(n));
        log.size += n;
    }
}

void appendProgramLine(const std::string& line) {
    appendLine(g_programLog, logs::kProgramLogName, line);
    if (g_programLogBound <= 0 || g_programLog.size <= std::max(g_programLogBound, g_programLog.cutAfter) ||
        !g_cutProgramLog || g_cutting)
        return;
    // The cut logs its own failures: they must not cut again.
    g_cutting = true;
    g_cutProgramLog();
    g_cutting = false;
    // The next line finds the shorter file at the path and opens it, which forgets
    // cutAfter. A cut that left this file as it was (a full disk) is tried again only
    // once the file has grown by half the bound more, not at every line of a flood.
    g_programLog.cutAfter = g_programLog.size + g_programLogBound / 2;
}

std::string programLine(const std::string& stamp, std::string_view kindAndText) {
    std::string line = stamp;
    line.reserve(line.size() + kindAndText.size() + 4);
    line += "  ";
    line += kindAndText;
    line += "\r\n";
    return line;
}

// Writes the count of the lines a burst held back, as one line of their own text.
void writeHeld() {
    if (g_burst.held == 0) return;
    const std::string count = " (" + std::to_string(g_burst.held) + " times more)";
    g_burst.held = 0;
    appendProgramLine(programLine(g_burst.stamp, g_burst.kindAndText + count));
}

}  // namespace

namespace logs {

std::string OneLineText(std::string_view text, std::size_t cap) {
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (text.ends_with('\r')) text.remove_suffix(1);
    const bool cut = text.size() > cap;
    if (cut) text = text.substr(0, cap);
    std::string out;
    out.reserve(text.size() + (cut ? kLogCutMark.size() : 0));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (c == '\n') out += ' ';
        else if ((c < 0x20 && c != '\t') || c == 0x7F) out += '?';
        else out += static_cast<char>(c);
    }
    if (cut) out += kLogCutMark;
    return out;
}

std::int16_t LogLevel() { return g_logLevel; }

void SetProgramLogBound(std::int64_t bytes, std::function<void()> cut) {
    g_programLogBound = bytes;
    g_cutProgramLog = std::move(cut);
}

void FlushProgramLog() { writeHeld(); }
void SetLogLevel(std::int16_t level) { g_logLevel = level; }

std::string LogTimestamp() {
    const env::LocalTime t = env::Now();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d-%02d-%04d %02d:%02d:%02d", t.month % 100, t.day % 100,
                  t.year % 10000, t.hour % 100, t.minute % 100, t.second % 100);
    return buf;
}

}  // namespace logs

namespace MiscFuncs {

void WriteLog(std::int16_t level, std::string_view kind, std::string_view text) {
    if (level > g_logLevel) return;
    std::string stamp = logs::LogTimestamp();
    std::string kindAndText(kind);
    kindAndText += ' ';
    kindAndText += logs::OneLineText(text);
    if (kindAndText == g_burst.kindAndText && stamp == g_burst.stamp) {
        if (++g_burst.seen > kBurstLines) {
            ++g_burst.held;
            return;
        }
    } else {
        writeHeld();
        g_burst.kindAndText = kindAndText;
        g_burst.stamp = stamp;
        g_burst.seen = 1;
    }
    appendProgramLine(programLine(stamp, kindAndText));
}

void WriteMessageLog(std::string_view sender, std::string_view action, std::string_view reason) {
    std::string line = logs::LogTimestamp();
    line += " Message from ";
    line += logs::OneLineText(sender);
    line += ' ';
    line += logs::OneLineText(action);
    line += " because ";
    line += logs::OneLineText(reason);
    line += "\r\n";
    appendLine(g_messageLog, logs::kMessageLogName, line);
}

}  // namespace MiscFuncs
