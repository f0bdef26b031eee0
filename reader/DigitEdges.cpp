#include "DigitEdges.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "LineShape.h"
#include "Medians.h"

namespace {

// The edges of the digits are looked for up to this many digit heights from the
// line's middle, in steps of EdgeStep pixels, between paint and body levels taken at
// EdgeLevelShare of the levels there from either end, at least MinEdgeContrast apart.
constexpr double EdgeSearchReach = 0.75;
constexpr double EdgeStep = 0.25;
// Across a digit position every EdgeColumnStep-th pixel column is looked at.
constexpr double EdgeColumnStep = 1.5;
constexpr double EdgeLevelShare = 0.1;
constexpr float MinEdgeContrast = 8;

// Each grey level as a float, looked up rather than converted: every sample takes
// four, and a load costs less than a conversion.
constexpr std::array<float, 256> LevelAsFloat = [] {
    std::array<float, 256> levels{};
    for (int level = 0; level < 256; ++level)
        levels[level] = static_cast<float>(level);
    return levels;
}();

// The grey level at continuous frame position (x, y), between pixel centres; the
// nearest edge pixel's outside the frame.
float LevelAt(const cv::Mat& grey, double x, double y)
{
    const double px = std::clamp(x - 0.5, 0.0, grey.cols - 1.0);
    const double py = std::clamp(y - 0.5, 0.0, grey.rows - 1.0);
    const int x0 = std::min(static_cast<int>(px), grey.cols - 2 < 0 ? 0 : grey.cols - 2);
    const int y0 = std::min(static_cast<int>(py), grey.rows - 2 < 0 ? 0 : grey.rows - 2);
    const int x1 = std::min(x0 + 1, grey.cols - 1), y1 = std::min(y0 + 1, grey.rows - 1);
    const float fx = static_cast<float>(px - x0), fy = static_cast<float>(py - y0);
    const std::uint8_t* upper = grey.ptr<std::uint8_t>(y0);
    const std::uint8_t* lower = grey.ptr<std::uint8_t>(y1);
    const float top = (1 - fx) * LevelAsFloat[upper[x0]] + fx * LevelAsFloat[upper[x1]];
    const float bottom = (1 - fx) * LevelAsFloat[lower[x0]] + fx * LevelAsFloat[lower[x1]];
    return (1 - fy) * top + fy * bottom;
}

} // namespace

// The line's top and digit height to a fraction of a pixel: a mask's extents count
// whole pixels, and a height some per cent off is more than the templates forgive.
// Across each digit position, at every height, the ink's strongest coverage of the
// position (0 for body, 1 for paint, from the levels there); a digit's top and bottom
// are where that drops through one half. The height is taken from the shorter digits,
// since round ones overshoot the flat-topped ones it is measured by.
void MeasureEdges(const cv::Mat& grey, TNumberLine& line)
{
    const double h = line.DigitHeight;
    const double middleY = line.Top + 0.5 * h;
    const double reach = EdgeSearchReach * h;
    const int steps = static_cast<int>(2 * reach / EdgeStep) + 1;
    std::vector<double> heights, middles;
    const int columns = std::max(1, static_cast<int>(std::lround(line.DigitWidth / EdgeColumnStep)));
    // Where each column crosses the line's middle, and how far each step lies across it
    // and is slanted aside: the same for every digit position, taken once.
    std::vector<double> columnX(columns), columnY(columns), across(steps), aside(steps);
    for (int i = 0; i < steps; ++i) {
        across[i] = -reach + i * EdgeStep;
        aside[i] = line.Slant * across[i];
    }
    std::vector<float> samples, within, coverage(steps);
    for (int k = 0; k < line.Marks; ++k) {
        const double first = k * line.Pitch;
        for (int c = 0; c < columns; ++c) {
            const double a = first + (c + 0.5) * line.DigitWidth / columns;
            columnX[c] = line.Left + a;
            columnY[c] = middleY + line.Tilt * a;
        }
        samples.resize(static_cast<std::size_t>(steps) * columns);
        for (int i = 0; i < steps; ++i)
            for (int c = 0; c < columns; ++c)
                samples[static_cast<std::size_t>(i) * columns + c] =
                    LevelAt(grey, columnX[c] - aside[i], columnY[c] + across[i]);
        const auto [dark, light] =
            LevelsAtRanks(samples, static_cast<std::size_t>(EdgeLevelShare * (samples.size() - 1)),
                          static_cast<std::size_t>((1 - EdgeLevelShare) * (samples.size() - 1)), within);
        const float paint = line.LightOnDark ? light : dark;
        const float body = line.LightOnDark ? dark : light;
        if (std::abs(paint - body) < MinEdgeContrast)
            continue;
        // A level's coverage grows, rounded as it is, as the level goes from the body's
        // towards the paint's, so the strongest at a height is the coverage of the level
        // furthest towards the paint: one division a height rather than one a column.
        for (int i = 0; i < steps; ++i) {
            const auto atHeight = samples.begin() + static_cast<std::ptrdiff_t>(i) * columns;
            const float furthest = paint > body ? *std::max_element(atHeight, atHeight + columns)
                                                : *std::min_element(atHeight, atHeight + columns);
            coverage[i] = std::max(0.0f, (furthest - body) / (paint - body));
        }
        // From the middle outwards, the first drop through one half on either side.
        const int centre = steps / 2;
        auto crossing = [&](int direction) {
            for (int i = centre; i + direction >= 0 && i + direction < steps; i += direction)
                if (coverage[i] >= 0.5f && coverage[i + direction] < 0.5f)
                    return -reach + EdgeStep * (i + direction * (coverage[i] - 0.5f) / (coverage[i] - coverage[i + direction]));
            return std::nan("");
        };
        const double top = crossing(-1);
        const double bottom = crossing(1);
        if (std::isnan(top) || std::isnan(bottom) || bottom - top < FullMarkExtent * h)
            continue;
        heights.push_back(bottom - top);
        middles.push_back(0.5 * (top + bottom));
    }
    if (heights.size() < 2)
        return;
    std::sort(heights.begin(), heights.end());
    const double height = heights[static_cast<std::size_t>(FlatDigitShare * (heights.size() - 1))];
    line.Top = middleY + Median(middles) - 0.5 * height;
    line.DigitHeight = height;
}
