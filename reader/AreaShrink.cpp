#include "AreaShrink.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include <emmintrin.h>

#include <opencv2/imgproc.hpp>

namespace {

// Below this a weight is rounding, not a share of a source pixel.
constexpr double NegligibleShare = 1e-3;

// The source pixels the target pixels cover along an axis, and the weight of each: the
// share of its target pixel it covers. Target pixel d's taps start at source pixel
// First[d], and their weights, first to last, are Weights[Start[d]] up to
// Weights[Start[d + 1]]: one list for all the pixels, as each pixel's is short.
struct TAxisTaps {
    std::vector<int> First;
    std::vector<std::size_t> Start;
    std::vector<float> Weights;
};

// Each target pixel's taps along an axis of `source` pixels shrunk to `target`, one
// target pixel `scale` source pixels wide; the weights rounded to float, as OpenCV
// rounds them, so that the sums below are its sums.
TAxisTaps AxisTaps(int source, int target, double scale)
{
    TAxisTaps taps;
    taps.First.resize(static_cast<std::size_t>(target));
    taps.Start.reserve(static_cast<std::size_t>(target) + 1);
    for (int d = 0; d < target; ++d) {
        const double from = d * scale;
        const double to = from + scale;
        const double cell = std::min(scale, source - from);
        const int last = std::min(static_cast<int>(std::floor(to)), source - 1);
        const int firstWhole = std::min(static_cast<int>(std::ceil(from)), last);
        taps.Start.push_back(taps.Weights.size());
        taps.First[d] = firstWhole;
        if (firstWhole - from > NegligibleShare) {
            taps.First[d] = firstWhole - 1;
            taps.Weights.push_back(static_cast<float>((firstWhole - from) / cell));
        }
        for (int s = firstWhole; s < last; ++s)
            taps.Weights.push_back(static_cast<float>(1.0 / cell));
        if (to - last > NegligibleShare)
            taps.Weights.push_back(static_cast<float>(std::min(std::min(to - last, 1.0), cell) / cell));
    }
    taps.Start.push_back(taps.Weights.size());
    return taps;
}

// The taps of every target pixel padded to one count, the padding weighing nothing
// (adding a product with a zero weight leaves a sum as it was, to the last bit) and put
// first where the taps would reach past the source's end: `first` and `weights` hold
// the target pixels' taps one after another, each weight `copies` times side by side
// for the lanes of a vector that all take it.
int PadTaps(const TAxisTaps& taps, int source, int copies, std::vector<int>& first, std::vector<float>& weights)
{
    const std::size_t target = taps.First.size();
    std::size_t count = 0;
    for (std::size_t d = 0; d < target; ++d)
        count = std::max(count, taps.Start[d + 1] - taps.Start[d]);
    const int padded = static_cast<int>(count);
    first.resize(target);
    weights.assign(target * count * copies, 0.0f);
    for (std::size_t d = 0; d < target; ++d) {
        first[d] = std::max(0, std::min(taps.First[d], source - padded));
        float* to = &weights[(d * count + (taps.First[d] - first[d])) * copies];
        for (std::size_t tap = taps.Start[d]; tap < taps.Start[d + 1]; ++tap, to += copies)
            std::fill_n(to, copies, taps.Weights[tap]);
    }
    return padded;
}

// term(0) + term(1) + ... + term(Tap...) in float (or in each lane of a vector of
// floats), in that order. It starts from the first term where OpenCV adds it to zero:
// the same, as no term is below zero.
template <typename TTerm, int... Tap>
auto UnrolledSum(const TTerm& term, std::integer_sequence<int, Tap...>)
{
    auto sum = term(0);
    ((sum = sum + term(Tap + 1)), ...);
    return sum;
}

// term(0) + ... in float, in that order, over Taps terms or, where Taps is 0, `count`:
// unrolled where the count is known when compiled, as these sums are most of the
// shrink's work.
template <int Taps, typename TTerm>
auto SumOfTaps(int count, const TTerm& term)
{
    if constexpr (Taps > 0) {
        return UnrolledSum(term, std::make_integer_sequence<int, Taps - 1>());
    } else {
        auto sum = term(0);
        for (int t = 1; t < count; ++t)
            sum = sum + term(t);
        return sum;
    }
}

// The source rows summed at once, one to a lane of a vector of floats.
constexpr int RowsAtOnce = 4;

// Four source rows' levels as float, each column's four side by side in `levels`: a
// target pixel's taps, which along one row start at irregular places and would each be
// gathered, are then one load for the four rows.
void InterleaveRows(const std::array<const std::uint8_t*, RowsAtOnce>& rows, int width, float* levels)
{
    const __m128i lowByte = _mm_set1_epi32(0xff);
    // Four columns' levels from a vector whose byte j of lane r is row r's in column j.
    const auto storeColumns = [&](__m128 columns, float* to) {
        const __m128i bytes = _mm_castps_si128(columns);
        _mm_store_ps(to, _mm_cvtepi32_ps(_mm_and_si128(bytes, lowByte)));
        _mm_store_ps(to + RowsAtOnce, _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(bytes, 8), lowByte)));
        _mm_store_ps(to + 2 * RowsAtOnce, _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(bytes, 16), lowByte)));
        _mm_store_ps(to + 3 * RowsAtOnce, _mm_cvtepi32_ps(_mm_srli_epi32(bytes, 24)));
    };
    int x = 0;
    for (; x + 16 <= width; x += 16, levels += 16 * RowsAtOnce) {
        const auto load = [&](int row) {
            return _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[row] + x)));
        };
        // Each 32-bit lane holds four columns of a row; turned about, lane r of the k-th
        // vector holds row r's columns 4k to 4k + 3, which shifts and masks then take
        // apart with no more shuffles.
        __m128 columns0 = load(0), columns1 = load(1), columns2 = load(2), columns3 = load(3);
        _MM_TRANSPOSE4_PS(columns0, columns1, columns2, columns3);
        storeColumns(columns0, levels);
        storeColumns(columns1, levels + 4 * RowsAtOnce);
        storeColumns(columns2, levels + 8 * RowsAtOnce);
        storeColumns(columns3, levels + 12 * RowsAtOnce);
    }
    for (; x < width; ++x, levels += RowsAtOnce)
        for (int row = 0; row < RowsAtOnce; ++row)
            levels[row] = rows[row][x];
}

