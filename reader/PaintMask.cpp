#include "PaintMask.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace {

constexpr int NoiseRows = 64;
// Paint stands out by StrongNumerator / StrongDenominator (0.15) of the strongest
// paint near it at least, so that the blurred edges of strong paint and the grime
// beside it, which would join digits to each other and to the rust, stay out. A
// fraction, as the test on every pixel is made in integers.
constexpr int StrongNumerator = 3;
constexpr int StrongDenominator = 20;
// Paint covers more than PaintShare of a block of a line's surroundings, the body
// more than BodyShare.
constexpr double PaintShare = 0.05;
constexpr double BodyShare = 0.75;
// The body's level beside digits is the median of this many rows' or columns' medians.
constexpr int BodyProfileSpan = 15;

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

// The median level of each row (along x) or each column of a level, then the median of
// BodyProfileSpan of those about each: the body's level beside the paint, which
// strokes cover less than half of, following the light as it changes along the line.
// Each median is counted rather than ordered, in one pass over the levels: the least
// level at or below which more than half of them lie.
std::vector<std::uint8_t> BodyProfile(const cv::Mat& level, bool alongRows)
{
    const int count = alongRows ? level.rows : level.cols;
    const int length = alongRows ? level.cols : level.rows;
    std::vector<std::uint8_t> medians(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        int histogram[256] = {};
        for (int j = 0; j < length; ++j)
            ++histogram[alongRows ? level.at<std::uint8_t>(i, j) : level.at<std::uint8_t>(j, i)];
        int median = 0, atOrBelow = histogram[0];
        while (atOrBelow <= length / 2)
            atOrBelow += histogram[++median];
        medians[i] = static_cast<std::uint8_t>(median);
    }
    std::vector<std::uint8_t> profile(medians.size()), span;
    for (int i = 0; i < count; ++i) {
        span.assign(medians.begin() + std::max(0, i - BodyProfileSpan / 2),
                    medians.begin() + std::min(count, i + BodyProfileSpan / 2 + 1));
        std::nth_element(span.begin(), span.begin() + span.size() / 2, span.end());
        profile[i] = span[span.size() / 2];
    }
    return profile;
}

// A mean of a window's levels as cv::blur rounds it: the sum over the window's length,
// to the nearest level. An odd window leaves no sum halfway between two levels but
// 1 / (2 window) of a level from it at least, which float's error on these sums (a few
// parts in 10^7) cannot cross; and float, unlike an integer division, vectorises.
class TMeanOfSum {
public:
    explicit TMeanOfSum(int window)
        : Window(window), Scale(1.0f / static_cast<float>(2 * window))
    {
    }
    int operator()(int sum) const { return static_cast<int>(static_cast<float>(2 * sum + Window) * Scale); }

private:
    int Window;
    float Scale;
};

// The sums of `window` levels about each pixel of a row, its ends repeated beyond it;
// `padded` is room for the row with them.
void SumAlongRow(const std::uint8_t* row, int cols, int window, std::vector<std::uint8_t>& padded, int* sums)
{
    const int half = window / 2;
    padded.resize(static_cast<std::size_t>(cols + 2 * half));
    std::fill_n(padded.begin(), half, row[0]);
    std::copy(row, row + cols, padded.begin() + half);
    std::fill_n(padded.begin() + half + cols, half, row[cols - 1]);
    int sum = 0;
    for (int i = 0; i < window; ++i)
        sum += padded[i];
    sums[0] = sum;
    for (int x = 1; x < cols; ++x) {
        sum += padded[x + window - 1] - padded[x - 1];
        sums[x] = sum;
    }
}

// The greatest of each `span` levels of a row running along it, the window of pixel x
// from x - `before`, none beyond the row's ends (as cv::dilate takes them). The
// greatest over runs of 2, 4, 8, ... levels each come from two runs half as long, and
// the window's from two overlapping runs of the longest power of two within it: a few
// passes along the row rather than one for each level in the window.
// `runs` and `longer` are room for the row with a span beyond it.
// Built for AVX2 as well, as FindPaint is.
#if !defined(__clang__) || __clang_major__ >= 15
__attribute__((target_clones("avx2", "default")))
#endif
void MaxAlongRow(const std::uint8_t* levels, int cols, int span, int before, std::vector<std::uint8_t>& runs,
                 std::vector<std::uint8_t>& longer, std::uint8_t* greatest)
{
    const int padded = cols + span - 1;
    runs.resize(static_cast<std::size_t>(padded));
    longer.resize(runs.size());
    std::fill_n(runs.begin(), before, 0);
    std::copy(levels, levels + cols, runs.begin() + before);
    std::fill(runs.begin() + before + cols, runs.end(), 0);
    int run = 1;
    for (; 2 * run <= span; run *= 2) {
        const std::uint8_t* shorter = runs.data();
        std::uint8_t* doubled = longer.data();
        for (int i = 0; i + run < padded; ++i)
            doubled[i] = std::max(shorter[i], shorter[i + run]);
        runs.swap(longer);
    }
    const std::uint8_t* first = runs.data();
    const std::uint8_t* last = runs.data() + (span - run);
    for (int x = 0; x < cols; ++x)
        greatest[x] = std::max(first[x], last[x]);
}

