/*
 * Reads the system clock, as a local time of day or as milliseconds since the epoch.
 */
#include "platform/SystemClock.h"

#include <chrono>
#include <ctime>

TTimeOfDay TSystemClock::LocalTimeOfDay()
{
    // One reading serves both seconds and milliseconds, so the two cannot straddle a tick.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto msec = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    TTimeOfDay time;
    time.Hour = static_cast<std::uint16_t>(local.tm_hour);
    time.Minute = static_cast<std::uint16_t>(local.tm_min);
    // A leap second reads as the last second of its minute.
    time.Second = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    // The remainder keeps the sign of a time before the epoch: -250 becomes 750.
    time.MSec = static_cast<std::uint16_t>(msec < 0 ? msec + 1000 : msec);
    return time;
}

std::int64_t MillisecondsSinceEpoch()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
