#include "engine/WagonNumber.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(WagonCheckDigit, WeighsAndAddsTheDigitsOfTheProducts)
{
    struct Case {
        const char* firstSeven;
        int check;
    } const cases[] = {
        {"6673056", 5},  // 12,6,14,3,0,5,12 -> 3+6+5+3+0+5+3 = 25 -> 5
        {"0000000", 0},  // (10 - 0) mod 10
        {"9999999", 7},  // 18 gives 9 four times, plus 9 three times: 63
        {"5000000", 9},  // 10 -> 1
        {"123456", -1},
        {"12345678", -1},
        {"12a4567", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WagonCheckDigit(c.firstSeven), c.check) << c.firstSeven;
}

TEST(HasValidCheckDigit, NeedsEightDigitsEndingInTheirCheckDigit)
{
    EXPECT_TRUE(HasValidCheckDigit("66730565"));
    EXPECT_FALSE(HasValidCheckDigit("66730566"));
    EXPECT_FALSE(HasValidCheckDigit("6673056"));
    EXPECT_FALSE(HasValidCheckDigit("667305650"));
    EXPECT_FALSE(HasValidCheckDigit(""));
    EXPECT_FALSE(HasValidCheckDigit("6673O565"));
}

// The rule catches every change of a single digit: each digit's weighted digit sum
// differs for every other value of that digit.
TEST(HasValidCheckDigit, CatchesEverySingleDigitChange)
{
    for (const std::string valid : {"66730565", "00000000", "31807431", "99999997", "50000009"}) {
        ASSERT_TRUE(HasValidCheckDigit(valid)) << valid;
        for (std::size_t i = 0; i < valid.size(); ++i)
            for (char digit = '0'; digit <= '9'; ++digit) {
                if (digit == valid[i])
                    continue;
                std::string changed = valid;
                changed[i] = digit;
                EXPECT_FALSE(HasValidCheckDigit(changed)) << changed;
            }
    }
}

} // namespace