// The greatest of each column over the last `span` rows added, the rows before the
// first counting as none: as MaxAlongRow, from runs of rows of the powers of two, each
// run kept while longer runs and the window still take it. A row is written where it
// is kept, not copied there.
class TColumnMax {
public:
    TColumnMax(int span, int cols) : Span(span), Zeros(static_cast<std::size_t>(cols), 0)
    {
        for (int run = 1; run <= span; run *= 2) {
            // A run is taken again by the run twice as long, `run` rows later, or by
            // the window, span - run rows later where it is the longest.
            const int kept = 2 * run <= span ? run + 1 : span - run + 1;
            Runs.emplace_back(kept, cols, CV_8UC1);
        }
    }

    // Where the next row goes.
    std::uint8_t* Next() { return Run(0, Added); }

    // Adds the row written at Next().
    void Add()
    {
        const int y = Added++;
        const int cols = static_cast<int>(Zeros.size());
        for (std::size_t level = 1, run = 1; level < Runs.size(); ++level, run *= 2) {
            const std::uint8_t* recent = Run(level - 1, y);
            const std::uint8_t* earlier = Run(level - 1, y - static_cast<int>(run));
            std::uint8_t* doubled = Run(level, y);
            for (int x = 0; x < cols; ++x)
                doubled[x] = std::max(recent[x], earlier[x]);
        }
    }

    void Greatest(std::uint8_t* greatest)
    {
        const std::size_t level = Runs.size() - 1;
        const int y = Added - 1;
        const std::uint8_t* last = Run(level, y);
        const std::uint8_t* first = Run(level, y - (Span - (1 << level)));
        const int cols = static_cast<int>(Zeros.size());
        for (int x = 0; x < cols; ++x)
            greatest[x] = std::max(first[x], last[x]);
    }

private:
    // The run of 2^level rows ending at row y.
    std::uint8_t* Run(std::size_t level, int y)
    {
        cv::Mat& ring = Runs[level];
        return y < 0 ? Zeros.data() : ring.ptr<std::uint8_t>(y % ring.rows);
    }

    int Span;
    int Added = 0;
    std::vector<std::uint8_t> Zeros;
    std::vector<cv::Mat> Runs;  // a ring of rows for each power of two
};

// Where a pixel stands out by `least` at least, and by the strong share of the most
// that a pixel stands out near it (within a mark's height), rounded half to even as
// OpenCV rounds: strong paint takes its blurred edges and the grime beside it for
// none, faint paint in a clean frame still counts. `mask` holds how far its pixels
// stand out and receives the mark; `strongest` holds the most near each.
void MarkRow(std::uint8_t* mask, int cols, const std::uint8_t* strongest, std::uint8_t least)
{
    for (int x = 0; x < cols; ++x) {
        const std::uint8_t beyond = mask[x];
        // The share of `strongest` rounds to `beyond` at most where twice it lies within
        // 2 beyond + 1, a tie counting for an even `beyond` only. Both sides fit in 16
        // bits (1531 and 10220 at most), which lets the compiler compare twice as many
        // pixels at a time as in ints.
        const auto twiceShare = static_cast<std::int16_t>(2 * StrongNumerator * strongest[x] + (beyond & 1));
        const auto twiceBound = static_cast<std::int16_t>(StrongDenominator * (2 * beyond + 1));
        mask[x] = beyond >= least && twiceShare <= twiceBound ? 255 : 0;
    }
}

} // namespace

