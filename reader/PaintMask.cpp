#include "PaintMask.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace {

constexpr int NoiseRows = 64;
// Paint stands out by this share of the strongest paint near it at least, so that the
// blurred edges of strong paint and the grime beside it, which would join digits to
// each other and to the rust, stay out.
constexpr double StrongShare = 0.15;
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

// Where a pixel stands out by `contrast` at least, and by StrongShare of the most that
// a pixel stands out near it (within a mark's height): strong paint takes its blurred
// edges and the grime beside it for none, faint paint in a clean frame still counts.
void StandingOut(const cv::Mat& beyond, int markHeight, double contrast, cv::Mat& mask)
{
    cv::Mat strongest, needed;
    cv::dilate(beyond, strongest, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(markHeight, markHeight)));
    // What a pixel must stand out by, for each strongest level near it: a table, as
    // the arithmetic on every pixel costs more than the rest of the mask.
    cv::Mat neededFor(1, 256, CV_8UC1);
    for (int level = 0; level < 256; ++level)
        neededFor.at<std::uint8_t>(level) = cv::saturate_cast<std::uint8_t>(std::max(level * StrongShare, contrast));
    cv::LUT(strongest, neededFor, needed);
    cv::compare(beyond, needed, mask, cv::CMP_GE);
}

// The median level of each row (along x) or each column of a level, then the median of
// BodyProfileSpan of those about each: the body's level beside the paint, which
// strokes cover less than half of, following the light as it changes along the line.
std::vector<std::uint8_t> BodyProfile(const cv::Mat& level, bool alongRows)
{
    const int count = alongRows ? level.rows : level.cols;
    const int length = alongRows ? level.cols : level.rows;
    std::vector<std::uint8_t> medians(static_cast<std::size_t>(count)), values(static_cast<std::size_t>(length));
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < length; ++j)
            values[j] = alongRows ? level.at<std::uint8_t>(i, j) : level.at<std::uint8_t>(j, i);
        std::nth_element(values.begin(), values.begin() + length / 2, values.end());
        medians[i] = values[length / 2];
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
void FindPaint(const cv::Mat& image, int window, int markHeight, double contrast, cv::Mat& dark, cv::Mat& light)
{
    cv::Mat alongRow, alongColumn;
    cv::blur(image, alongRow, cv::Size(window, 1), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    cv::blur(image, alongColumn, cv::Size(1, window), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    // Saturating differences: a pixel is as far beyond the nearer of its two means.
    cv::Mat nearer, beyond;
    cv::min(alongRow, alongColumn, nearer);
    cv::subtract(nearer, image, beyond);
    StandingOut(beyond, markHeight, contrast, dark);
    cv::max(alongRow, alongColumn, nearer);
    cv::subtract(image, nearer, beyond);
    StandingOut(beyond, markHeight, contrast, light);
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
