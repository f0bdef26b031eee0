/*
 * Turns typed text into a 32-bit integer in one pass: it skips spaces, takes a prefix, gathers
 * digits with saturation, then applies the sign and clamps.
 */
#include "LenientInt.h"

#include <algorithm>
#include <limits>

namespace {

int DigitValue(char c, int base)
{
    int value = base;  // no digit
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value < base ? value : -1;
}

} // namespace

std::int32_t ReadLenientInt(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ')
        ++at;
    bool negative = false;
    int base = 10;
    if (at < text.size() && text[at] == '$') {
        base = 16;
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }

    // The magnitude saturates one past the largest int32, so that -2^31 still reads whole.
    constexpr std::int64_t Limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    std::size_t digits = 0;
    for (; at < text.size(); ++at, ++digits) {
        const int digit = DigitValue(text[at], base);
        if (digit < 0)
            break;
        // Capping at each step keeps the 64-bit product from overflowing, however many digits
        // follow.
        magnitude = std::min(magnitude * base + digit, Limit);
    }
    const bool whole = digits > 0 && at == text.size();
    // The sign counts only for a whole number: "-12" gives -12, "-12x" gives 12. "2147483648"
    // reaches Limit and is clamped to 2147483647; with a minus it gives -2147483648 exactly.
    const std::int64_t value = whole && negative ? -magnitude : magnitude;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
}
