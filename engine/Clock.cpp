#include "engine/Clock.h"

TDateTime TimeOfDayToDateTime(const TTimeOfDay& time)
{
    const std::int32_t msec = time.Hour * 3'600'000 + time.Minute * 60'000 + time.Second * 1000 + time.MSec;
    return static_cast<TDateTime>(msec) / MSecPerDay;
}

std::int32_t ElapsedMSec(TDateTime start, TDateTime end)
{
    TDateTime elapsed = end - start;
    if (elapsed < 0)
        elapsed += 1;
    return TimeToMSec(elapsed);
}
