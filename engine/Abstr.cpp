#include "engine/Abstr.h"

#include <cmath>
#include <cstdint>

void SwapInt(std::int32_t& a, std::int32_t& b)
{
    const std::int32_t kept = a;
    a = b;
    b = kept;
}

std::int32_t TimeToMSec(TDateTime value)
{
    // Extended precision and the default rounding mode (to nearest, ties to even),
    // so that a difference of two whole-millisecond readings comes back exact.
    const long double msec = std::nearbyint(static_cast<long double>(value) * MSecPerDay);
    if (!std::isfinite(msec))
        return 0;
    // fmod of integral values is exact, and keeps magnitudes beyond 64 bits in range.
    const auto t = static_cast<std::uint32_t>(std::fmod(std::fabs(msec), static_cast<long double>(MSecPerDay)));

    const std::uint16_t minutesOfDay = static_cast<std::uint16_t>(t / 60'000);
    const std::uint16_t msecOfMinute = static_cast<std::uint16_t>(t % 60'000);
    const std::uint16_t hours = minutesOfDay / 60;
    const std::uint16_t minutes = minutesOfDay % 60;
    const std::uint16_t seconds = msecOfMinute / 1000;
    const std::uint16_t msecs = msecOfMinute % 1000;
    return msecs + seconds * 1000 + minutes * 60'000 + hours * 3'600'000;
}
