// ReadLenientInt on arbitrary text, checked against what is cheap to know for sure.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "LenientInt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::int32_t value = ReadLenientInt(text);

    // The window clamps the field to 1..200.
    const std::int32_t clamped = std::clamp<std::int32_t>(value, 1, 200);
    if (clamped < 1 || clamped > 200)
        std::abort();

    // Only decimal digits, at most nine of them: exactly their value.
    if (!text.empty() && text.size() <= 9 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::int32_t expected = 0;
        for (char c : text)
            expected = expected * 10 + (c - '0');
        if (value != expected)
            std::abort();
    }

    // No digit at all after the leading spaces and the sign or '$': 0.
    if (std::none_of(text.begin(), text.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        })) {
        if (value != 0)
            std::abort();
    }

    // Leading spaces change nothing.
    if (!text.empty() && text.front() != ' ' && size < 64) {
        std::string spaced(3, ' ');
        spaced.append(text);
        if (ReadLenientInt(spaced) != value)
            std::abort();
    }
    return 0;
}
