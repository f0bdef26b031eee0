#include "Clock.h"

TDateTime TimeOfDayToDateTime(const TTimeOfDay& time)
{
    const std::int32_t msec = time.Hour * 3'600'000 + time.Minute * 60'000 + time.Second * 1000 + time.MSec;
    return static_cast<TDateTime>(msec) / MSecPerDay;
}
