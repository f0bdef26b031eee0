/*
 * Checks that times in milliseconds since 1970 turn into ISO 8601 text and back without loss, and
 * that reading takes a fixed set of forms and refuses the rest with an empty optional. The first
 * test goes through both functions, the second through reading alone.
 */
#include "IsoTime.h"

#include <random>

#include <gtest/gtest.h>

namespace {

TEST(IsoTime, ReadsBackEveryTimeItWrites)
{
    // A fixed seed makes a run draw the same times again, so a failure can be repeated.
    std::mt19937_64 random(7);
    // 1970 to 9999, to the millisecond.
    std::uniform_int_distribution<TLogTime> times(0, 253402300799999);
    for (int i = 0; i < 100000; ++i) {
        const TLogTime time = times(random);
        const std::string text = FormatIsoTime(time);
        ASSERT_EQ(ParseIsoTime(text), time) << text;
    }
    EXPECT_EQ(FormatIsoTime(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(FormatIsoTime(951782400000), "2000-02-29T00:00:00.000Z");
    // A negative time must round down to the day before: one millisecond before 1970 is
    // 23:59:59.999. Reading refuses 1969, so the random times above start at 0.
    EXPECT_EQ(FormatIsoTime(-1), "1969-12-31T23:59:59.999Z");
}

TEST(IsoTime, ReadsTheFormsOfIso8601AndNothingElse)
{
    // 2026-12-19T22:40:01.120Z.
    constexpr TLogTime Time = 1797720001120;
    // Digits past the millisecond are cut, not rounded: .1209999 stays 120. An offset is
    // subtracted, so 17:10 at -05:30 is 22:40 UTC.
    struct Case {
        const char* text;
        std::optional<TLogTime> time;
    } const cases[] = {
        {"2026-12-19T22:40:01.120Z", Time},
        {"2026-12-19T22:40:01.12Z", Time},
        {"2026-12-19T22:40:01.1209999Z", Time},
        {"2026-12-19T22:40:01,120Z", Time},
        {"2026-12-19t22:40:01.120z", Time},
        {"2026-12-19 22:40:01.120", Time},
        {"2026-12-19T23:40:01.120+01:00", Time},
        {"2026-12-19T17:10:01.120-05:30", Time},
        {"2026-12-19T22:40", Time - 1120},
        {"2026-12-19", Time - (22 * 3600 + 40 * 60 + 1) * 1000 - 120},
        {"2024-02-29", 1709164800000},
        {"2026-02-29", std::nullopt},
        {"2026-04-31", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-00-10", std::nullopt},
        {"1969-12-31", std::nullopt},
        {"2026-12-19T24:00", std::nullopt},
        {"2026-12-19T22:60", std::nullopt},
        {"2026-12-19T22:40:61", std::nullopt},
        {"2026-12-19T22:40:01.", std::nullopt},
        {"2026-12-19T22", std::nullopt},
        {"2026-12-19T22:40:01+0100", std::nullopt},
        {"2026-12-19T22:40:01Zjunk", std::nullopt},
        {"2026-1-19", std::nullopt},
        {"+2026-12-19", std::nullopt},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseIsoTime(c.text), c.time);
    }
}

} // namespace
