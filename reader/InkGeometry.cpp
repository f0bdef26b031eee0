#include "InkGeometry.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core/types.hpp>

#include "LineShape.h"
#include "Medians.h"

namespace {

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
// The ink width of a line's digits: this share of its full digit positions are no wider.
constexpr double InkWidthShare = 0.75;
// A line scores the digit positions holding a digit times its steadiness: 1 less the
// spread of their middles about a steady pitch over MaxStray pitches.
constexpr double MaxStray = 0.5;
// A turned camera slants the digits as much as it tilts the line, so a slant away from
// the tilt (upright, on a level) counts against it, by SlantPriorWeight of gap depth
// per unit of slant.
constexpr double SlantPriorWeight = 0.3;
// The slant is judged from this many pixels of ink at most, evenly taken.
constexpr std::size_t SlantSample = 2000;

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
            const double prior = PitchPriorWeight * std::abs(std::log(pitch / (UsualPitch * height)));
            // The ink in the gaps only adds up: a count is given up once its gaps hold
            // more than would leave it no better than the best so far, with a margin
            // far above the sums' rounding, so that no count that would win is.
            const double halfGap = std::max(0.5 * (1 - share) * pitch, GapReach);
            const double hopeless =
                (bestCost + 1 - prior) * (marks - 1) * mean * (2 * halfGap) + 1e-9 * (1 + cumulative[size]);
            if (!(hopeless > 0))
                continue;
            double inGaps = 0;
            for (int k = 1; k < marks && inGaps <= hopeless; ++k) {
                const double middle = (k - 0.5 * (1 - share)) * pitch;
                inGaps += inkTo(middle + halfGap) - inkTo(middle - halfGap);
            }
            if (inGaps > hopeless)
                continue;
            const double depth = 1 - inGaps / (2 * halfGap) / (marks - 1) / mean;
            const double cost = -depth + prior;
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
    // Each point's sheared x, taken once for the ink's ends and its profile both.
    std::vector<double> sheared(points.size());
    double right = -1e9;
    left = 1e9;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double x = sheared[i] = points[i].X + slant * (points[i].Y - middleY);
        left = std::min(left, x);
        right = std::max(right, x);
    }
    left -= 0.5;
    right += 0.5;
    const double width = right - left;
    if (points.empty() || width < MinLineWidth * height)
        return {};
    std::vector<float> profile(static_cast<std::size_t>(width) + 2, 0.0f);
    for (const double shearedX : sheared) {
        const double x = shearedX - left - 0.5;
        const int bin = std::max(0, static_cast<int>(x));
        const float fraction = static_cast<float>(std::clamp(x - bin, 0.0, 1.0));
        profile[bin] += 1 - fraction;
        profile[bin + 1] += fraction;
    }
    return FitPitch(profile, width, height);
}

// The shear that stands the digits upright: of the slants searched, the one that opens
// the gaps between them deepest (less SlantPriorWeight per unit away from the slant
// preferred), refined between the steps.
// Digits that all but touch close their gaps at a slant of a tenth of the height; the
// strokes would mislead (a 7's stem leans).
double EstimateSlant(const std::vector<TPoint>& points, double middleY, double height, const TSlantSearch& slants)
{
    const double centre = slants.Centre, step = slants.Step;
    // Every pixel of a large line is more than the gaps need.
    std::vector<TPoint> sample;
    const std::size_t stride = points.size() / SlantSample + 1;
    for (std::size_t i = 0; i < points.size(); i += stride)
        sample.push_back(points[i]);
    constexpr double NoFit = -1e9;
    const int steps = static_cast<int>(std::lround(slants.Range / step));
    std::vector<double> depths;
    double left = 0;
    for (int k = -steps; k <= steps; ++k) {
        const TPitchFit fit = FitUpright(sample, centre + k * step, middleY, height, left);
        depths.push_back(fit.Pitch > 0 ? fit.GapDepth - SlantPriorWeight * std::abs(centre + k * step - slants.Preferred)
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

} // namespace

void AddPoints(const TMaskComponents& components, int c, int dx, int dy, std::vector<TPoint>& points)
{
    const TComponent& component = components.Components[c];
    for (int i = 0; i < component.RunCount; ++i) {
        const TRun& run = components.Runs[components.RunOrder[component.FirstRun + i]];
        for (int x = run.X0; x < run.X1; ++x)
            points.push_back({dx + x + 0.5f, dy + run.Y + 0.5f});
    }
}

TInkGeometry MeasureInk(std::vector<TPoint>& points, double height, double middleY, const TSlantSearch& slants)
{
    if (points.empty())
        return {};
    const double slant = EstimateSlant(points, middleY, height, slants);
    // Upright: x as it would be at the line's middle height.
    for (TPoint& p : points)
        p.X = static_cast<float>(p.X + slant * (p.Y - middleY));
    TInkGeometry measured = MeasureUpright(points, height, false);
    measured.Line.Slant = slant;
    return measured;
}
