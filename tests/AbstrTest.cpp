/*
 * Checks the integer swap and the conversions between a time of day in milliseconds and a
 * TDateTime, where 1.0 is a whole day. Fixed cases cover rounding, wrapping and values that are
 * not finite, and a sweep over a day checks differences of two readings.
 */
#include "engine/Abstr.h"

#include <limits>

#include <gtest/gtest.h>

#include "engine/Clock.h"

namespace {

TEST(SwapInt, ExchangesTheValues)
{
    // The difference a - b is -2,147,483,654 here, beyond 32 bits, so a swap done by subtracting
    // would overflow.
    std::int32_t a = -7;
    std::int32_t b = 2'147'483'647;
    SwapInt(a, b);
    EXPECT_EQ(a, 2'147'483'647);
    EXPECT_EQ(b, -7);
}

TEST(TimeToMSec, ReadsTheTimeOfDay)
{
    struct Case {
        const char* name;
        TDateTime value;
        std::int32_t msec;
    } const cases[] = {
        {"midnight", 0.0, 0},
        {"noon", 0.5, 43'200'000},
        {"last millisecond of the day", 86'399'999.0 / MSecPerDay, 86'399'999},
        {"a whole day wraps to 0", 1.0, 0},
        {"the date is dropped", 3.25, 21'600'000},
        {"negative by magnitude", -0.25, 21'600'000},
        // 86,400,000 is 84,375 * 2^10, so these land exactly on a half millisecond.
        {"42,187.5 rounds to even 42,188", 1.0 / 2048, 42'188},
        {"126,562.5 rounds to even 126,562", 3.0 / 2048, 126'562},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 0},
        {"infinite", std::numeric_limits<double>::infinity(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TimeToMSec(c.value), c.msec);
    }
    // Only the range is required of so large a value, not a particular millisecond.
    const std::int32_t huge = TimeToMSec(1e300);  // beyond 64-bit milliseconds
    EXPECT_GE(huge, 0);
    EXPECT_LT(huge, MSecPerDay);
}

// The difference of two readings, with a day added when negative, is their distance
// in whole milliseconds modulo a day, for every reading of a day sampled each 997 ms.
TEST(TimeToMSec, DifferencesOfReadingsAreExact)
{
    const std::int32_t ends[] = {0, 1, 999, 43'200'000, 86'399'999};
    for (std::int32_t end : ends)
        for (std::int32_t start = 0; start < MSecPerDay; start += 997) {
            TDateTime elapsed = static_cast<TDateTime>(end) / MSecPerDay - static_cast<TDateTime>(start) / MSecPerDay;
            // An end of 0 and a start of 997 give a negative fraction; the added day turns it into
            // 86,399,003 ms.
            if (elapsed < 0)
                elapsed += 1;
            // The % of C++ keeps the sign of the dividend: -997 stays -997, a day makes it
            // 86,399,003, and the second % brings differences that were not negative back under a
            // day.
            const std::int32_t expected = ((end - start) % MSecPerDay + MSecPerDay) % MSecPerDay;
            ASSERT_EQ(TimeToMSec(elapsed), expected) << "start " << start << " end " << end;
        }
}

TEST(TimeOfDayToDateTime, CountsMillisecondsOfTheDay)
{
    EXPECT_EQ(TimeToMSec(TimeOfDayToDateTime({23, 59, 59, 999})), 86'399'999);
    // The sum is 46,800,000 + 300,000 + 7,000 + 42 = 47,107,042.
    EXPECT_EQ(TimeToMSec(TimeOfDayToDateTime({13, 5, 7, 42})), 13 * 3'600'000 + 5 * 60'000 + 7'000 + 42);
}

} // namespace
