#pragma once

#include <cstdint>

#include "engine/Abstr.h"

// A local time of day to the millisecond.
struct TTimeOfDay {
    std::uint16_t Hour = 0;     // 0..23
    std::uint16_t Minute = 0;   // 0..59
    std::uint16_t Second = 0;   // 0..59
    std::uint16_t MSec = 0;     // 0..999
};

// Where a recognition run reads the time; the platform gives the real one, tests
// give readings of their own.
class TClock {
public:
    virtual ~TClock() = default;
    virtual TTimeOfDay LocalTimeOfDay() = 0;
};

// One reading, every time: for runs whose timing does not matter.
class TFixedClock final : public TClock {
public:
    explicit TFixedClock(TTimeOfDay time = {}) : time_(time) {}
    TTimeOfDay LocalTimeOfDay() override { return time_; }

private:
    TTimeOfDay time_;
};

// The reading as a date-time value without a date: 0 <= result < 1 for a valid time.
TDateTime TimeOfDayToDateTime(const TTimeOfDay& time);

// Milliseconds from one reading to a later one (TimeToMSec): a run that passed
// midnight ends on the next day.
std::int32_t ElapsedMSec(TDateTime start, TDateTime end);
