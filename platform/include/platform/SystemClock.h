#pragma once

#include <cstdint>

#include "engine/Clock.h"

// The machine's local time of day.
class TSystemClock final : public TClock {
public:
    TTimeOfDay LocalTimeOfDay() override;
};

// Now, in milliseconds since 1970-01-01 00:00 UTC.
std::int64_t MillisecondsSinceEpoch();
