#include "reader/NumberLocator.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <opencv2/imgproc.hpp>

#include "AreaShrink.h"
#include "LevelLines.h"
#include "LineRefiner.h"
#include "MaskRuns.h"
#include "PaintMask.h"

namespace {

// Each level of the search looks for marks MinMarkHeight to MaxMarkHeight of its own
// pixels high, at half the resolution of the level before, so that every level works
// on marks of the same size; the digits searched for are LevelMargin within them.
constexpr double LevelMargin = 1.1;
// The lowest marks a level can tell from specks of grime.
constexpr int LowestMark = 5;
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
// A level fewer rows high than this (a crop around one number, or a coarse level of a
// small frame) is searched within a border of MeanWindow / 2 pixels of its body's
// level, so that digits reaching its edges stand out from the means along their
// columns, which they would otherwise fill.
constexpr int BorderedLevelRows = 4 * MaxMarkHeight;
// A frame of up to this many pixels is searched in its own pixels too for digits lower
// than the first level shows: there they are marks too low to tell from grime, and
// strokes too thin to part digits (digits of 10 to 13 px are found in 72 % of generated
// frames rather than 51 %). A larger frame would take twice as long.
constexpr std::size_t FinestSearchPixels = std::size_t{1} << 20;
// Lines scoring less are not worth reading, and no more lines than this are measured
// in the frame's pixels.
constexpr double MinScore = 2;
constexpr std::size_t MaxRefinedLines = 16;
// A number's marks: eight digits, with a mark beside them or a gap of one.
constexpr int MostNumberMarks = 10;
// A line within the box of a line of digits at least PartHeightRatio times as tall, which
// scores as a number does, is made of parts of its digits (their tops above a rib
// through them, say): more of them than digits, it would outscore the number.
constexpr double PartHeightRatio = 1.6;
constexpr double PartInside = 0.8;
constexpr double NumberScore = 7;
// Lines found on two levels are one when their boxes' overlap is this share of their union.
constexpr double SameLineOverlap = 0.7;

double OverlapOfUnion(const cv::Rect& a, const cv::Rect& b)
{
    const double both = (a & b).area();
    const double either = a.area() + b.area() - both;
    return either > 0 ? both / either : 0.0;
}

// Which of two lines is likelier a number: the one that scores more, a line of more
// marks than a number has (a line of text, a pattern) counting only as many of them.
bool Likelier(const TNumberLine& a, const TNumberLine& b)
{
    const auto likelihood = [](const TNumberLine& l) {
        return l.Marks > MostNumberMarks ? l.Score * MostNumberMarks / l.Marks : l.Score;
    };
    return likelihood(a) > likelihood(b);
}

// The level at half its resolution, each pixel the mean of two by two (the last row or
// column taken twice where there is an odd number).
cv::Mat Halved(const cv::Mat& level)
{
    cv::Mat even = level, halved;
    if (level.cols % 2 != 0 || level.rows % 2 != 0)
        cv::copyMakeBorder(level, even, 0, level.rows % 2, 0, level.cols % 2, cv::BORDER_REPLICATE);
    cv::resize(even, halved, cv::Size(even.cols / 2, even.rows / 2), 0, 0, cv::INTER_AREA);
    return halved;
}

// Adds the lines of marks from `lowestMark` of the level's pixels high, on a level whose
// pixel is scaleX by scaleY of the frame's and whose noise is `noise` grey levels.
void SearchLevel(const cv::Mat& level, double noise, int lowestMark, double scaleX, double scaleY,
                 std::vector<TNumberLine>& lines)
{
    const double contrast = std::clamp(NoiseMargin * noise, MinPaintContrast, MaxPaintContrast);
    const int border = level.rows < BorderedLevelRows ? MeanWindow / 2 : 0;
    const cv::Point2d origin(-border * scaleX, -border * scaleY);
    cv::Mat dark, light;
    FindPaint(border > 0 ? WithBodyBorder(level, border) : level, MeanWindow, MaxMarkHeight, contrast, dark, light);
    for (const bool lightPaint : {false, true}) {
        cv::Mat& paint = lightPaint ? light : dark;
        ClearLongRuns(paint, LongestStrokeDown, LongestStrokeAcross, NoiseGap);
        FindLinesOnLevel(paint, lightPaint, lowestMark, scaleX, scaleY, origin, lines);
    }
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
    const double smallest =
        std::isfinite(search.MinDigitHeight) ? std::max<double>(search.MinDigitHeight, LeastDigitHeight) : LeastDigitHeight;
    const double tallest =
        std::max(smallest, std::isnan(search.MaxDigitHeight) ? grey.rows : std::min<double>(search.MaxDigitHeight, grey.rows));
    // The first level shows digits of a camera's least height, or the least searched if
    // higher, MinMarkHeight high with a margin; each further one halves it, until the
    // tallest digits fit under MaxMarkHeight.
    // A picture only a few marks high (a crop around one number) costs little at its
    // own resolution, which shows its lowest digits best.
    const double firstShown = std::max<double>(smallest, CameraMinDigitHeight);
    const double scale =
        grey.rows < BorderedLevelRows && smallest < firstShown ? 1.0 : LevelMargin * MinMarkHeight / firstShown;
    // Digits lower than that are looked for there too, as lower marks, and measured
    // in the frame's own pixels.
    const int lowestFirstMark = std::min(MinMarkHeight, std::max(LowestMark, static_cast<int>(scale * smallest / LevelMargin)));
    // Sensor noise would break the paint into specks; three pixels are narrower than
    // the strokes of the smallest digits.
    cv::Mat level;
    cv::GaussianBlur(grey, level, cv::Size(3, 3), 0, 0, cv::BORDER_REPLICATE);
    double noise = NoiseAfterSmoothing * NoiseSigma(grey);
    if (scale < 1 && smallest < firstShown && grey.total() <= FinestSearchPixels) {
        std::vector<TNumberLine> low;
        SearchLevel(level, noise, MinMarkHeight, 1.0, 1.0, low);
        std::copy_if(low.begin(), low.end(), std::back_inserter(lines),
                     [&](const TNumberLine& line) { return line.DigitHeight <= LevelMargin * firstShown; });
    }
    level = ShrunkByArea(level, cv::Size(std::max(1, static_cast<int>(std::lround(grey.cols * scale))),
                                         std::max(1, static_cast<int>(std::lround(grey.rows * scale)))));
    noise *= std::max(scale, NoiseAfterHalving);
    double scaleX = static_cast<double>(grey.cols) / level.cols;
    double scaleY = static_cast<double>(grey.rows) / level.rows;
    for (bool first = true; level.rows >= MinMarkHeight && level.cols >= MinMarkHeight; first = false) {
        if (!first) {
            level = Halved(level);
            noise *= NoiseAfterHalving;
            scaleX *= 2;
            scaleY *= 2;
        }
        SearchLevel(level, noise, first ? lowestFirstMark : MinMarkHeight, scaleX, scaleY, lines);
        if (MaxMarkHeight * scaleY >= LevelMargin * tallest)
            break;
    }

    // Lines of fewer digits than a number's first digits are not measured again, nor
    // lines of digits lower or higher than searched (specks of grime the first level's
    // low marks let in, measured in the frame's pixels); nor, in a frame full of
    // marks, more lines than a reader would try.
    const auto unwanted = [&](const TNumberLine& l) {
        return l.Score < MinScore || l.DigitHeight < smallest / LevelMargin || l.DigitHeight > LevelMargin * tallest;
    };
    std::stable_sort(lines.begin(), lines.end(), Likelier);
    lines.erase(std::remove_if(lines.begin(), lines.end(), unwanted), lines.end());
    if (lines.size() > MaxRefinedLines)
        lines.resize(MaxRefinedLines);
    for (TNumberLine& line : lines)
        line = RefineInFrame(grey, line);
    AddJoinedLines(grey, lines);
    lines.erase(std::remove_if(lines.begin(), lines.end(), unwanted), lines.end());
    std::stable_sort(lines.begin(), lines.end(), Likelier);
    const auto partOfDigits = [&](const TNumberLine& part) {
        return std::any_of(lines.begin(), lines.end(), [&](const TNumberLine& whole) {
            return whole.LightOnDark == part.LightOnDark && whole.Score >= NumberScore &&
                   whole.DigitHeight >= PartHeightRatio * part.DigitHeight &&
                   (whole.Box & part.Box).area() >= PartInside * part.Box.area();
        });
    };
    std::vector<TNumberLine> distinct;
    for (const TNumberLine& line : lines) {
        if (partOfDigits(line))
            continue;
        const bool seen = std::any_of(distinct.begin(), distinct.end(), [&](const TNumberLine& kept) {
            return kept.LightOnDark == line.LightOnDark && OverlapOfUnion(kept.Box, line.Box) > SameLineOverlap;
        });
        if (!seen)
            distinct.push_back(line);
    }
    // The geometry may put a digit cut by the frame's edge partly outside it; the box
    // holds what the frame shows, and a line the frame shows nothing of is none.
    const cv::Rect frame(0, 0, grey.cols, grey.rows);
    for (TNumberLine& line : distinct)
        line.Box = DigitsBox(line) & frame;
    distinct.erase(std::remove_if(distinct.begin(), distinct.end(), [](const TNumberLine& l) { return l.Box.empty(); }),
                   distinct.end());
    return distinct;
}
