#include "protocol/LoginThrottle.h"

#include <gtest/gtest.h>

#include "core/TempFolder.h"

namespace {

using protocol::LoginThrottle;

class LoginThrottleTest : public testing_support::TempFolderTest {
protected:
    std::int64_t now = 5'000'000;
    LoginThrottle throttle{[this] { return now; }};

    std::size_t reportLines() const {
        const std::string log = programLog();
        std::size_t count = 0;
        for (std::size_t at = 0; (at = log.find("Passwords are tried too fast", at)) != std::string::npos; ++at) ++count;
        return count;
    }
};

// A burst after a quiet spell, then one wrong password a second; right passwords use
// up nothing, and whoever comes while the rate is used up is refused, whatever he sends.
TEST_F(LoginThrottleTest, WrongPasswordsUseUpTheRateAndRightOnesDoNot) {
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(throttle.MayCheck()) << "right passwords only: " << i;
    for (int i = 0; i < LoginThrottle::kBurst; ++i) {
        ASSERT_TRUE(throttle.MayCheck()) << i;
        throttle.Failed();
    }
    EXPECT_FALSE(throttle.MayCheck());
    now += LoginThrottle::kCheckIntervalMs - 1;
    EXPECT_FALSE(throttle.MayCheck());
    now += 1;
    ASSERT_TRUE(throttle.MayCheck());
    throttle.Failed();
    EXPECT_FALSE(throttle.MayCheck()) << "one a second from here on";
    // A long flood of refusals does not push the end of the wait further out.
    for (int i = 0; i < 1000; ++i) EXPECT_FALSE(throttle.MayCheck());
    now += LoginThrottle::kCheckIntervalMs;
    EXPECT_TRUE(throttle.MayCheck());
    EXPECT_EQ(throttle.RefusedCount(), 1003u);
}

// The first refusal is logged at once, the rest at most once a minute with their count,
// also when the flood has ended by then.
TEST_F(LoginThrottleTest, AFloodIsLoggedAtMostOnceAMinuteWithItsCount) {
    for (int i = 0; i < LoginThrottle::kBurst; ++i) throttle.Failed();
    EXPECT_FALSE(throttle.MayCheck());
    EXPECT_TRUE(logHas("POP3 Server Error! Passwords are tried too fast: 1 login attempts refused unchecked"))
        << programLog();
    for (int i = 0; i < 499; ++i) {
        now += 100;
        for (int j = 0; j < LoginThrottle::kBurst; ++j) throttle.Failed();
        EXPECT_FALSE(throttle.MayCheck());
        throttle.ReportDue();
    }
    EXPECT_EQ(reportLines(), 1u) << "49.9 s into the flood";
    now += 10'100;
    throttle.ReportDue();
    EXPECT_EQ(reportLines(), 2u);
    EXPECT_TRUE(logHas("Passwords are tried too fast: 499 login attempts refused unchecked"));
    now += 120'000;
    throttle.ReportDue();
    EXPECT_EQ(reportLines(), 2u) << "nothing new, nothing written";
}

}  // namespace
