// The real program under a flood of refused connections, and under clients that hold
// the local POP3 server's slots by sending a line a byte at a time.
//
// The flood: all 255 slots are held by quiet clients, then threads of ours connect
// and reset (half of them once they have read the program's answer: its close, or a
// greeting), 200,000 connections or until the time bound. Meanwhile and after it, one holder at a time leaves and a new client
// takes its slot: it must be greeted within a second. The flood comes at 20,000
// connections a second, the rate of the floods that once froze the program for minutes. The program's memory must come
// back to its level, its log must stay under its bound (twice MaxLogSize), and
// SIGTERM must end it as usual. GLP_FLOOD_SECONDS and GLP_FLOOD_AFTER_SECONDS run it
// longer and watch it longer afterwards, and GLP_FLOOD_CONNECTIONS makes it larger,
// for the figures; each second's CPU and RSS are printed.
#include <QProcess>
#include <QProcessEnvironment>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/formats/CIniFile.h"
#include "core/program/ProgramFiles.h"
#include "core/TempFolder.h"
#include "ProgramProcessSupport.h"
#include "platform/EventWait.h"
#include "support/CommandLineRun.h"
#include "support/Peers.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr qint64 kStartMs = 20000;
constexpr qint64 kEndMs = 15000;
constexpr int kSlots = 255;
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build runs the program several times slower: a tenth of the flood
// still goes through every path, and the times it must keep are the same.
constexpr long kFloodConnections = 20000;
constexpr long kFloodRate = 2000;  // connections a second
#else
constexpr long kFloodConnections = 200000;
constexpr long kFloodRate = 20000;  // connections a second
#endif
constexpr int kFloodThreads = 16;
constexpr qint64 kGreetingMs = 1000;
constexpr long kRssSlackKb = 20 * 1024;

long envNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atol(text) : fallback;
}

// A blocking client socket connected to 127.0.0.1:port, or -1.
int connectTo(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Closes with a reset: no TIME_WAIT is left behind, so a long flood never runs out
// of local ports.
void resetClose(int fd) {
    const linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

// Reads until the text has come, the peer closed or the time is up.
bool readUntil(int fd, const std::string& text, int ms, std::string* got = nullptr) {
    std::string bytes;
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (bytes.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    if (got != nullptr) *got = bytes;
    return bytes.find(text) != std::string::npos;
}

// A client greeted by the server: its socket, or -1 when it was refused or not
// greeted in time.
int greetedClient(quint16 port, int ms) {
    const int fd = connectTo(port);
    if (fd < 0) return -1;
    if (readUntil(fd, "\r\n", ms)) return fd;
    resetClose(fd);
    return -1;
}

struct Usage {
    long rssKb = 0;
    long cpuTicks = 0;  // user and system
};

Usage usageOf(qint64 pid) {
    Usage u;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) u.rssKb = std::atol(line.c_str() + 6);
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = all.rfind(')');
    if (close != std::string::npos) {
        std::istringstream fields(all.substr(close + 2));
        std::string skip;
        for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
        long utime = 0, stime = 0;
        fields >> utime >> stime;
        u.cpuTicks = utime + stime;
    }
    return u;
}

class ProgramFloodTest : public testing_support::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        platform::InstallEventPump();
        testing_support::PrepareProgramFolder(dir(), pop3Port.port(), smtpPort.port());
    }
    void TearDown() override {
        for (int fd : holders) resetClose(fd);
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(kEndMs);
        }
        TempFolderTest::TearDown();
    }

    void startProgram() {
        testing_support::StartProgramProcess(program, dir());
        ASSERT_TRUE(program.waitForStarted(kStartMs));
        ASSERT_TRUE(platform::WaitUntil(
            [&] { return fs::exists(dir() / "glpcs.flg") || program.state() == QProcess::NotRunning; }, kStartMs));
        ASSERT_EQ(program.state(), QProcess::Running);
    }

    // Takes every slot with a quiet client.
    void fillSlots() {
        while (holders.size() < kSlots) {
            const int fd = greetedClient(pop3Port.port(), 5000);
            ASSERT_GE(fd, 0) << "slot " << holders.size() + 1;
            holders.push_back(fd);
        }
    }

    // One holder leaves; a new client must be greeted within kGreetingMs of that,
    // trying again while the flood takes the free slot first. The time it took.
    qint64 swapHolder() {
        resetClose(holders.front());
        holders.pop_front();
        const auto left = Clock::now();
        for (;;) {
            const qint64 spent =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - left).count();
            if (spent > 5 * kGreetingMs) return spent;
            const int fd = greetedClient(pop3Port.port(), static_cast<int>(5 * kGreetingMs - spent));
            if (fd < 0) {
                ++refusedProbes;
                continue;
            }
            holders.push_back(fd);
            return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - left).count();
        }
    }

    std::uintmax_t logSize() {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(dir() / "glplog.txt", ec);
        return ec ? 0 : size;
    }

    const testing_support::ReservedPort pop3Port, smtpPort;
    QProcess program;
    std::deque<int> holders;
    long refusedProbes = 0;  // new clients that found the slot taken by the flood
};

