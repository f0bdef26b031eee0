#include "reader/StripMaker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace {

// Paint and body are taken where the digits are, at these shares of the levels from
// the paint's end: inside the strokes and inside the gaps, clear of their blurred
// edges and of the odd rivet or speck of rust darker or lighter than either.
constexpr double PaintPercentile = 0.10;
constexpr double BodyPercentile = 0.90;
// Below this difference of levels the line is flat and is not stretched.
constexpr double MinContrast = 8;
// A digit's cell whose levels lie closer than this share of the line's holds no
// whole digit, and takes the line's levels.
constexpr double MinCellContrast = 0.4;
// Rows kept above and below the digits' rows: the digits' blurred edges.
constexpr int ClearedMargin = 1;

// More digits than any line of a frame holds.
constexpr int MaxStripMarks = 200;
// Frame pixels kept around the strip's footprint, for the averaging before it is sampled.
constexpr int FootprintMargin = 3;
// Beyond this many pixels from the frame's origin every position is as far as another.
constexpr double FarAway = 1e6;
// Where the first digit's ink is centred in the strip.
constexpr double StripFirstMiddle = StripInkLeft + 0.5 * StripDigitWidth;

bool Usable(const TNumberLine& line)
{
    const bool finite = std::isfinite(line.Left) && std::isfinite(line.Top) && std::isfinite(line.Slant) &&
                        std::isfinite(line.Tilt) && std::isfinite(line.Pitch) && std::isfinite(line.DigitHeight) &&
                        std::isfinite(line.DigitWidth);
    return finite && line.Marks >= 1 && line.Marks <= MaxStripMarks && line.Pitch > 0 && line.DigitHeight > 0 &&
           line.DigitWidth >= 0;
}

double Percentile(std::vector<float> values, double share)
{
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(share * (values.size() - 1));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

struct TLevels {
    double Paint;
    double Body;
};

// The paint and body levels of each digit's cell of a strip, so that a shadow's edge or
// a stain across the number leaves every digit at the base's levels; a cell whose own
// levels are hardly apart (a gap, a broken digit) takes the whole line's.
class TStripLevels {
public:
    TStripLevels(const cv::Mat& strip, int marks)
    {
        std::vector<float> band;
        std::vector<std::vector<float>> cells(static_cast<std::size_t>(marks));
        for (int x = 0; x < strip.cols; ++x) {
            const double offset = x + 0.5 - (StripInkLeft - 0.5 * (StripPitch - StripDigitWidth));
            const int cell = static_cast<int>(std::floor(offset / StripPitch));
            if (cell < 0 || cell >= marks)
                continue;
            for (int y = StripDigitTop; y < StripDigitTop + StripDigitHeight; ++y) {
                band.push_back(strip.at<float>(y, x));
                cells[static_cast<std::size_t>(cell)].push_back(strip.at<float>(y, x));
            }
        }
        if (band.empty())
            return;
        line_ = {Percentile(band, PaintPercentile), Percentile(band, BodyPercentile)};
        const double lineContrast = line_.Body - line_.Paint;
        for (const std::vector<float>& samples : cells) {
            TLevels own = line_;
            if (!samples.empty())
                own = {Percentile(samples, PaintPercentile), Percentile(samples, BodyPercentile)};
            cells_.push_back(own.Body - own.Paint >= std::max(MinContrast, MinCellContrast * lineContrast) ? own : line_);
        }
    }

    TLevels At(double column) const
    {
        if (cells_.empty())
            return line_;
        // Between the cells' middles, levels change gradually.
        const double cell = std::clamp((column - StripFirstMiddle) / StripPitch, 0.0, cells_.size() - 1.0);
        const auto left = static_cast<std::size_t>(cell);
        const std::size_t right = std::min(left + 1, cells_.size() - 1);
        const double share = cell - left;
        return {cells_[left].Paint + share * (cells_[right].Paint - cells_[left].Paint),
                cells_[left].Body + share * (cells_[right].Body - cells_[left].Body)};
    }

private:
    TLevels line_{0, 0};
    std::vector<TLevels> cells_;
};

} // namespace

int StripWidth(int marks)
{
    return static_cast<int>(std::ceil(StripInkLeft + StripPitch * std::max(marks, 0)));
}

