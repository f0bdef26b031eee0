#pragma once

// The middle values the locator measures lines by: a median shrugs off the odd digit
// that overshoots or the speck a mark picked up.

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The value below which lies half the weight, of (value, weight) pairs.
inline double WeightedMedian(std::vector<std::pair<double, double>> valueWeights)
{
    std::sort(valueWeights.begin(), valueWeights.end());
    double total = 0;
    for (const auto& vw : valueWeights)
        total += vw.second;
    double sum = 0;
    for (const auto& vw : valueWeights) {
        sum += vw.second;
        if (2 * sum >= total)
            return vw.first;
    }
    return valueWeights.empty() ? 0 : valueWeights.back().first;
}

// The levels of ranks `low` and `high` (0 for the least; low <= high < levels.size())
// among grey levels taken between pixels, within 0 .. 255: those sorting them would put
// there. They are counted by whole level first, so that only the levels within the
// whole levels of the two ranks are ordered, a small share of them all. `within` is
// room for those, kept from one call to the next.
inline std::pair<float, float> LevelsAtRanks(const std::vector<float>& levels, std::size_t low, std::size_t high,
                                             std::vector<float>& within)
{
    std::array<std::size_t, 256> counts{};
    for (const float level : levels)
        ++counts[static_cast<std::size_t>(level)];
    std::size_t lowWhole = 0, lowBelow = 0;
    for (; lowBelow + counts[lowWhole] <= low; ++lowWhole)
        lowBelow += counts[lowWhole];
    std::size_t highWhole = lowWhole, highBelow = lowBelow;
    for (; highBelow + counts[highWhole] <= high; ++highWhole)
        highBelow += counts[highWhole];
    // Every level is written, and kept where it lies within either whole level: a
    // branch would be mispredicted on levels that do and do not, being much alike.
    within.resize(levels.size());
    std::size_t kept = 0;
    for (const float level : levels) {
        const auto whole = static_cast<std::size_t>(level);
        within[kept] = level;
        kept += whole == lowWhole || whole == highWhole;
    }
    // The levels kept are those from rank lowBelow on, less the whole levels between
    // the two ranks'.
    const std::size_t between = highWhole == lowWhole ? 0 : highBelow - lowBelow - counts[lowWhole];
    const auto lowAt = within.begin() + static_cast<std::ptrdiff_t>(low - lowBelow);
    const auto highAt = within.begin() + static_cast<std::ptrdiff_t>(high - lowBelow - between);
    const auto end = within.begin() + static_cast<std::ptrdiff_t>(kept);
    std::nth_element(within.begin(), lowAt, end);
    const float lowLevel = *lowAt;  // before the second ordering moves it
    std::nth_element(lowAt, highAt, end);
    return {lowLevel, *highAt};
}