TEST_F(ProgramFloodTest, AFloodOfRefusedConnectionsCostsNothingAfterwards) {
    startProgram();
    fillSlots();
    const qint64 pid = program.processId();
    const long floodSeconds = envNumber("GLP_FLOOD_SECONDS", 30);
    const long floodConnections = envNumber("GLP_FLOOD_CONNECTIONS", kFloodConnections);
    const long afterSeconds = envNumber("GLP_FLOOD_AFTER_SECONDS", 5);
    const long tick = ::sysconf(_SC_CLK_TCK);
    const Usage level = usageOf(pid);

    std::atomic<long> made{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> flood;
    const auto floodStart = Clock::now();
    // Many at once: a connection the full accept queue drops is tried again a second
    // later, and the others go on meanwhile.
    for (int t = 0; t < kFloodThreads; ++t)
        flood.emplace_back([&, t] {
            // Paced at kFloodRate in all, the rate of the floods that froze it.
            for (long k = 0; !stop && made < floodConnections; ++k) {
                std::this_thread::sleep_until(floodStart + std::chrono::microseconds(
                                                                (k * kFloodThreads + t) * 1000000 / kFloodRate));
                const int fd = connectTo(pop3Port.port());
                if (fd >= 0) {
                    // Half of them read what they get (the server's close, or a
                    // greeting when a slot was free) and leave: the server takes each of
                    // those; the others leave before it can.
                    if (t % 2 == 0) readUntil(fd, "\r\n", 1000);
                    resetClose(fd);
                    ++made;
                }
                if (Clock::now() - floodStart > std::chrono::seconds(floodSeconds)) break;
            }
        });

    qint64 slowestGreeting = 0;
    long mostRss = 0;
    std::uintmax_t mostLog = 0;
    Usage last = level;
    auto lastAt = Clock::now();
    const auto sample = [&](const char* phase) {
        const Usage now = usageOf(pid);
        const double seconds = std::chrono::duration<double>(Clock::now() - lastAt).count();
        std::printf("[ figures ] %s: refused %ld, CPU %.0f %%, RSS %ld MB, log %ju bytes\n", phase, made.load(),
                    100.0 * static_cast<double>(now.cpuTicks - last.cpuTicks) / static_cast<double>(tick) / seconds,
                    now.rssKb / 1024, logSize());
        last = now;
        lastAt = Clock::now();
        mostRss = std::max(mostRss, now.rssKb);
    };
    bool flooding = true;
    while (flooding) {
        flooding = made < floodConnections && Clock::now() - floodStart < std::chrono::seconds(floodSeconds);
        for (int i = 0; i < 4 && flooding; ++i) {
            const qint64 greeting = swapHolder();
            if (greeting > 200) std::printf("[ figures ] a new client greeted after %lld ms\n", static_cast<long long>(greeting));
            slowestGreeting = std::max(slowestGreeting, greeting);
            mostLog = std::max(mostLog, logSize());
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        sample("during the flood");
    }
    stop = true;
    for (std::thread& t : flood) t.join();
    const long refused = made.load();
    std::printf("[ figures ] %ld connections in %.1f s\n", refused,
                std::chrono::duration<double>(Clock::now() - floodStart).count());
    EXPECT_GE(refused, std::min(floodConnections, 20000L)) << "the flood did not get through";
    // The connections the server took and refused (the others had gone before it
    // took them), as its log counts them.
    long logged = 0;
    const std::string log = programLog();
    const std::string refusal = "Maximum session limit exceeded !";
    for (std::size_t at = log.find(refusal); at != std::string::npos; at = log.find(refusal, at + 1)) {
        ++logged;
        if (log.compare(at + refusal.size(), 2, " (") == 0) logged += std::atol(log.c_str() + at + refusal.size() + 2);
    }
    std::printf("[ figures ] %ld of them refused by the server as its log counts them\n", logged);

    long settledRss = 0;
    for (long second = 0; second < afterSeconds; ++second) {
        slowestGreeting = std::max(slowestGreeting, swapHolder());
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        sample("after the flood");
        settledRss = last.rssKb;
    }
    EXPECT_LE(slowestGreeting, kGreetingMs) << "a free slot was not given to a new client in time ("
                                             << refusedProbes << " tries found it taken)";
#if !defined(__SANITIZE_ADDRESS__)
    // (The sanitizer keeps freed memory in its quarantine: its RSS says nothing here.)
    EXPECT_LE(settledRss, level.rssKb + kRssSlackKb) << "RSS " << level.rssKb << " KB before, " << mostRss
                                                      << " KB at most";
#endif
    // Twice MaxLogSize (32 KB by default), and the line that passed it.
    EXPECT_LE(mostLog, 2u * 32 * 1024 + 1024);

    program.terminate();
    ASSERT_TRUE(platform::WaitUntil([&] { return program.state() == QProcess::NotRunning; }, kEndMs))
        << "SIGTERM not honoured";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace
