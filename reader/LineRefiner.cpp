#include "LineRefiner.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core/mat.hpp>

#include "AreaShrink.h"
#include "DigitEdges.h"
#include "InkGeometry.h"
#include "LineMapping.h"
#include "LineShape.h"
#include "MaskRuns.h"
#include "PaintMask.h"

namespace {

// The slants tried: RefinedSlantRange about the slant found on the level, in steps of
// RefinedSlantStep.
constexpr double RefinedSlantRange = 0.1;
constexpr double RefinedSlantStep = 0.02;
// Lines of fewer digit positions keep their edges as the mask gave them: they are not
// the number, and the edges cost more than the rest of their measurement.
constexpr int MinEdgeMarks = 6;
// The surroundings of a line measured again in the frame's pixels, in digit heights:
// above and below it, and beside it, where a digit the level missed may be.
constexpr double RefineMargin = 0.3;
constexpr double RefineReach = 1.5;
// There a line's marks are measured without the runs of paint across longer than the
// line by LongestRefinedStrokeAcross (digit heights), and without specks smaller than
// MinRefinedMarkArea (squared digit heights).
constexpr double LongestRefinedStrokeAcross = 1;
constexpr double MinRefinedMarkArea = 0.01;
// The blocks of columns the levels of paint and body are taken in there, in digit
// heights, and the share of the line's contrast they must differ by for paint to be there.
constexpr double HalfwayBlock = 1;
constexpr double MinLocalContrast = 0.35;
// Strokes down are no longer than this (digit heights), and the paint covers more
// than PaintShare of a line's surroundings.
constexpr double LongestRefinedStrokeDown = 1.5;
constexpr double PaintShare = 0.05;
// Lines of one row: heights within JoinedHeightRatio, middles no further apart than
// JoinedDrop of the height. Pieces of one line besides: pitches within JoinedPitchRatio,
// at most MaxMissingDigits digit positions between them.
constexpr double JoinedHeightRatio = 0.85;
constexpr double JoinedPitchRatio = 0.8;
constexpr double JoinedDrop = 0.2;
constexpr int MaxMissingDigits = 2;
// Pieces may share a digit, each taking its own part of it.
constexpr int MaxSharedDigits = 1;
// A line whose digits measure this share higher or lower than the level found them is
// measured again at their height.
constexpr double RemeasuredHeightChange = 0.15;
// Digits are measured again at this height at most (pixels).
constexpr double RefinedDigitHeight = 48;

// Where the ink of a line's last digit ends, upright.
double InkEnd(const TNumberLine& line)
{
    return line.Left + (line.Marks - 1) * line.Pitch + line.DigitWidth;
}

// Whether `right`, beginning right of `left`, may be the rest of its line: digits of
// one size and pitch on one baseline, no more than MaxMissingDigits positions apart or
// MaxSharedDigits overlapping.
bool Continues(const TNumberLine& left, const TNumberLine& right)
{
    const double pitch = 0.5 * (left.Pitch + right.Pitch);
    const double gap = right.Left - InkEnd(left);
    return OnOneRow(left, right) &&
           std::min(left.Pitch, right.Pitch) >= JoinedPitchRatio * std::max(left.Pitch, right.Pitch) &&
           gap >= -(MaxSharedDigits + 0.5) * pitch && gap <= (MaxMissingDigits + 0.5) * pitch;
}

// The part of the picture a line is measured again in.
cv::Rect Surroundings(const TNumberLine& line, cv::Size picture)
{
    const double h = line.DigitHeight;
    return cv::Rect(cv::Point(static_cast<int>(line.Box.x - RefineReach * h),
                              static_cast<int>(line.Box.y - RefineMargin * h)),
                    cv::Point(static_cast<int>(line.Box.br().x + RefineReach * h),
                              static_cast<int>(line.Box.br().y + RefineMargin * h))) &
           cv::Rect(cv::Point(0, 0), picture);
}

// Its paint told from its body by the level halfway between them (HalfwayPaint), its
// digits' edges to a fraction of a pixel (MeasureEdges), in the pixels of `grey`.
TNumberLine RefineInPixels(const cv::Mat& grey, const TNumberLine& found)
{
    const double h = found.DigitHeight;
    const cv::Rect area = Surroundings(found, grey.size());
    if (area.width < 2 || area.height < 2)
        return found;
    const cv::Mat surroundings = grey(area);
    const double lineContrast = PaintContrast(surroundings, PaintShare);
    cv::Mat mask = HalfwayPaint(surroundings, std::max(1, static_cast<int>(HalfwayBlock * h)), found.LightOnDark,
                                MinLocalContrast * lineContrast);
    // Runs across longer than the line found are ribs or edges: touching digits make
    // runs as long as their line.
    ClearLongRuns(mask, static_cast<int>(LongestRefinedStrokeDown * h),
                  static_cast<int>(found.Box.width + LongestRefinedStrokeAcross * h), NoiseGap);
    const TMaskComponents components = LabelComponents(mask);

    // Marks that reach into the middle half of the line and are no taller than it: not
    // the ends of the lines above and below, nor what crosses it. Those within the box
    // found make the line; a digit-high mark beside it, no further than marks of a line
    // stand apart, makes it longer (a digit the level's mask broke, on a rib or a seam).
    const double middleY = found.Top + 0.5 * h + found.Tilt * (0.5 * (found.Box.x + found.Box.br().x) - found.Left);
    const double coreHalf = 0.25 * h + 0.5 * (found.Box.height - h);
    std::vector<int> inBand;
    for (std::size_t c = 0; c < components.Components.size(); ++c) {
        const TComponent& mark = components.Components[c];
        const double top = area.y + mark.Y0;
        const double bottom = area.y + mark.Y1;
        if (bottom > middleY - coreHalf && top < middleY + coreHalf && bottom - top <= 1.5 * h + found.Box.height - h &&
            mark.Area >= MinRefinedMarkArea * h * h)
            inBand.push_back(static_cast<int>(c));
    }
    int from = found.Box.x - area.x, to = found.Box.br().x - area.x;
    for (int c : inBand) {
        const TComponent& mark = components.Components[c];
        if (mark.X1 > from && mark.X0 < to) {
            from = std::min(from, mark.X0);
            to = std::max(to, mark.X1);
        }
    }
    const double reachBeside = MaxMarkGap * h;
    for (bool grown = true; grown;) {
        grown = false;
        for (int c : inBand) {
            const TComponent& mark = components.Components[c];
            const bool digitHigh = mark.Y1 - mark.Y0 >= FullMarkExtent * h;
            if (digitHigh && mark.X1 <= from && mark.X1 >= from - reachBeside) {
                from = mark.X0;
                grown = true;
            } else if (digitHigh && mark.X0 >= to && mark.X0 <= to + reachBeside) {
                to = mark.X1;
                grown = true;
            }
        }
    }
    std::vector<TPoint> points;
    cv::Rect box;
    for (int c : inBand) {
        const TComponent& mark = components.Components[c];
        if (mark.X1 <= from || mark.X0 >= to)
            continue;
        const cv::Rect markBox(area.x + mark.X0, area.y + mark.Y0, mark.X1 - mark.X0, mark.Y1 - mark.Y0);
        box = box.empty() ? markBox : (box | markBox);
        AddPoints(components, c, area.x, area.y, points);
    }
    const TSlantSearch slants{found.Slant, RefinedSlantRange, RefinedSlantStep, found.Tilt};
    // (MeasureInk makes the points upright.)
    std::vector<TPoint> again = points;
    TInkGeometry refined = MeasureInk(points, h, middleY, slants);
    // Digits a coarse level saw run together in pairs make marks taller and twice as
    // far apart as theirs: the count is taken again at the height their ink shows.
    if (refined.Valid && std::abs(refined.Line.DigitHeight - h) > RemeasuredHeightChange * h) {
        const TInkGeometry remeasured = MeasureInk(again, refined.Line.DigitHeight, middleY, slants);
        if (remeasured.Valid)
            refined = remeasured;
    }
    if (!refined.Valid || refined.Line.Marks < found.Marks - 1)
        return found;
    TNumberLine line = refined.Line;
    line.Box = box;
    line.LightOnDark = found.LightOnDark;
    if (line.Marks >= MinEdgeMarks)
        MeasureEdges(grey, line);
    return line;
}

} // namespace

