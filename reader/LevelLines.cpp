#include "LevelLines.h"

#include <algorithm>
#include <cmath>

#include "InkGeometry.h"
#include "LineMapping.h"
#include "LineShape.h"
#include "MaskRuns.h"
#include "Medians.h"
#include "UnionFind.h"

namespace {

// A mark's ink covers this share of its box at least (a thin bar or a box's outline
// covers less) and at most (a filled plate covers more).
constexpr double MinFill = 0.12;
constexpr double MaxFill = 0.85;
// The widest mark: a run of touching digits, but not a bar along the wagon.
constexpr double MaxMarkWidth = 12;  // heights
// Marks of one line: heights within this ratio, boxes overlapping vertically by this
// share of the taller, and no wider gap between them than MaxMarkGap.
constexpr double MarkHeightRatio = 0.75;
constexpr double MarkOverlap = 0.75;
// The slants tried: up to a quarter of a pixel per pixel of height, in steps of SlantStep.
constexpr double MaxSlant = 0.25;
constexpr double SlantStep = 0.05;

struct TPiece {
    int X0, Y0, X1, Y1;  // the box; X1 and Y1 one past it
    int Component;       // in the level's TMaskComponents
    int Width() const { return X1 - X0; }
    int Height() const { return Y1 - Y0; }
};

// Components whose size and fill may be a digit's, or a run of touching digits', from
// `lowest` pixels high.
std::vector<TPiece> FindPieces(const TMaskComponents& components, int lowest)
{
    std::vector<TPiece> pieces;
    for (std::size_t c = 0; c < components.Components.size(); ++c) {
        const TComponent& component = components.Components[c];
        const int width = component.X1 - component.X0;
        const int height = component.Y1 - component.Y0;
        if (height < lowest || height > MaxMarkHeight || width > MaxMarkWidth * height)
            continue;
        const double fill = static_cast<double>(component.Area) / (static_cast<double>(width) * height);
        if (fill < MinFill || fill > MaxFill)
            continue;
        pieces.push_back({component.X0, component.Y0, component.X1, component.Y1, static_cast<int>(c)});
    }
    return pieces;
}

bool OfOneLine(const TPiece& left, const TPiece& right)
{
    const int low = std::min(left.Height(), right.Height());
    const int high = std::max(left.Height(), right.Height());
    const int overlap = std::min(left.Y1, right.Y1) - std::max(left.Y0, right.Y0);
    return low >= MarkHeightRatio * high && overlap >= MarkOverlap * high &&
           right.X0 - left.X1 <= MaxMarkGap * high;
}

// Pieces joined into lines: neighbours of one height and baseline with small gaps.
std::vector<std::vector<int>> GroupPieces(std::vector<TPiece>& pieces)
{
    std::sort(pieces.begin(), pieces.end(), [](const TPiece& a, const TPiece& b) { return a.X0 < b.X0; });
    TUnionFind lineSets(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const double reach = pieces[i].X1 + MaxMarkGap * pieces[i].Height() / MarkHeightRatio;
        for (std::size_t j = i + 1; j < pieces.size() && pieces[j].X0 <= reach; ++j)
            if (OfOneLine(pieces[i], pieces[j]))
                lineSets.Join(static_cast<int>(i), static_cast<int>(j));
    }
    int lineCount = 0;
    const std::vector<int> lineOf = lineSets.SetNumbers(lineCount);
    std::vector<std::vector<int>> groups(static_cast<std::size_t>(lineCount));
    for (std::size_t i = 0; i < pieces.size(); ++i)
        groups[lineOf[i]].push_back(static_cast<int>(i));
    return groups;
}

// The line of one group of pieces on a level, in the level's pixels.
TInkGeometry MeasureGroup(const TMaskComponents& components, const std::vector<TPiece>& pieces,
                          const std::vector<int>& members)
{
    cv::Rect box;
    std::vector<std::pair<double, double>> heights, middles;
    for (int m : members) {
        const TPiece& piece = pieces[m];
        const cv::Rect pieceBox(piece.X0, piece.Y0, piece.Width(), piece.Height());
        box = box.empty() ? pieceBox : (box | pieceBox);
        heights.emplace_back(piece.Height(), piece.Width());
        middles.emplace_back(0.5 * (piece.Y0 + piece.Y1), piece.Width());
    }
    const double height = WeightedMedian(heights);
    if (box.width < MinLineWidth * height)
        return {};
    std::vector<TPoint> points;
    for (int m : members)
        AddPoints(components, pieces[m].Component, 0, 0, points);
    TInkGeometry measured = MeasureInk(points, height, WeightedMedian(middles), {0, MaxSlant, SlantStep, 0});
    measured.Line.Box = box;
    return measured;
}

} // namespace

void FindLinesOnLevel(const cv::Mat& mask, bool lightOnDark, int lowestMark, double scaleX, double scaleY,
                      cv::Point2d origin, std::vector<TNumberLine>& lines)
{
    const TMaskComponents components = LabelComponents(mask);
    std::vector<TPiece> pieces = FindPieces(components, lowestMark);
    for (const std::vector<int>& group : GroupPieces(pieces)) {
        const TInkGeometry measured = MeasureGroup(components, pieces, group);
        if (!measured.Valid)
            continue;
        TNumberLine line = MapLine(measured.Line, scaleX, scaleY, origin.x, origin.y);
        line.LightOnDark = lightOnDark;
        lines.push_back(line);
    }
}
