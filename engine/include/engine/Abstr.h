#pragma once

#include <cstdint>

// A date-time value: days, with the time of day as the fraction
// (one millisecond is 1/86,400,000 of a day).
using TDateTime = double;

constexpr std::int32_t MSecPerDay = 86'400'000;

// Exchanges the two values.
void SwapInt(std::int32_t& a, std::int32_t& b);

// Milliseconds since midnight of the value's time of day, 0..86,399,999. The value is
// rounded to whole milliseconds (ties to even); a negative value counts by its
// magnitude; a value that is not finite gives 0.
std::int32_t TimeToMSec(TDateTime value);
