#pragma once
// LoginThrottle: how fast the local POP3 server lets passwords be tried, over all of
// its connections together.
//
// A program on this machine that guesses at the user's password may open as many
// connections as it likes; what it may not do is have more than about one password a
// second checked. Every wrong password uses up one second of the rate (a burst of
// kBurst after a quiet spell); while the rate is used up, a PASS is refused at once
// without being checked, with the same answer whether it was right or wrong, so the
// refusal tells a guesser nothing. A right password uses up nothing: when no one is
// guessing it is answered at once, and during a flood the user's mail program is
// refused with the others and gets in within a second or two after the flood ends.
// Nobody waits for anybody else's guesses: the delay of a wrong answer (the server
// form's kLoginFailureDelayMs) is that session's own.
//
// Refused attempts are logged at LogLevel 0, the first at once and then at most once a
// minute with their count.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/util/CountedReport.h"

namespace protocol {

class LoginThrottle {
public:
    // One checked wrong password per interval, on average.
    static constexpr std::int64_t kCheckIntervalMs = 1000;
    // Wrong passwords that may be checked one right after the other after a quiet spell
    // (a mail program with a few accounts that has an old password in all of them).
    static constexpr int kBurst = 3;
    static constexpr std::int64_t kReportIntervalMs = 60 * 1000;
    // The answer to a PASS that is not checked.
    static constexpr const char* kRefusal = "-ERR [IN-USE] try again later";

    // clock: milliseconds of a monotonic clock.
    explicit LoginThrottle(std::function<std::int64_t()> clock);

    // Whether a password may be checked now; when not, the refusal is counted and
    // reported.
    bool MayCheck();
    // A checked password was wrong.
    void Failed();
    // Writes the refusals held back once their minute is over; the server calls it
    // now and then, so the end of a flood is reported too.
    void ReportDue();
    // Refused attempts since the throttle was made.
    std::size_t RefusedCount() const { return refused_; }

private:
    void report(std::size_t count);

    std::function<std::int64_t()> clock_;
    // When the rate will be whole again: each wrong password moves it one interval on.
    std::int64_t fullAt_ = 0;
    std::size_t refused_ = 0;
    logs::CountedReport report_{kReportIntervalMs};
};

}  // namespace protocol