// Digits taller than RefinedDigitHeight are measured in their surroundings scaled
// down to it, where they are measured as closely for what it costs a camera's digits.
TNumberLine RefineInFrame(const cv::Mat& grey, const TNumberLine& found)
{
    const double scale = RefinedDigitHeight / found.DigitHeight;
    if (!(scale < 1))
        return RefineInPixels(grey, found);
    const cv::Rect area = Surroundings(found, grey.size());
    if (area.width < 2 || area.height < 2)
        return found;
    const cv::Mat scaled = ShrunkByArea(grey(area), cv::Size(std::max(2, static_cast<int>(std::lround(area.width * scale))),
                                                             std::max(2, static_cast<int>(std::lround(area.height * scale)))));
    const double scaleX = static_cast<double>(scaled.cols) / area.width;
    const double scaleY = static_cast<double>(scaled.rows) / area.height;
    const TNumberLine there = MapLine(found, scaleX, scaleY, -area.x * scaleX, -area.y * scaleY);
    const TNumberLine refined = RefineInPixels(scaled, there);
    TNumberLine back = MapLine(refined, 1 / scaleX, 1 / scaleY, area.x, area.y);
    // The refined box is whole pixels of the scaled cut; the frame's is as wide again.
    back.Box &= cv::Rect(0, 0, grey.cols, grey.rows);
    return back;
}

