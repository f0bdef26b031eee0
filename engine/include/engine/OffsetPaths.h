#pragma once

// Where the offset search ends when the distance is a plain quadratic in the offset,
// Q(x) = n x^2 + 2 s x + c with n >= 1: the fast paths' shortcut past the search.
//
// The search only compares distances, and Q(a) - Q(b) = (a - b) (n (a + b) + 2 s): its
// sign is that of a - b times that of the whole number a + b against v = -2 s / n,
// twice the vertex. So the path depends on n, s and c only through floor(v) and
// whether v is whole: a few thousand classes, each searched once, at compile time, by
// the search itself.

#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/AlignmentSearch.h"
#include "engine/CompVec.h"

namespace offset_paths {

struct TOffsetPath {
    std::int16_t Offset;   // where the search ends
    std::int16_t Lowest;   // the least offset it evaluates
    std::int16_t Highest;  // the greatest
};

// The classes held: v within +-510, which covers every column pair of intensities
// 0..255, where |s| <= 255 n.
constexpr std::int32_t MaxVertexTwice = 2 * MaxIntensity;
// Whole v from -510 to 510 at even indices, v between two whole numbers at odd ones.
constexpr std::int32_t PathCount = 4 * MaxVertexTwice + 1;

// The index of the class of v = -2 s / n, or -1 outside the table.
constexpr std::int32_t PathIndex(std::int32_t n, std::int64_t s)
{
    const std::int64_t bound = std::int64_t{MaxVertexTwice} * n;  // |v| <= 510, without dividing
    if (2 * s < -bound || 2 * s > bound)
        return -1;
    // Within 32 bits now, where a division is quicker.
    const auto twice = static_cast<std::int32_t>(-2 * s);
    const bool whole = twice % n == 0;
    const std::int32_t floor = twice / n - (!whole && twice < 0 ? 1 : 0);  // division rounds toward zero
    return 2 * (floor + MaxVertexTwice) + (whole ? 0 : 1);
}

// The search on one quadratic of the class: v = f when whole (n 2, s -f), v = f + 1/2
// when not (n 4, s -(2 f + 1)).
constexpr TOffsetPath SearchPath(std::int32_t index)
{
    const std::int64_t floor = index / 2 - MaxVertexTwice;
    const bool whole = index % 2 == 0;
    const std::int64_t n = whole ? 2 : 4;
    const std::int64_t s = whole ? -floor : -(2 * floor + 1);
    // c keeps every distance positive, as the search needs: n x^2 + 2 s x + c > 0.
    const std::int64_t c = s * s / n + 1;
    std::int32_t lowest = 0;
    std::int32_t highest = 0;
    const alignment::TOffsetFound found = alignment::SearchOffset([&](std::int32_t x) {
        lowest = std::min(lowest, x);
        highest = std::max(highest, x);
        return static_cast<std::int32_t>(n * x * x + 2 * s * x + c);
    });
    return {static_cast<std::int16_t>(found.Offset), static_cast<std::int16_t>(lowest),
            static_cast<std::int16_t>(highest)};
}

constexpr std::array<TOffsetPath, PathCount> SearchAllPaths()
{
    std::array<TOffsetPath, PathCount> paths{};
    for (std::int32_t index = 0; index < PathCount; ++index)
        paths[static_cast<std::size_t>(index)] = SearchPath(index);
    return paths;
}

inline constexpr std::array<TOffsetPath, PathCount> OffsetPaths = SearchAllPaths();

// Where the search ends when no row is compared and every distance is 0: it walks 0,
// -3, -5, -6.
constexpr std::int32_t FlatOffset = alignment::SearchOffset([](std::int32_t) { return 0; }).Offset;

// The greatest distance from 0 of any offset a held path evaluates.
constexpr std::int32_t FarthestEvaluated()
{
    std::int32_t farthest = 0;
    for (const TOffsetPath& path : OffsetPaths)
        farthest = std::max({farthest, -std::int32_t{path.Lowest}, std::int32_t{path.Highest}});
    return farthest;
}

} // namespace offset_paths
