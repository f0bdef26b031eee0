#include "LenientInt.h"

#include <climits>

#include <gtest/gtest.h>

namespace {

TEST(ReadLenientInt, GivesANumberForEveryText)
{
    struct Case {
        const char* text;
        std::int32_t value;
    } const cases[] = {
        {"1", 1},
        {"0050", 50},
        {"+7", 7},
        {"-5", -5},
        {"   42", 42},
        {"12abc", 12},
        {"-3x", 3},  // not a number as a whole: the digits' value without the sign
        {"+3x", 3},
        {"42 ", 42},
        {"", 0},
        {"   ", 0},
        {"abc", 0},
        {"-", 0},
        {"$1F", 31},
        {"$ff", 255},
        {"$1G", 1},
        {"$", 0},
        {"-$5", 0},
        {"\t5", 0},  // only spaces are skipped
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
        {"99999999999x", INT_MAX},
        {"$FFFFFFFFFF", INT_MAX},
        {"5\xD0\x96", 5},  // a Cyrillic letter after the digits
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadLenientInt(c.text), c.value) << '"' << c.text << '"';
}

} // namespace
