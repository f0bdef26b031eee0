#pragma once

// The middle values the locator measures lines by: a median shrugs off the odd digit
// that overshoots or the speck a mark picked up.

#include <algorithm>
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
