#include "AreaShrink.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace {

// Below this a weight is rounding, not a share of a source pixel.
constexpr double NegligibleShare = 1e-3;

// The source pixels one target pixel covers along an axis, and the weight of each: the
// share of the target pixel it covers, first to last.
struct TTaps {
    int First = 0;
    std::vector<float> Weights;
};

// Each target pixel's taps along an axis of `source` pixels shrunk to `target`, one
// target pixel `scale` source pixels wide; the weights rounded to float, as OpenCV
// rounds them, so that the sums below are its sums.
std::vector<TTaps> AxisTaps(int source, int target, double scale)
{
    std::vector<TTaps> taps(static_cast<std::size_t>(target));
    for (int d = 0; d < target; ++d) {
        const double from = d * scale;
        const double to = from + scale;
        const double cell = std::min(scale, source - from);
        const int last = std::min(static_cast<int>(std::floor(to)), source - 1);
        const int firstWhole = std::min(static_cast<int>(std::ceil(from)), last);
        TTaps& tap = taps[d];
        tap.First = firstWhole;
        if (firstWhole - from > NegligibleShare) {
            tap.First = firstWhole - 1;
            tap.Weights.push_back(static_cast<float>((firstWhole - from) / cell));
        }
        for (int s = firstWhole; s < last; ++s)
            tap.Weights.push_back(static_cast<float>(1.0 / cell));
        if (to - last > NegligibleShare)
            tap.Weights.push_back(static_cast<float>(std::min(std::min(to - last, 1.0), cell) / cell));
    }
    return taps;
}

// The taps of every target pixel padded to one count, the padding weighing nothing
// (adding a product with a zero weight leaves a sum as it was, to the last bit) and put
// first where the taps would reach past the source's end: `first` and `weights` hold
// the target pixels' taps one after another.
int PadTaps(const std::vector<TTaps>& taps, int source, std::vector<int>& first, std::vector<float>& weights)
{
    std::size_t count = 0;
    for (const TTaps& tap : taps)
        count = std::max(count, tap.Weights.size());
    const int padded = static_cast<int>(count);
    first.resize(taps.size());
    weights.assign(taps.size() * count, 0.0f);
    for (std::size_t d = 0; d < taps.size(); ++d) {
        first[d] = std::max(0, std::min(taps[d].First, source - padded));
        const int shift = taps[d].First - first[d];
        std::copy(taps[d].Weights.begin(), taps[d].Weights.end(), weights.begin() + d * count + shift);
    }
    return padded;
}

// term(0) + term(1) + ... + term(Tap...) in float, in that order.
template <typename TTerm, int... Tap>
float UnrolledSum(const TTerm& term, std::integer_sequence<int, Tap...>)
{
    float sum = 0;
    ((sum += term(Tap)), ...);
    return sum;
}

// term(0) + ... in float, in that order, over Taps terms or, where Taps is 0, `count`:
// unrolled where the count is known when compiled, as these sums are most of the
// shrink's work.
template <int Taps, typename TTerm>
float SumOfTaps(int count, const TTerm& term)
{
    if constexpr (Taps > 0)
        return UnrolledSum(term, std::make_integer_sequence<int, Taps>());
    float sum = 0;
    for (int t = 0; t < count; ++t)
        sum += term(t);
    return sum;
}

// A target row's sums along a source row's levels, `taps` taps each (or Taps).
template <int Taps>
void SumAlongRow(const float* levels, const int* first, const float* weights, int taps, int width, float* sums)
{
    for (int x = 0; x < width; ++x, weights += taps) {
        const float* pixels = levels + first[x];
        sums[x] = SumOfTaps<Taps>(taps, [&](int t) { return pixels[t] * weights[t]; });
    }
}

// A target row from the rows' sums of its taps, `taps` of them (or Taps).
template <int Taps>
void SumDownColumns(const float* const* rowSums, const float* weights, int taps, int width, std::uint8_t* out)
{
    for (int x = 0; x < width; ++x)
        out[x] = cv::saturate_cast<std::uint8_t>(SumOfTaps<Taps>(taps, [&](int t) { return weights[t] * rowSums[t][x]; }));
}

// kernel(count) with the count of taps known when compiled where it is one a shrink by
// less than three has, with 0 (to be told at run time) where it is not.
template <typename TKernel>
void WithTaps(int taps, const TKernel& kernel)
{
    switch (taps) {
    case 2: kernel(std::integral_constant<int, 2>()); break;
    case 3: kernel(std::integral_constant<int, 3>()); break;
    case 4: kernel(std::integral_constant<int, 4>()); break;
    default: kernel(std::integral_constant<int, 0>()); break;
    }
}

} // namespace

// OpenCV sums a target pixel's taps along its row first, then the rows' sums down its
// column, each in order from the first tap, in float: so do these.
cv::Mat ShrunkByArea(const cv::Mat& grey, cv::Size size)
{
    CV_Assert(grey.type() == CV_8UC1);
    const double scaleX = 1.0 / (static_cast<double>(size.width) / grey.cols);
    const double scaleY = 1.0 / (static_cast<double>(size.height) / grey.rows);
    const bool wholeFactors = std::abs(scaleX - std::lround(scaleX)) < DBL_EPSILON &&
                              std::abs(scaleY - std::lround(scaleY)) < DBL_EPSILON;
    // Growing, or shrinking by whole factors, OpenCV does otherwise, and fast.
    if (scaleX < 1 || scaleY < 1 || wholeFactors) {
        cv::Mat resized;
        cv::resize(grey, resized, size, 0, 0, cv::INTER_AREA);
        return resized;
    }
    std::vector<int> firstX, firstY;
    std::vector<float> weightsX, weightsY;
    const int tapsX = PadTaps(AxisTaps(grey.cols, size.width, scaleX), grey.cols, firstX, weightsX);
    const int tapsY = PadTaps(AxisTaps(grey.rows, size.height, scaleY), grey.rows, firstY, weightsY);

    // The rows' sums, each source row's taken once however many target rows it serves,
    // and kept while the target rows still to come need it: the windows of source rows
    // move down, and one of tapsY rows holds them all.
    cv::Mat rowSums(tapsY, size.width, CV_32FC1);
    std::vector<const float*> tapRows(static_cast<std::size_t>(tapsY));
    cv::Mat shrunk(size, CV_8UC1);
    // A source row's levels as float, converted once for all the taps that read them.
    cv::Mat levels(1, grey.cols, CV_32FC1);
    int summedTo = -1;
    for (int y = 0; y < size.height; ++y) {
        while (summedTo < firstY[y] + tapsY - 1) {
            const int source = ++summedTo;
            grey.row(source).convertTo(levels, CV_32F);
            WithTaps(tapsX, [&](auto taps) {
                SumAlongRow<taps()>(levels.ptr<float>(), firstX.data(), weightsX.data(), tapsX, size.width,
                                    rowSums.ptr<float>(source % tapsY));
            });
        }
        for (int t = 0; t < tapsY; ++t)
            tapRows[t] = rowSums.ptr<float>((firstY[y] + t) % tapsY);
        WithTaps(tapsY, [&](auto taps) {
            SumDownColumns<taps()>(tapRows.data(), &weightsY[static_cast<std::size_t>(y) * tapsY], tapsY, size.width,
                                   shrunk.ptr<std::uint8_t>(y));
        });
    }
    return shrunk;
}
