#pragma once

// What the log takes, the same for both stores: checked before anything is written, so
// that a refused wagon leaves no trace.

#include <cstddef>
#include <cstdint>

#include "log/WagonLog.h"

inline constexpr std::size_t MaxCropBytes = 8u << 20;
inline constexpr std::size_t MaxTextBytes = 4096;  // a source, a frame's name, a number, an event's text
inline constexpr std::size_t MaxCandidates = 16;
inline constexpr std::size_t MaxListed = 1000;  // wagons or events one call gives

// Each throws TWagonLogError naming what is wrong.
void CheckNewWagon(const TNewWagon& wagon);
void CheckCorrection(const TCorrection& correction);
void CheckEvent(const TWatchEvent& event);
// The number prefix is digits only: anything else is refused rather than matching nothing,
// so that a caller's mistake is seen.
void CheckQuery(const TWagonQuery& query);

// A requested count of rows, capped at MaxListed.
std::int64_t ListedLimit(std::size_t requested);
