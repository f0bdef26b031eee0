#include "NumberLocator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

#include <opencv2/imgproc.hpp>

#include "MaskRuns.h"

namespace {

// Each level of the search looks for marks MinMarkHeight to MaxMarkHeight of its own
// pixels high, at half the resolution of the level before, so that every level works
// on marks of the same size; the digits searched for are LevelMargin within them.
// Below MinSearchedHeight digits are too small to measure.
constexpr int MinMarkHeight = 9;
constexpr int MaxMarkHeight = 25;
constexpr double LevelMargin = 1.1;
constexpr double MinSearchedHeight = 10;
constexpr double MinFirstScale = 0.9;
// The local means a pixel is compared with span this many pixels along its row and
// along its column: over twice the tallest mark, so that paint lies beyond them.
constexpr int MeanWindow = 61;
// How far beyond its local means a pixel must lie to count as paint: NoiseMargin times
// the noise left on the level, within these bounds (grey levels), so that specks of
// noise do not count in a grainy frame. The pre-smoothing leaves NoiseAfterSmoothing
// of the sensor's noise on the first level, each halving of the resolution
// NoiseAfterHalving of what was left; NoiseRows rows show the noise.
constexpr double NoiseMargin = 1.5;
constexpr double MinPaintContrast = 4;
constexpr double MaxPaintContrast = 30;
constexpr double NoiseAfterSmoothing = 0.375;
constexpr double NoiseAfterHalving = 0.6;
constexpr int NoiseRows = 64;
// Paint stands out by this share of the strongest paint near it at least, so that the
// blurred edges of strong paint and the grime beside it, which would join digits to
// each other and to the rust, stay out.
constexpr double StrongShare = 0.15;
// Runs of paint longer than these (level pixels) are lines, not strokes: down, longer
// than the tallest mark; across, longer than four of them side by side. Noise leaves
// gaps of up to RunGap pixels in such a line.
constexpr int LongestStrokeDown = MaxMarkHeight * 3 / 2;
constexpr int LongestStrokeAcross = MaxMarkHeight * 4;
constexpr int RunGap = 2;
// A mark's ink covers this share of its box at least (a thin bar or a box's outline
// covers less) and at most (a filled plate covers more).
constexpr double MinFill = 0.12;
constexpr double MaxFill = 0.85;
// The widest mark: a run of touching digits, but not a bar along the wagon.
constexpr double MaxMarkWidth = 12;  // heights
// Marks of one line: heights within this ratio, boxes overlapping vertically by this
// share of the taller, and no wider gap between them.
constexpr double MarkHeightRatio = 0.75;
constexpr double MarkOverlap = 0.75;
constexpr double MaxMarkGap = 0.6;  // heights
// The shortest line worth reading.
constexpr double MinLineWidth = 1.5;  // heights
// The pitches a line may have, in heights, and the share of the pitch a digit's ink
// may take: stencils space their digits differently.
constexpr double MinPitch = 0.4;
constexpr double MaxPitch = 1.0;
constexpr double MinInkShare = 0.5;
constexpr double MaxInkShare = 1.0;
constexpr double InkShareStep = 0.1;
// The usual pitch, in heights, and how much a pitch away from it counts against a
// count of digits, per unit of the difference of their logarithms: little, so that it
// only settles a count the gaps leave open.
constexpr double UsualPitch = 0.7;
constexpr double PitchPriorWeight = 0.3;
// A gap between digits is looked at over this many pixels each side of its middle at
// least, so that touching digits still show where they meet.
constexpr double GapReach = 0.75;
// The edges of the digits are looked for up to this many digit heights from the
// line's middle, in steps of EdgeStep pixels, between paint and body levels taken at
// EdgeLevelShare of the levels there from either end, at least MinEdgeContrast apart.
constexpr double EdgeSearchReach = 0.75;
constexpr double EdgeStep = 0.25;
// Across a digit position every EdgeColumnStep-th pixel column is looked at.
constexpr double EdgeColumnStep = 1.5;
constexpr double EdgeLevelShare = 0.1;
constexpr float MinEdgeContrast = 8;
// Lines of fewer digit positions keep their edges as the mask gave them: they are not
// the number, and the edges cost more than the rest of their measurement.
constexpr int MinEdgeMarks = 6;
// The height of a line's digits: this share of its full digit positions are no
// taller, the rest being round digits that overshoot.
constexpr double FlatDigitShare = 0.25;
// The ink width of a line's digits: this share of its full digit positions are no wider.
constexpr double InkWidthShare = 0.75;
// A line scores the digit positions holding a digit times its steadiness: 1 less the
// spread of their middles about a steady pitch over MaxStray pitches.
constexpr double MaxStray = 0.5;
// A digit position holds a mark when ink spans this share of the digit height there.
constexpr double FullMarkExtent = 0.75;
// The slants tried on a level: up to a quarter of a pixel per pixel of height, in steps
// of SlantStep; in the frame's pixels, RefinedSlantRange about the slant found on the
// level, in steps of RefinedSlantStep. A turned camera slants the digits as much as
// it tilts the line, so a slant away from the tilt (upright, on a level) counts
// against it, by SlantPriorWeight of gap depth per unit of slant.
constexpr double MaxSlant = 0.25;
constexpr double SlantStep = 0.05;
constexpr double RefinedSlantRange = 0.1;
constexpr double RefinedSlantStep = 0.02;
constexpr double SlantPriorWeight = 0.3;
// The slant is judged from this many pixels of ink at most, evenly taken.
constexpr std::size_t SlantSample = 2000;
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
// The paint covers more than PaintShare of a line's surroundings, the body more than
// BodyShare.
constexpr double PaintShare = 0.05;
constexpr double BodyShare = 0.75;
// Lines scoring less are not worth reading, and no more lines than this are measured
// in the frame's pixels.
constexpr double MinScore = 2;
constexpr std::size_t MaxRefinedLines = 16;
// Lines found on two levels are one when their boxes' overlap is this share of their union.
constexpr double SameLineOverlap = 0.7;
// Pieces of one line: heights and pitches within these ratios, middles no further
// apart than this share of the height, at most this many digit positions between them.
constexpr double JoinedHeightRatio = 0.85;
constexpr double JoinedPitchRatio = 0.8;
constexpr double JoinedDrop = 0.2;
constexpr int MaxMissingDigits = 2;
// Pieces may share a digit, each taking its own part of it.
constexpr int MaxSharedDigits = 1;

struct TPiece {
    int X0, Y0, X1, Y1;  // the box; X1 and Y1 one past it
    int Component;       // in the level's TMaskComponents
    int Width() const { return X1 - X0; }
    int Height() const { return Y1 - Y0; }
};

struct TPoint {
    float X, Y;  // pixel centres
};

// Components whose size and fill may be a digit's, or a run of touching digits'.
std::vector<TPiece> FindPieces(const TMaskComponents& components)
{
    std::vector<TPiece> pieces;
    for (std::size_t c = 0; c < components.Components.size(); ++c) {
        const TComponent& component = components.Components[c];
        const int width = component.X1 - component.X0;
        const int height = component.Y1 - component.Y0;
        if (height < MinMarkHeight || height > MaxMarkHeight || width > MaxMarkWidth * height)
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

int FindRoot(std::vector<int>& parent, int i)
{
    while (parent[i] != i)
        i = parent[i] = parent[parent[i]];
    return i;
}

// Pieces joined into lines: neighbours of one height and baseline with small gaps.
std::vector<std::vector<int>> GroupPieces(std::vector<TPiece>& pieces)
{
    std::sort(pieces.begin(), pieces.end(), [](const TPiece& a, const TPiece& b) { return a.X0 < b.X0; });
    std::vector<int> parent(pieces.size());
    std::iota(parent.begin(), parent.end(), 0);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const double reach = pieces[i].X1 + MaxMarkGap * pieces[i].Height() / MarkHeightRatio;
        for (std::size_t j = i + 1; j < pieces.size() && pieces[j].X0 <= reach; ++j)
            if (OfOneLine(pieces[i], pieces[j]))
                parent[FindRoot(parent, static_cast<int>(j))] = FindRoot(parent, static_cast<int>(i));
    }
    std::vector<std::vector<int>> groups(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i)
        groups[FindRoot(parent, static_cast<int>(i))].push_back(static_cast<int>(i));
    groups.erase(std::remove_if(groups.begin(), groups.end(), [](const auto& g) { return g.empty(); }),
                 groups.end());
    return groups;
}

// The pixel centres of a component, shifted by (dx, dy).
void AddPoints(const TMaskComponents& components, int c, int dx, int dy, std::vector<TPoint>& points)
{
    const TComponent& component = components.Components[c];
    for (int i = 0; i < component.RunCount; ++i) {
        const TRun& run = components.Runs[components.RunOrder[component.FirstRun + i]];
        for (int x = run.X0; x < run.X1; ++x)
            points.push_back({dx + x + 0.5f, dy + run.Y + 0.5f});
    }
}

// The value below which lies half the weight.
double WeightedMedian(std::vector<std::pair<double, double>> valueWeights)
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

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// How many digits a line holds and at what pitch. Its n digits, their ink a share r
// of the pitch wide, span n - 1 + r pitches, so its width allows a few counts and
// shares with a pitch of MinPitch to MaxPitch heights; the pair taken is the one whose
// gaps between digits, where the column profile drops nearly to nothing, drop deepest,
// a pitch far from the usual counting a little against it.
struct TPitchFit {
    int Marks = 0;
    double Pitch = 0;     // 0 when no count fits
    double InkShare = 0;  // of the pitch
    double GapDepth = 0;  // 1 less the profile's mean in the gaps over its mean; 1 for clean gaps
};

TPitchFit FitPitch(const std::vector<float>& profile, double width, double height)
{
    TPitchFit best;
    const int size = static_cast<int>(profile.size());
    // The ink up to x columns from the line's left end, each bin's spread evenly over it.
    std::vector<double> cumulative(size + 1, 0.0);
    for (int i = 0; i < size; ++i)
        cumulative[i + 1] = cumulative[i] + profile[i];
    const double mean = cumulative[size] / width;
    if (!(mean > 0))
        return best;
    auto inkTo = [&](double x) {
        const double position = std::clamp(x, 0.0, static_cast<double>(size));
        const int bin = std::min(static_cast<int>(position), size - 1);
        return cumulative[bin] + (position - bin) * profile[bin];
    };
    double bestCost = 1e9;
    const int fewest = std::max(2, static_cast<int>(std::floor(width / (MaxPitch * height))));
    const int most = static_cast<int>(std::ceil(width / (MinPitch * height) + 1));
    for (int marks = fewest; marks <= most; ++marks)
        for (double share = MinInkShare; share <= MaxInkShare + 1e-9; share += InkShareStep) {
            const double pitch = width / (marks - 1 + share);
            if (pitch < MinPitch * height || pitch > MaxPitch * height)
                continue;
            const double halfGap = std::max(0.5 * (1 - share) * pitch, GapReach);
            double valleys = 0;
            for (int k = 1; k < marks; ++k) {
                const double middle = (k - 0.5 * (1 - share)) * pitch;
                valleys += (inkTo(middle + halfGap) - inkTo(middle - halfGap)) / (2 * halfGap);
            }
            const double depth = 1 - valleys / (marks - 1) / mean;
            const double cost = -depth + PitchPriorWeight * std::abs(std::log(pitch / (UsualPitch * height)));
            if (cost < bestCost) {
                bestCost = cost;
                best = {marks, pitch, share, depth};
            }
        }
    return best;
}

// The pitch fit of the ink sheared by `slant` about middleY (x + slant (y - middleY),
// as it would stand upright); `left` receives where the sheared ink begins.
TPitchFit FitUpright(const std::vector<TPoint>& points, double slant, double middleY, double height, double& left)
{
    double right = -1e9;
    left = 1e9;
    for (const TPoint& p : points) {
        const double x = p.X + slant * (p.Y - middleY);
        left = std::min(left, x);
        right = std::max(right, x);
    }
    left -= 0.5;
    right += 0.5;
    const double width = right - left;
    if (points.empty() || width < MinLineWidth * height)
        return {};
    std::vector<float> profile(static_cast<std::size_t>(width) + 2, 0.0f);
    for (const TPoint& p : points) {
        const double x = p.X + slant * (p.Y - middleY) - left - 0.5;
        const int bin = std::max(0, static_cast<int>(x));
        const float fraction = static_cast<float>(std::clamp(x - bin, 0.0, 1.0));
        profile[bin] += 1 - fraction;
        profile[bin + 1] += fraction;
    }
    return FitPitch(profile, width, height);
}

// The shear that stands the digits upright: of the slants from centre - range to
// centre + range in steps of `step`, the one that opens the gaps between them deepest
// (less SlantPriorWeight per unit away from the slant preferred), refined between the
// steps.
// Digits that all but touch close their gaps at a slant of a tenth of the height; the
// strokes would mislead (a 7's stem leans).
double EstimateSlant(const std::vector<TPoint>& points, double middleY, double height, double centre, double range,
                     double step, double preferred)
{
    // Every pixel of a large line is more than the gaps need.
    std::vector<TPoint> sample;
    const std::size_t stride = points.size() / SlantSample + 1;
    for (std::size_t i = 0; i < points.size(); i += stride)
        sample.push_back(points[i]);
    constexpr double NoFit = -1e9;
    const int steps = static_cast<int>(std::lround(range / step));
    std::vector<double> depths;
    double left = 0;
    for (int k = -steps; k <= steps; ++k) {
        const TPitchFit fit = FitUpright(sample, centre + k * step, middleY, height, left);
        depths.push_back(fit.Pitch > 0 ? fit.GapDepth - SlantPriorWeight * std::abs(centre + k * step - preferred)
                                       : NoFit);
    }
    const int best = static_cast<int>(std::max_element(depths.begin(), depths.end()) - depths.begin());
    double slant = centre + (best - steps) * step;
    if (best > 0 && best + 1 < static_cast<int>(depths.size())) {
        const double a = depths[best - 1], b = depths[best], c = depths[best + 1];
        const double curvature = a - 2 * b + c;
        if (curvature < 0 && a > NoFit && c > NoFit)
            slant += step * 0.5 * (a - c) / curvature;
    }
    return slant;
}

// The slope of y over x, as the median of the slopes between every two points.
double TheilSenSlope(const std::vector<cv::Point2d>& points)
{
    std::vector<double> slopes;
    for (std::size_t i = 0; i < points.size(); ++i)
        for (std::size_t j = i + 1; j < points.size(); ++j)
            if (points[j].x != points[i].x)
                slopes.push_back((points[j].y - points[i].y) / (points[j].x - points[i].x));
    return Median(slopes);
}

// What the ink of a line tells of its geometry, in the pixels it was gathered in.
struct TInkGeometry {
    TNumberLine Line;  // all but Box and LightOnDark
    bool Valid = false;
};

// The geometry of a line from the pixel centres of its ink, made upright: the count
// and a first pitch from the column profile, then for each digit position that holds
// a digit its ink's middle, width and height (across the line's tilt, the tilt taken
// from the positions' middles), the pitch from the middles. Positions at the ends that
// hold no digit (a rivet, the stub of a seam) are cut off once, and the rest measured
// again. `height` is a first guess from the marks' boxes.
TInkGeometry MeasureUpright(std::vector<TPoint>& points, double height, bool trimmed)
{
    TInkGeometry result;
    double left = 0;
    const TPitchFit fit = FitUpright(points, 0, 0, height, left);
    if (fit.Pitch <= 0)
        return result;
    const int marks = fit.Marks;
    const double firstPitch = fit.Pitch;
    const double slotStart = left - 0.5 * (1 - fit.InkShare) * firstPitch;
    auto slotOf = [&](const TPoint& p) {
        return std::clamp(static_cast<int>((p.X - slotStart) / firstPitch), 0, marks - 1);
    };

    struct TSlot {
        int Ink = 0;
        double SumX = 0;
        float Left = 1e9f, Right = -1e9f, Top = 1e9f, Bottom = -1e9f;
    };
    std::vector<TSlot> slots(marks);
    for (const TPoint& p : points) {
        TSlot& slot = slots[slotOf(p)];
        ++slot.Ink;
        slot.SumX += p.X;
        slot.Left = std::min(slot.Left, p.X - 0.5f);
        slot.Right = std::max(slot.Right, p.X + 0.5f);
        slot.Top = std::min(slot.Top, p.Y - 0.5f);
        slot.Bottom = std::max(slot.Bottom, p.Y + 0.5f);
    }
    std::vector<int> full;
    for (int k = 0; k < marks; ++k)
        if (slots[k].Ink > 0 && slots[k].Bottom - slots[k].Top >= FullMarkExtent * height)
            full.push_back(k);
    if (full.empty())
        return result;
    if (!trimmed && (full.front() > 0 || full.back() < marks - 1)) {
        const double from = slotStart + full.front() * firstPitch;
        const double to = slotStart + (full.back() + 1) * firstPitch;
        points.erase(std::remove_if(points.begin(), points.end(),
                                    [&](const TPoint& p) { return p.X < from || p.X >= to; }),
                     points.end());
        return MeasureUpright(points, height, true);
    }

    std::vector<cv::Point2d> middles;
    std::vector<double> widths;
    for (int k : full) {
        const TSlot& slot = slots[k];
        middles.emplace_back(slot.SumX / slot.Ink, 0.5 * (slot.Top + slot.Bottom));
        widths.push_back(slot.Right - slot.Left);
    }
    const double tilt = middles.size() >= 2 ? TheilSenSlope(middles) : 0.0;
    // Heights across the tilt: a tilted digit's box is taller than the digit.
    std::vector<float> low(marks, 1e9f), high(marks, -1e9f);
    for (const TPoint& p : points) {
        const int k = slotOf(p);
        const float y = static_cast<float>(p.Y - tilt * p.X);
        low[k] = std::min(low[k], y - 0.5f);
        high[k] = std::max(high[k], y + 0.5f);
    }
    std::vector<double> extents, intercepts;
    for (int k : full) {
        extents.push_back(high[k] - low[k]);
        intercepts.push_back(0.5 * (high[k] + low[k]));
    }
    // Round digits overshoot the flat-topped ones the height is measured by.
    std::sort(extents.begin(), extents.end());
    const double digitHeight = extents[static_cast<std::size_t>(FlatDigitShare * (extents.size() - 1))];
    const double intercept = Median(intercepts);

    // The pitch and the first digit's middle by least squares over the middles.
    double pitch = firstPitch;
    double firstMiddle = middles.front().x - full.front() * pitch;
    if (full.size() >= 2) {
        double sk = 0, sx = 0, skk = 0, skx = 0;
        for (std::size_t i = 0; i < full.size(); ++i) {
            sk += full[i];
            sx += middles[i].x;
            skk += static_cast<double>(full[i]) * full[i];
            skx += full[i] * middles[i].x;
        }
        const double n = static_cast<double>(full.size());
        pitch = (n * skx - sk * sx) / (n * skk - sk * sk);
        firstMiddle = (sx - pitch * sk) / n;
    }
    // How far the middles stray from a steady pitch: digits keep it, letters and the
    // gaps between words do not.
    double stray = 0;
    for (std::size_t i = 0; i < full.size(); ++i) {
        const double off = middles[i].x - (firstMiddle + full[i] * pitch);
        stray += off * off;
    }
    const double steadiness =
        std::clamp(1 - std::sqrt(stray / full.size()) / (MaxStray * std::abs(pitch)), 0.0, 1.0);
    std::sort(widths.begin(), widths.end());
    const double inkWidth = widths[static_cast<std::size_t>(InkWidthShare * (widths.size() - 1))];

    TNumberLine& line = result.Line;
    line.Left = firstMiddle - 0.5 * inkWidth;
    line.Top = intercept + tilt * line.Left - 0.5 * digitHeight;
    line.DigitHeight = digitHeight;
    line.DigitWidth = inkWidth;
    line.Pitch = pitch;
    line.Tilt = tilt;
    line.Marks = marks;
    line.FilledMarks = static_cast<int>(full.size());
    line.Score = static_cast<double>(full.size()) * steadiness;
    result.Valid = pitch > 0;
    return result;
}

// The geometry of a line from the pixel centres of its ink: the slant that stands the
// strokes upright (searched as EstimateSlant does), then the rest as MeasureUpright
// finds it. `height` and `middleY` are first guesses from the marks' boxes.
TInkGeometry MeasureInk(std::vector<TPoint>& points, double height, double middleY, double slantCentre,
                        double slantRange, double slantStep, double slantPreferred)
{
    if (points.empty())
        return {};
    const double slant = EstimateSlant(points, middleY, height, slantCentre, slantRange, slantStep, slantPreferred);
    // Upright: x as it would be at the line's middle height.
    for (TPoint& p : points)
        p.X = static_cast<float>(p.X + slant * (p.Y - middleY));
    TInkGeometry measured = MeasureUpright(points, height, false);
    measured.Line.Slant = slant;
    return measured;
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
    TInkGeometry measured = MeasureInk(points, height, WeightedMedian(middles), 0, MaxSlant, SlantStep, 0);
    measured.Line.Box = box;
    return measured;
}

// The grey level below which lies this share of the pixels a histogram counts.
double HistogramPercentile(const int (&histogram)[256], int total, double share)
{
    const double wanted = share * total;
    int sum = 0;
    for (int level = 0; level < 256; ++level) {
        sum += histogram[level];
        if (sum >= wanted)
            return level;
    }
    return 255;
}

// The sensor noise of a frame (grey levels): from how far pixels lie from the mean
// of their four neighbours, at the tenth percentile of those distances, which edges
// and texture hardly move even where markings fill most of the picture. NoiseRows
// rows evenly taken are enough.
double NoiseSigma(const cv::Mat& grey)
{
    std::vector<int> histogram(4 * 255 + 1, 0);
    int count = 0;
    const int step = std::max(1, grey.rows / NoiseRows);
    for (int y = 1; y + 1 < grey.rows; y += step) {
        const std::uint8_t* above = grey.ptr<std::uint8_t>(y - 1);
        const std::uint8_t* row = grey.ptr<std::uint8_t>(y);
        const std::uint8_t* below = grey.ptr<std::uint8_t>(y + 1);
        for (int x = 1; x + 1 < grey.cols; ++x, ++count)
            ++histogram[std::abs(4 * row[x] - above[x] - below[x] - row[x - 1] - row[x + 1])];
    }
    // The tenth percentile, each bin spread evenly over its width (a residual r stands
    // for |residual| within r - 1/2 .. r + 1/2; the first bin for 0 .. 1/2).
    const double wanted = 0.1 * count;
    double sum = 0;
    for (std::size_t r = 0; r < histogram.size(); ++r) {
        if (histogram[r] > 0 && sum + histogram[r] >= wanted) {
            const double low = r == 0 ? 0.0 : r - 0.5;
            const double high = r + 0.5;
            const double percentile = low + (high - low) * (wanted - sum) / histogram[r];
            // A normal residual's tenth percentile of absolute values is 0.1257 of its
            // deviation, which is sqrt(20) times the pixels' (the residual being four
            // times the pixel less its four neighbours).
            return percentile / 0.1257 / std::sqrt(20.0);
        }
        sum += histogram[r];
    }
    return 0;
}

// Where a pixel stands out by `contrast` at least, and by StrongShare of the most that
// a pixel stands out near it (within a mark's height): strong paint takes its blurred
// edges and the grime beside it for none, faint paint in a clean frame still counts.
void StandingOut(const cv::Mat& beyond, double contrast, cv::Mat& mask)
{
    cv::Mat strongest, needed;
    cv::dilate(beyond, strongest, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(MaxMarkHeight, MaxMarkHeight)));
    cv::max(strongest * StrongShare, contrast, needed);
    cv::compare(beyond, needed, mask, cv::CMP_GE);
}

// Paint darker and lighter than its surroundings: paint must stand out by `contrast`
// both from the mean of its row and from the mean of its column around it, `window`
// pixels long. A corrugation, a rib or a weld bead lighter or darker than the body is
// no brighter than the mean along it, though it is than the body beside it, and a
// digit painted across one still stands out from both.
void FindPaint(const cv::Mat& image, int window, double contrast, cv::Mat& dark, cv::Mat& light)
{
    cv::Mat alongRow, alongColumn;
    cv::blur(image, alongRow, cv::Size(window, 1), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    cv::blur(image, alongColumn, cv::Size(1, window), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    // Saturating differences: a pixel is as far beyond the nearer of its two means.
    cv::Mat nearer, beyond;
    cv::min(alongRow, alongColumn, nearer);
    cv::subtract(nearer, image, beyond);
    StandingOut(beyond, contrast, dark);
    cv::max(alongRow, alongColumn, nearer);
    cv::subtract(image, nearer, beyond);
    StandingOut(beyond, contrast, light);
}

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
    const float top = (1 - fx) * grey.at<std::uint8_t>(y0, x0) + fx * grey.at<std::uint8_t>(y0, x1);
    const float bottom = (1 - fx) * grey.at<std::uint8_t>(y1, x0) + fx * grey.at<std::uint8_t>(y1, x1);
    return (1 - fy) * top + fy * bottom;
}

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
    std::vector<float> samples, coverage(steps);
    for (int k = 0; k < line.Marks; ++k) {
        const double first = k * line.Pitch;
        const int columns = std::max(1, static_cast<int>(std::lround(line.DigitWidth / EdgeColumnStep)));
        samples.assign(static_cast<std::size_t>(steps) * columns, 0.0f);
        for (int i = 0; i < steps; ++i) {
            const double b = -reach + i * EdgeStep;
            for (int c = 0; c < columns; ++c) {
                const double a = first + (c + 0.5) * line.DigitWidth / columns;
                samples[static_cast<std::size_t>(i) * columns + c] =
                    LevelAt(grey, line.Left + a - line.Slant * b, middleY + line.Tilt * a + b);
            }
        }
        std::vector<float> sorted = samples;
        const auto darkAt = sorted.begin() + static_cast<std::ptrdiff_t>(EdgeLevelShare * (sorted.size() - 1));
        const auto lightAt = sorted.begin() + static_cast<std::ptrdiff_t>((1 - EdgeLevelShare) * (sorted.size() - 1));
        std::nth_element(sorted.begin(), darkAt, sorted.end());
        const float dark = *darkAt;
        std::nth_element(darkAt, lightAt, sorted.end());
        const float light = *lightAt;
        const float paint = line.LightOnDark ? light : dark;
        const float body = line.LightOnDark ? dark : light;
        if (std::abs(paint - body) < MinEdgeContrast)
            continue;
        for (int i = 0; i < steps; ++i) {
            float strongest = 0;
            for (int c = 0; c < columns; ++c)
                strongest = std::max(strongest, (samples[static_cast<std::size_t>(i) * columns + c] - body) / (paint - body));
            coverage[i] = strongest;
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

// Paint told from body by the level halfway between them, taken in blocks of `block`
// columns and drawn straight from one block's middle to the next, so that light
// falling unevenly along the line moves it too; the paint's level at PaintShare of a
// block's levels from the paint's end, the body's at BodyShare from the other. Where
// the two differ by less than `minContrast` a block holds no paint.
cv::Mat HalfwayPaint(const cv::Mat& image, int block, bool lightPaint, double minContrast)
{
    const int blocks = std::max(1, (image.cols + block - 1) / block);
    std::vector<double> halfway(blocks), contrast(blocks);
    for (int b = 0; b < blocks; ++b) {
        int histogram[256] = {};
        const int x0 = b * block, x1 = std::min(image.cols, x0 + block);
        for (int y = 0; y < image.rows; ++y) {
            const std::uint8_t* row = image.ptr<std::uint8_t>(y);
            for (int x = x0; x < x1; ++x)
                ++histogram[row[x]];
        }
        const int total = (x1 - x0) * image.rows;
        const double paint = HistogramPercentile(histogram, total, lightPaint ? 1 - PaintShare : PaintShare);
        const double body = HistogramPercentile(histogram, total, lightPaint ? 1 - BodyShare : BodyShare);
        halfway[b] = 0.5 * (paint + body);
        contrast[b] = std::abs(body - paint);
    }
    cv::Mat paint(image.size(), CV_8UC1);
    std::vector<double> levelAt(image.cols);
    std::vector<char> hasPaint(image.cols);
    for (int x = 0; x < image.cols; ++x) {
        const double position = std::clamp((x + 0.5) / block - 0.5, 0.0, blocks - 1.0);
        const int b = std::min(static_cast<int>(position), std::max(blocks - 2, 0));
        const double f = blocks > 1 ? position - b : 0.0;
        const int next = std::min(b + 1, blocks - 1);
        levelAt[x] = (1 - f) * halfway[b] + f * halfway[next];
        hasPaint[x] = contrast[x / block] >= minContrast;
    }
    for (int y = 0; y < image.rows; ++y) {
        const std::uint8_t* row = image.ptr<std::uint8_t>(y);
        std::uint8_t* out = paint.ptr<std::uint8_t>(y);
        for (int x = 0; x < image.cols; ++x) {
            const bool beyond = lightPaint ? row[x] > levelAt[x] : row[x] < levelAt[x];
            out[x] = beyond && hasPaint[x] ? 255 : 0;
        }
    }
    return paint;
}

// The line measured again in the frame's own pixels, its paint told from its body by
// the level halfway between them (HalfwayPaint), its digits' edges to a fraction of a
// pixel (MeasureEdges): the mask a level's search found it in is coarser, blurred,
// and widened by the means it was compared with. The line as it was when its ink
// there is not a line.
TNumberLine RefineInFrame(const cv::Mat& grey, const TNumberLine& found)
{
    const double h = found.DigitHeight;
    const cv::Rect area = cv::Rect(cv::Point(static_cast<int>(found.Box.x - RefineReach * h),
                                             static_cast<int>(found.Box.y - RefineMargin * h)),
                                   cv::Point(static_cast<int>(found.Box.br().x + RefineReach * h),
                                             static_cast<int>(found.Box.br().y + RefineMargin * h))) &
                          cv::Rect(0, 0, grey.cols, grey.rows);
    if (area.width < 2 || area.height < 2)
        return found;
    const cv::Mat surroundings = grey(area);
    int histogram[256] = {};
    for (int y = 0; y < surroundings.rows; ++y) {
        const std::uint8_t* row = surroundings.ptr<std::uint8_t>(y);
        for (int x = 0; x < surroundings.cols; ++x)
            ++histogram[row[x]];
    }
    const double lineContrast = HistogramPercentile(histogram, area.area(), 1 - PaintShare) -
                                HistogramPercentile(histogram, area.area(), PaintShare);
    cv::Mat mask = HalfwayPaint(surroundings, std::max(1, static_cast<int>(HalfwayBlock * h)), found.LightOnDark,
                                MinLocalContrast * lineContrast);
    // Runs across longer than the line found are ribs or edges: touching digits make
    // runs as long as their line.
    ClearLongRuns(mask, static_cast<int>(LongestStrokeDown * h / MaxMarkHeight),
                  static_cast<int>(found.Box.width + LongestRefinedStrokeAcross * h), RunGap);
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
    for (bool grown = true; grown;) {
        grown = false;
        for (int c : inBand) {
            const TComponent& mark = components.Components[c];
            const bool digitHigh = mark.Y1 - mark.Y0 >= FullMarkExtent * h;
            if (digitHigh && mark.X1 <= from && mark.X1 >= from - MaxMarkGap * h) {
                from = mark.X0;
                grown = true;
            } else if (digitHigh && mark.X0 >= to && mark.X0 <= to + MaxMarkGap * h) {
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
    const TInkGeometry refined =
        MeasureInk(points, h, middleY, found.Slant, RefinedSlantRange, RefinedSlantStep, found.Tilt);
    if (!refined.Valid || refined.Line.Marks < found.Marks - 1)
        return found;
    TNumberLine line = refined.Line;
    line.Box = box;
    line.LightOnDark = found.LightOnDark;
    if (line.Marks >= MinEdgeMarks)
        MeasureEdges(grey, line);
    return line;
}

void FindLinesOnLevel(const cv::Mat& mask, bool lightOnDark, double scaleX, double scaleY,
                      std::vector<TNumberLine>& lines)
{
    const TMaskComponents components = LabelComponents(mask);
    std::vector<TPiece> pieces = FindPieces(components);
    for (const std::vector<int>& group : GroupPieces(pieces)) {
        const TInkGeometry measured = MeasureGroup(components, pieces, group);
        if (!measured.Valid)
            continue;
        TNumberLine line = measured.Line;
        line.Box = cv::Rect(cv::Point(static_cast<int>(std::floor(line.Box.x * scaleX)),
                                      static_cast<int>(std::floor(line.Box.y * scaleY))),
                            cv::Point(static_cast<int>(std::ceil(line.Box.br().x * scaleX)),
                                      static_cast<int>(std::ceil(line.Box.br().y * scaleY))));
        line.Left *= scaleX;
        line.Top *= scaleY;
        line.DigitHeight *= scaleY;
        line.Pitch *= scaleX;
        line.DigitWidth *= scaleX;
        line.Slant *= scaleX / scaleY;
        line.Tilt *= scaleY / scaleX;
        line.LightOnDark = lightOnDark;
        lines.push_back(line);
    }
}

double OverlapOfUnion(const cv::Rect& a, const cv::Rect& b)
{
    const double both = (a & b).area();
    const double either = a.area() + b.area() - both;
    return either > 0 ? both / either : 0.0;
}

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
    const double height = std::max(left.DigitHeight, right.DigitHeight);
    const double pitch = 0.5 * (left.Pitch + right.Pitch);
    const double gap = right.Left - InkEnd(left);
    const double drop = right.Top + 0.5 * right.DigitHeight -
                        (left.Top + 0.5 * left.DigitHeight + left.Tilt * (right.Left - left.Left));
    return left.LightOnDark == right.LightOnDark &&
           std::min(left.DigitHeight, right.DigitHeight) >= JoinedHeightRatio * height &&
           std::min(left.Pitch, right.Pitch) >= JoinedPitchRatio * std::max(left.Pitch, right.Pitch) &&
           gap >= -(MaxSharedDigits + 0.5) * pitch && gap <= (MaxMissingDigits + 0.5) * pitch &&
           std::abs(drop) <= JoinedDrop * height;
}

// Adds, for every chain of lines each continuing the one before, the line they make
// together, measured again: a digit broken where it crosses a seam, a rib or the edge
// of a shadow splits its line, and the pieces are read less well than the whole. The
// pieces stay, in case the chain joins what is not one line.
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
        std::isfinite(search.MinDigitHeight) ? std::max(search.MinDigitHeight, MinSearchedHeight) : MinSearchedHeight;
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
        FindPaint(level, MeanWindow, contrast, dark, light);
        for (const bool lightPaint : {false, true}) {
            cv::Mat& paint = lightPaint ? light : dark;
            ClearLongRuns(paint, LongestStrokeDown, LongestStrokeAcross, RunGap);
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
    return distinct;
}
