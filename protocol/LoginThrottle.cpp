/*
 * Keeps one deadline, fullAt_, that each wrong password moves an interval on; a check passes while
 * it lies at most kBurst-1 intervals ahead.
 */
#include "protocol/LoginThrottle.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/util/Log.h"

namespace protocol {

LoginThrottle::LoginThrottle(std::function<std::int64_t()> clock) : clock_(std::move(clock)) {}

bool LoginThrottle::MayCheck() {
    const std::int64_t now = clock_();
    // From a quiet spell, three failures put fullAt_ at now+3000; 3000 exceeds 2000, so the fourth
    // attempt is refused.
    if (fullAt_ - now <= (kBurst - 1) * kCheckIntervalMs) return true;
    ++refused_;
    report(report_.Count(now));
    return false;
}

void LoginThrottle::Failed() { fullAt_ = std::max(fullAt_, clock_()) + kCheckIntervalMs; }

void LoginThrottle::ReportDue() { report(report_.Due(clock_())); }

void LoginThrottle::report(std::size_t count) {
    if (count == 0) return;
    MiscFuncs::WriteLog(0, "#", "POP3 Server Error! Passwords are tried too fast: " + std::to_string(count) +
                                    " login attempts refused unchecked");
}

}  // namespace protocol