TPicture MakeStrip(const cv::Mat& grey, const TNumberLine& line)
{
    CV_Assert(grey.empty() || grey.type() == CV_8UC1);
    if (grey.empty() || !Usable(line))
        return TPicture();
    const int width = StripWidth(line.Marks);
    // Each digit's ink is scaled to the templates' width and set at the strip's pitch,
    // whatever the stencil's spacing: a wide gap in the frame is a narrow one here.
    const double digitWidth = line.DigitWidth > 0 ? line.DigitWidth : line.Pitch * StripDigitWidth / StripPitch;
    const double across = digitWidth / StripDigitWidth;   // frame pixels per strip column
    const double down = line.DigitHeight / StripDigitHeight;  // frame pixels per strip row
    const double middleRow = StripDigitTop + 0.5 * StripDigitHeight;
    const double middleY = line.Top + 0.5 * line.DigitHeight;

    // Where each strip pixel's centre lies in the frame (continuous coordinates): along
    // the line a from Left, across it b from its middle, x = Left + a - Slant b and
    // y = middleY + Tilt a + b.
    cv::Mat mapX(StripHeight, width, CV_32F), mapY(StripHeight, width, CV_32F);
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (int column = 0; column < width; ++column) {
        const double u = column + 0.5;
        const int k = std::clamp(static_cast<int>(std::lround((u - StripFirstMiddle) / StripPitch)), 0, line.Marks - 1);
        const double a = k * line.Pitch + 0.5 * digitWidth + (u - StripFirstMiddle - k * StripPitch) * across;
        for (int row = 0; row < StripHeight; ++row) {
            const double b = (row + 0.5 - middleRow) * down;
            const double x = line.Left + a - line.Slant * b;
            const double y = middleY + line.Tilt * a + b;
            // Kept within what a float holds exactly enough; far beyond the frame either way.
            mapX.at<float>(row, column) = static_cast<float>(std::clamp(x, -FarAway, FarAway));
            mapY.at<float>(row, column) = static_cast<float>(std::clamp(y, -FarAway, FarAway));
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    }
    // A line wholly outside the frame has no strip; one partly outside samples the
    // frame's edge there.
    if (maxX < 0 || maxY < 0 || minX > grey.cols || minY > grey.rows)
        return TPicture();
    minX = std::clamp(minX, -1.0, grey.cols + 1.0), maxX = std::clamp(maxX, -1.0, grey.cols + 1.0);
    minY = std::clamp(minY, -1.0, grey.rows + 1.0), maxY = std::clamp(maxY, -1.0, grey.rows + 1.0);
    const cv::Rect footprint =
        cv::Rect(cv::Point(static_cast<int>(std::floor(minX)) - FootprintMargin,
                           static_cast<int>(std::floor(minY)) - FootprintMargin),
                 cv::Point(static_cast<int>(std::ceil(maxX)) + FootprintMargin + 1,
                           static_cast<int>(std::ceil(maxY)) + FootprintMargin + 1)) &
        cv::Rect(0, 0, grey.cols, grey.rows);
    if (footprint.empty())
        return TPicture();

    // The footprint averaged over areas down to about the strip's resolution, as a
    // camera with coarser pixels would see it; the sampling then only interpolates.
    const cv::Mat source = grey(footprint);
    const cv::Size reducedSize(std::max(1, static_cast<int>(std::lround(source.cols / std::max(1.0, across)))),
                               std::max(1, static_cast<int>(std::lround(source.rows / std::max(1.0, down)))));
    cv::Mat reduced;
    cv::resize(source, reduced, reducedSize, 0, 0, cv::INTER_AREA);
    const double fx = static_cast<double>(source.cols) / reduced.cols;
    const double fy = static_cast<double>(source.rows) / reduced.rows;
    // Continuous frame x is reduced pixel index (x - footprint.x) / fx - 0.5.
    mapX = (mapX - footprint.x) / fx - 0.5;
    mapY = (mapY - footprint.y) / fy - 0.5;
    cv::Mat reducedFloat, strip;
    reduced.convertTo(reducedFloat, CV_32F);
    cv::remap(reducedFloat, strip, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    if (line.LightOnDark)
        strip = 255.0f - strip;

    const TStripLevels levels(strip, line.Marks);
    TPicture picture(width, StripHeight);
    for (int x = 0; x < width; ++x) {
        const TLevels at = levels.At(x + 0.5);
        const bool stretched = at.Body - at.Paint >= MinContrast;
        const double gain = stretched ? (StripBodyLevel - StripPaintLevel) / (at.Body - at.Paint) : 1.0;
        const double offset = stretched ? StripPaintLevel - gain * at.Paint : 0.0;
        for (int y = 0; y < StripHeight; ++y) {
            // Above and below the digits lies body: a rib, a seam or the next marking
            // there is no part of the number.
            const bool beyondDigits = y < StripDigitTop - ClearedMargin ||
                                      y >= StripDigitTop + StripDigitHeight + ClearedMargin;
            const double value = beyondDigits ? StripBodyLevel : offset + gain * strip.at<float>(y, x);
            const auto level = static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
            picture.SetPixel(x, y, RgbColor(level, level, level));
        }
    }
    return picture;
}