// Above and below each column its body's level, beside each row its body's.
cv::Mat WithBodyBorder(const cv::Mat& level, int border)
{
    const std::vector<std::uint8_t> columns = BodyProfile(level, false), rows = BodyProfile(level, true);
    cv::Mat bordered;
    cv::copyMakeBorder(level, bordered, border, border, border, border, cv::BORDER_REPLICATE);
    for (int x = 0; x < level.cols; ++x)
        for (int y = 0; y < border; ++y)
            bordered.at<std::uint8_t>(y, border + x) = bordered.at<std::uint8_t>(border + level.rows + y, border + x) =
                columns[x];
    for (int y = 0; y < level.rows; ++y)
        for (int x = 0; x < border; ++x)
            bordered.at<std::uint8_t>(border + y, x) = bordered.at<std::uint8_t>(border + y, border + level.cols + x) =
                rows[y];
    return bordered;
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

// A corrugation, a rib or a weld bead lighter or darker than the body is no brighter
// than the mean along it, though it is than the body beside it, and a digit painted
// across one still stands out from both.
// Both paints are found in one pass down the image, a row at a time, each row's means,
// its levels beyond them and their greatest along the row taken once for both and kept
// only while the rows a mark's height below still need them.
// Built for AVX2 and for the baseline instruction set, the loader picking what the
// processor runs: the loops along a row take twice as many pixels at a time. The masks
// are the same either way, all their arithmetic being in integers but for the means'
// single float product, which both round alike. Clang 14 gives the dispatcher a name
// of its own (".ifunc") instead of the function's, so callers in other files do not
// link: there only the baseline is built.
#if !defined(__clang__) || __clang_major__ >= 15
__attribute__((target_clones("avx2", "default")))
#endif
void FindPaint(const cv::Mat& image, int window, int markHeight, double contrast, cv::Mat& dark, cv::Mat& light)
{
    CV_Assert(image.type() == CV_8UC1 && !image.empty() && window % 2 == 1 && markHeight > 0);
    const int rows = image.rows, cols = image.cols, half = window / 2;
    // cv::dilate centres a square of markHeight so: `above` rows (and columns) before
    // a pixel, `below` after it.
    const int above = markHeight / 2, below = markHeight - 1 - above;
    const TMeanOfSum meanOf(window);
    // What every pixel must stand out by, rounded as OpenCV saturates it.
    const std::uint8_t least = cv::saturate_cast<std::uint8_t>(contrast);
    dark.create(image.size(), CV_8UC1);
    light.create(image.size(), CV_8UC1);
    // Each column's sum of `window` levels about the row being taken, its ends repeated.
    std::vector<int> columnSums(static_cast<std::size_t>(cols), 0), rowSums(columnSums.size());
    for (int k = -half; k <= half; ++k) {
        const std::uint8_t* row = image.ptr<std::uint8_t>(std::clamp(k, 0, rows - 1));
        for (int x = 0; x < cols; ++x)
            columnSums[x] += row[x];
    }
    // The greatest levels beyond along each row, then down the columns.
    TColumnMax darkNear(markHeight, cols), lightNear(markHeight, cols);
    std::vector<std::uint8_t> padded, longer, greatest(columnSums.size());
    for (int y = 0; y < rows + below; ++y) {
        if (y < rows) {
            // Until their rows' marks are made, the masks hold how far beyond its means
            // a pixel lies (the nearer of them, saturating).
            const std::uint8_t* row = image.ptr<std::uint8_t>(y);
            std::uint8_t* darkBeyond = dark.ptr<std::uint8_t>(y);
            std::uint8_t* lightBeyond = light.ptr<std::uint8_t>(y);
            SumAlongRow(row, cols, window, padded, rowSums.data());
            // The means are levels, so from them on all is in bytes, as many pixels at a
            // time as a vector holds: the greater of two levels less one of them cannot
            // go below nothing.
            for (int x = 0; x < cols; ++x) {
                const auto alongRow = static_cast<std::uint8_t>(meanOf(rowSums[x]));
                const auto alongColumn = static_cast<std::uint8_t>(meanOf(columnSums[x]));
                const std::uint8_t nearer = std::min(alongRow, alongColumn), farther = std::max(alongRow, alongColumn);
                darkBeyond[x] = static_cast<std::uint8_t>(std::max(nearer, row[x]) - row[x]);
                lightBeyond[x] = static_cast<std::uint8_t>(std::max(row[x], farther) - farther);
            }
            const std::uint8_t* entering = image.ptr<std::uint8_t>(std::min(rows - 1, y + half + 1));
            const std::uint8_t* leaving = image.ptr<std::uint8_t>(std::max(0, y - half));
            for (int x = 0; x < cols; ++x)
                columnSums[x] += entering[x] - leaving[x];
            MaxAlongRow(darkBeyond, cols, markHeight, above, padded, longer, darkNear.Next());
            darkNear.Add();
            MaxAlongRow(lightBeyond, cols, markHeight, above, padded, longer, lightNear.Next());
            lightNear.Add();
        } else {
            // Below the last row there is none.
            std::fill_n(darkNear.Next(), cols, 0);
            darkNear.Add();
            std::fill_n(lightNear.Next(), cols, 0);
            lightNear.Add();
        }
        // The row whose mark's height of rows below has now been taken.
        const int done = y - below;
        if (done < 0)
            continue;
        darkNear.Greatest(greatest.data());
        MarkRow(dark.ptr<std::uint8_t>(done), cols, greatest.data(), least);
        lightNear.Greatest(greatest.data());
        MarkRow(light.ptr<std::uint8_t>(done), cols, greatest.data(), least);
    }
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

double PaintContrast(const cv::Mat& image, double paintShare)
{
    int histogram[256] = {};
    for (int y = 0; y < image.rows; ++y) {
        const std::uint8_t* row = image.ptr<std::uint8_t>(y);
        for (int x = 0; x < image.cols; ++x)
            ++histogram[row[x]];
    }
    const int total = image.rows * image.cols;
    return HistogramPercentile(histogram, total, 1 - paintShare) - HistogramPercentile(histogram, total, paintShare);
}
