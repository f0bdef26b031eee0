#include "platform/SystemClock.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemClock, GivesAValidTimeOfDay)
{
    TSystemClock clock;
    const TTimeOfDay time = clock.LocalTimeOfDay();
    EXPECT_LE(time.Hour, 23);
    EXPECT_LE(time.Minute, 59);
    EXPECT_LE(time.Second, 59);
    EXPECT_LE(time.MSec, 999);
}

} // namespace