// The interleaved levels (in a cv::Mat, whose data start on 64 bytes) and the weights
// copied for each lane (in a std::vector) are read with aligned loads, which the
// multiplications take as they are, with no load of their own.
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= alignof(__m128));

// Four source rows' sums for a target row, `taps` taps each (or Taps), from their
// interleaved levels and the weights copied for each lane: a target pixel's four sums
// come out side by side, and four pixels' are turned about so that each row's sums lie
// along the row, as the column sums below read them.
template <int Taps>
void SumAlongRows(const float* levels, const int* first, const float* weights, int taps, int width,
                  const std::array<float*, RowsAtOnce>& sums)
{
    const auto pixelSums = [&](int x) {
        const float* pixels = levels + first[x] * RowsAtOnce;
        const float* pixelWeights = weights + x * taps * RowsAtOnce;
        return SumOfTaps<Taps>(taps, [&](int t) {
            return _mm_load_ps(pixels + t * RowsAtOnce) * _mm_load_ps(pixelWeights + t * RowsAtOnce);
        });
    };
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        __m128 pixel0 = pixelSums(x), pixel1 = pixelSums(x + 1);
        __m128 pixel2 = pixelSums(x + 2), pixel3 = pixelSums(x + 3);
        _MM_TRANSPOSE4_PS(pixel0, pixel1, pixel2, pixel3);
        _mm_storeu_ps(sums[0] + x, pixel0);
        _mm_storeu_ps(sums[1] + x, pixel1);
        _mm_storeu_ps(sums[2] + x, pixel2);
        _mm_storeu_ps(sums[3] + x, pixel3);
    }
    for (; x < width; ++x) {
        alignas(16) float pixel[RowsAtOnce];
        _mm_store_ps(pixel, pixelSums(x));
        for (int row = 0; row < RowsAtOnce; ++row)
            sums[row][x] = pixel[row];
    }
}

// A target row from the rows' sums of its taps, `taps` of them (or Taps): sixteen
// pixels at once, rounded to the nearest level (the processor's rounding, halves to
// even, which cvRound uses too) and the packs saturating to 0..255 as saturate_cast
// does; the pixels left over one at a time.
template <int Taps>
void SumDownColumns(const float* const* rowSums, const float* weights, int taps, int width, std::uint8_t* out)
{
    const auto roundedSums = [&](int x) {
        return _mm_cvtps_epi32(
            SumOfTaps<Taps>(taps, [&](int t) { return _mm_set1_ps(weights[t]) * _mm_loadu_ps(rowSums[t] + x); }));
    };
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i low = _mm_packs_epi32(roundedSums(x), roundedSums(x + 4));
        const __m128i high = _mm_packs_epi32(roundedSums(x + 8), roundedSums(x + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
    }
    for (; x < width; ++x)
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
    const int tapsX = PadTaps(AxisTaps(grey.cols, size.width, scaleX), grey.cols, RowsAtOnce, firstX, weightsX);
    const int tapsY = PadTaps(AxisTaps(grey.rows, size.height, scaleY), grey.rows, 1, firstY, weightsY);

    // The rows' sums, each source row's taken once however many target rows it serves,
    // and kept while the target rows still to come need it: the windows of source rows
    // move down, and one of tapsY rows holds them all, with room for the three more
    // that summing rows four at a time may take ahead.
    const int ringRows = tapsY + RowsAtOnce - 1;
    cv::Mat rowSums(ringRows, size.width, CV_32FC1);
    std::vector<const float*> tapRows(static_cast<std::size_t>(tapsY));
    cv::Mat shrunk(size, CV_8UC1);
    // Four source rows' levels, converted to float once for all the taps that read them.
    cv::Mat levels(1, grey.cols, CV_32FC(RowsAtOnce));
    int summedTo = -1;
    for (int y = 0; y < size.height; ++y) {
        while (summedTo < firstY[y] + tapsY - 1) {
            std::array<const std::uint8_t*, RowsAtOnce> sourceRows;
            std::array<float*, RowsAtOnce> sums;
            for (int row = 0; row < RowsAtOnce; ++row) {
                const int source = ++summedTo;
                // Past the source's end its last row again, summed into a place of the
                // ring that no target row reads.
                sourceRows[row] = grey.ptr<std::uint8_t>(std::min(source, grey.rows - 1));
                sums[row] = rowSums.ptr<float>(source % ringRows);
            }
            InterleaveRows(sourceRows, grey.cols, levels.ptr<float>());
            WithTaps(tapsX, [&](auto taps) {
                SumAlongRows<taps()>(levels.ptr<float>(), firstX.data(), weightsX.data(), tapsX, size.width, sums);
            });
        }
        for (int t = 0; t < tapsY; ++t)
            tapRows[t] = rowSums.ptr<float>((firstY[y] + t) % ringRows);
        WithTaps(tapsY, [&](auto taps) {
            SumDownColumns<taps()>(tapRows.data(), &weightsY[static_cast<std::size_t>(y) * tapsY], tapsY, size.width,
                                   shrunk.ptr<std::uint8_t>(y));
        });
    }
    return shrunk;
}
