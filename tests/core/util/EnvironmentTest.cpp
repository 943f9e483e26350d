#include "core/util/Environment.h"

#include <gtest/gtest.h>

TEST(Environment, ClockCanBePinnedAndRestored) {
    env::SetClock([] { return env::LocalTime{2026, 12, 8, 7, 52, 6}; });
    EXPECT_EQ(env::Now().minute, 52);
    env::SetClock(nullptr);
    EXPECT_GE(env::Now().year, 2024);
}
