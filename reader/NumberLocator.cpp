#include "reader/NumberLocator.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "LevelLines.h"
#include "LineRefiner.h"
#include "MaskRuns.h"
#include "PaintMask.h"

namespace {

// Each level of the search looks for marks MinMarkHeight to MaxMarkHeight of its own
// pixels high, at half the resolution of the level before, so that every level works
// on marks of the same size; the digits searched for are LevelMargin within them.
constexpr double LevelMargin = 1.1;
constexpr double MinFirstScale = 0.9;
// The local means a pixel is compared with span this many pixels along its row and
// along its column: over twice the tallest mark, so that paint lies beyond them.
constexpr int MeanWindow = 61;
// How far beyond its local means a pixel must lie to count as paint: NoiseMargin times
// the noise left on the level, within these bounds (grey levels), so that specks of
// noise do not count in a grainy frame. The pre-smoothing leaves NoiseAfterSmoothing
// of the sensor's noise on the first level, each halving of the resolution
// NoiseAfterHalving of what was left.
constexpr double NoiseMargin = 1.5;
constexpr double MinPaintContrast = 4;
constexpr double MaxPaintContrast = 30;
constexpr double NoiseAfterSmoothing = 0.375;
constexpr double NoiseAfterHalving = 0.6;
// Runs of paint longer than these (level pixels) are lines, not strokes: down, longer
// than the tallest mark; across, longer than four of them side by side.
constexpr int LongestStrokeDown = MaxMarkHeight * 3 / 2;
constexpr int LongestStrokeAcross = MaxMarkHeight * 4;
// Lines scoring less are not worth reading, and no more lines than this are measured
// in the frame's pixels.
constexpr double MinScore = 2;
constexpr std::size_t MaxRefinedLines = 16;
// Lines found on two levels are one when their boxes' overlap is this share of their union.
constexpr double SameLineOverlap = 0.7;

double OverlapOfUnion(const cv::Rect& a, const cv::Rect& b)
{
    const double both = (a & b).area();
    const double either = a.area() + b.area() - both;
    return either > 0 ? both / either : 0.0;
}

// The box of a line's digits as measured, from the first digit's ink to the last's,
// top to bottom, slanted and tilted: the marks' boxes are taller where paint above or
// below touches a digit, and the line's geometry is what a reader cuts the strip by.
cv::Rect DigitsBox(const TNumberLine& line)
{
    const double width = (line.Marks - 1) * line.Pitch + line.DigitWidth;
    const double half = 0.5 * line.DigitHeight;
    const double middleY = line.Top + half;
    double x0 = line.Left, x1 = line.Left, y0 = middleY, y1 = middleY;
    for (const double along : {0.0, width})
        for (const double up : {-half, half}) {
            const double x = line.Left + along - line.Slant * up;
            const double y = middleY + line.Tilt * along + up;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    return cv::Rect(cv::Point(static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0))),
                    cv::Point(static_cast<int>(std::ceil(x1)), static_cast<int>(std::ceil(y1))));
}

} // namespace

std::vector<TNumberLine> FindNumberLines(const cv::Mat& grey, const TLineSearch& search)
{
    CV_Assert(grey.empty() || grey.type() == CV_8UC1);
    std::vector<TNumberLine> lines;
    if (grey.empty())
        return lines;
    // The first level shows the smallest digits MinMarkHeight high, with a margin; each
    // further one halves it, until the tallest digits fit under MaxMarkHeight.
    const double smallest =
        std::isfinite(search.MinDigitHeight) ? std::max<double>(search.MinDigitHeight, LeastDigitHeight) : LeastDigitHeight;
    const double tallest = std::isfinite(search.MaxDigitHeight) ? std::max(search.MaxDigitHeight, smallest) : smallest;
    // A scale near 1 would only blur the frame.
    double scale = LevelMargin * MinMarkHeight / smallest;
    if (scale > MinFirstScale)
        scale = 1;
    // Sensor noise would break the paint into specks; three pixels are narrower than
    // the strokes of the smallest digits.
    cv::Mat level;
    cv::GaussianBlur(grey, level, cv::Size(3, 3), 0, 0, cv::BORDER_REPLICATE);
    double noise = NoiseAfterSmoothing * NoiseSigma(grey);
    if (scale < 1) {
        cv::resize(level, level, cv::Size(std::max(1, static_cast<int>(std::lround(grey.cols * scale))),
                                          std::max(1, static_cast<int>(std::lround(grey.rows * scale)))),
                   0, 0, cv::INTER_AREA);
        noise *= std::max(scale, NoiseAfterHalving);
    }
    for (bool first = true; level.rows >= MinMarkHeight && level.cols >= MinMarkHeight; first = false) {
        if (!first) {
            cv::resize(level, level, cv::Size((level.cols + 1) / 2, (level.rows + 1) / 2), 0, 0, cv::INTER_AREA);
            noise *= NoiseAfterHalving;
        }
        const double contrast = std::clamp(NoiseMargin * noise, MinPaintContrast, MaxPaintContrast);
        const double scaleX = static_cast<double>(grey.cols) / level.cols;
        const double scaleY = static_cast<double>(grey.rows) / level.rows;
        cv::Mat dark, light;
        FindPaint(level, MeanWindow, MaxMarkHeight, contrast, dark, light);
        for (const bool lightPaint : {false, true}) {
            cv::Mat& paint = lightPaint ? light : dark;
            ClearLongRuns(paint, LongestStrokeDown, LongestStrokeAcross, NoiseGap);
            FindLinesOnLevel(paint, lightPaint, scaleX, scaleY, lines);
        }
        if (MaxMarkHeight * scaleY >= LevelMargin * tallest)
            break;
    }

    // Lines of fewer digits than a number's first digits are not measured again; nor,
    // in a frame full of marks, more lines than a reader would try.
    auto likelier = [](const TNumberLine& a, const TNumberLine& b) { return a.Score > b.Score; };
    std::stable_sort(lines.begin(), lines.end(), likelier);
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const TNumberLine& l) { return l.Score < MinScore; }),
                lines.end());
    if (lines.size() > MaxRefinedLines)
        lines.resize(MaxRefinedLines);
    for (TNumberLine& line : lines)
        line = RefineInFrame(grey, line);
    AddJoinedLines(grey, lines);
    std::stable_sort(lines.begin(), lines.end(), likelier);
    std::vector<TNumberLine> distinct;
    for (const TNumberLine& line : lines) {
        const bool seen = std::any_of(distinct.begin(), distinct.end(), [&](const TNumberLine& kept) {
            return kept.LightOnDark == line.LightOnDark && OverlapOfUnion(kept.Box, line.Box) > SameLineOverlap;
        });
        if (!seen)
            distinct.push_back(line);
    }
    // The geometry may put a digit cut by the frame's edge partly outside it; the box
    // holds what the frame shows.
    const cv::Rect frame(0, 0, grey.cols, grey.rows);
    for (TNumberLine& line : distinct)
        line.Box = DigitsBox(line) & frame;
    return distinct;
}
