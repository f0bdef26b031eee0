#pragma once

#include "engine/Clock.h"

// The machine's local time of day.
class TSystemClock final : public TClock {
public:
    TTimeOfDay LocalTimeOfDay() override;
};