bool OnOneRow(const TNumberLine& a, const TNumberLine& b)
{
    const double height = std::max(a.DigitHeight, b.DigitHeight);
    const double drop = b.Top + 0.5 * b.DigitHeight - (a.Top + 0.5 * a.DigitHeight + a.Tilt * (b.Left - a.Left));
    return a.LightOnDark == b.LightOnDark && std::min(a.DigitHeight, b.DigitHeight) >= JoinedHeightRatio * height &&
           std::abs(drop) <= JoinedDrop * height;
}

// A digit broken where it crosses a seam, a rib or the edge of a shadow splits its
// line, and the pieces are read less well than the whole.
void AddJoinedLines(const cv::Mat& grey, std::vector<TNumberLine>& lines)
{
    std::vector<TNumberLine> sorted = lines;
    std::sort(sorted.begin(), sorted.end(), [](const TNumberLine& a, const TNumberLine& b) { return a.Left < b.Left; });
    std::vector<bool> continued(sorted.size(), false);
    for (std::size_t first = 0; first < sorted.size(); ++first) {
        if (continued[first])
            continue;
        TNumberLine joined = sorted[first];
        bool grown = false;
        for (std::size_t next = first + 1; next < sorted.size(); ++next) {
            if (continued[next] || !Continues(joined, sorted[next]))
                continue;
            const TNumberLine& right = sorted[next];
            const double pitch = 0.5 * (joined.Pitch + right.Pitch);
            joined.Marks = static_cast<int>(std::lround((InkEnd(right) - joined.Left - joined.DigitWidth) / pitch)) + 1;
            joined.Pitch = (InkEnd(right) - joined.Left - joined.DigitWidth) / std::max(joined.Marks - 1, 1);
            joined.Box |= right.Box;
            joined.DigitHeight = std::max(joined.DigitHeight, right.DigitHeight);
            continued[next] = true;
            grown = true;
        }
        if (grown) {
            const TNumberLine refined = RefineInFrame(grey, joined);
            if (refined.Marks >= joined.Marks - 1 && refined.Box.width >= joined.Box.width / 2)
                lines.push_back(refined);
        }
    }
}
