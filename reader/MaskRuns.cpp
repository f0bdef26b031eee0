#include "MaskRuns.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <opencv2/core.hpp>

#include "UnionFind.h"

namespace {

// A mask is taken apart 64 pixels at a time, as the bits of a word: a run then costs
// a few operations on its word, not a test of each of its pixels, and a mask of paint
// holds tens of thousands of runs a level.
constexpr int WordPixels = 64;

int WordsFor(int pixels)
{
    return (pixels + WordPixels - 1) / WordPixels;
}

// The set pixels among the 64 from `pixels` on, bit i for pixel i.
std::uint64_t SetBits(const std::uint8_t* pixels)
{
#if defined(__SSE2__)
    // Sixteen pixels compared with 0 at once, a bit of each comparison taken out.
    const __m128i zero = _mm_setzero_si128();
    std::uint64_t empty = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * i));
        empty |= static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(sixteen, zero))) << (16 * i);
    }
    return ~empty;
#else
    std::uint64_t bits = 0;
    for (int i = 0; i < WordPixels; ++i)
        bits |= static_cast<std::uint64_t>(pixels[i] != 0) << i;
    return bits;
#endif
}

// The set pixels of a row `width` long as WordsFor(width) words, the bits past its end empty.
void PackRow(const std::uint8_t* row, int width, std::uint64_t* words)
{
    int x = 0;
    for (; x + WordPixels <= width; x += WordPixels)
        *words++ = SetBits(row + x);
    if (x < width) {
        std::uint8_t rest[WordPixels] = {};
        std::memcpy(rest, row + x, width - x);
        *words = SetBits(rest);
    }
}

// Appends the runs of set bits of a packed row, as those of row y, left to right.
void AddRuns(const std::uint64_t* words, int wordCount, int y, std::vector<TRun>& runs)
{
    int open = -1;  // where a run that goes on into the next word began
    for (int w = 0; w < wordCount; ++w) {
        const int x = w * WordPixels;
        std::uint64_t bits = words[w];
        if (open >= 0 && (bits & 1) == 0) {
            runs.push_back({y, open, x});
            open = -1;
        }
        while (bits != 0) {
            // Adding the lowest set bit carries through the lowest run to the bit past
            // its end; nothing is left when the run reaches the end of the word.
            const int start = __builtin_ctzll(bits);
            const std::uint64_t carried = bits + (bits & -bits);
            if (carried == 0) {
                if (open < 0)
                    open = x + start;
                break;
            }
            runs.push_back({y, open >= 0 ? open : x + start, x + __builtin_ctzll(carried)});
            open = -1;
            bits &= carried;
        }
    }
    if (open >= 0)
        runs.push_back({y, open, wordCount * WordPixels});
}

// The set pixels of a mask, packed line by line (rows, or the columns of a transposed mask).
struct TPackedMask {
    int Lines = 0;
    int Length = 0;  // pixels along a line
    int Words = 0;   // words a line
    std::vector<std::uint64_t> Bits;

    TPackedMask(int lines, int length)
        : Lines(lines), Length(length), Words(WordsFor(length)), Bits(static_cast<std::size_t>(lines) * Words)
    {
    }

    std::uint64_t* Line(int i) { return Bits.data() + static_cast<std::size_t>(i) * Words; }
    const std::uint64_t* Line(int i) const { return Bits.data() + static_cast<std::size_t>(i) * Words; }
};

TPackedMask Packed(const cv::Mat& mask)
{
    TPackedMask packed(mask.rows, mask.cols);
    for (int y = 0; y < mask.rows; ++y)
        PackRow(mask.ptr<std::uint8_t>(y), mask.cols, packed.Line(y));
    return packed;
}

// Transposes a block of 64 x 64 bits, word i its row i: its quarters off the diagonal
// change places, then those of each quarter, and so on down to single bits.
void TransposeBlock(std::uint64_t block[WordPixels])
{
    std::uint64_t lowHalves = 0x00000000FFFFFFFFull;
    for (int half = 32; half != 0; half >>= 1, lowHalves ^= lowHalves << half)
        for (int i = 0; i < WordPixels; i = ((i | half) + 1) & ~half) {
            const std::uint64_t swapped = ((block[i] >> half) ^ block[i | half]) & lowHalves;
            block[i] ^= swapped << half;
            block[i | half] ^= swapped;
        }
}

// The columns of a packed mask as the lines of another: 64 x 64 bits at a time, far
// fewer operations than transposing its pixels.
TPackedMask Transposed(const TPackedMask& mask)
{
    TPackedMask transposed(mask.Length, mask.Lines);
    std::uint64_t block[WordPixels];
    for (int first = 0; first < mask.Lines; first += WordPixels)
        for (int w = 0; w < mask.Words; ++w) {
            for (int i = 0; i < WordPixels; ++i)
                block[i] = first + i < mask.Lines ? mask.Line(first + i)[w] : 0;
            TransposeBlock(block);
            for (int i = 0; i < WordPixels && w * WordPixels + i < transposed.Lines; ++i)
                transposed.Line(w * WordPixels + i)[first / WordPixels] = block[i];
        }
    return transposed;
}

// Each row of a packed mask ORed with the `reach` rows above it: each run down a
// column grows by `reach` rows. A step doubles the rows ORed so far, or adds what is
// left of them, 64 columns to an operation.
void SpreadDown(TPackedMask& mask, int reach)
{
    std::uint64_t* bits = mask.Bits.data();
    for (int spanned = 1, by = 1; spanned <= reach; spanned += by) {
        by = std::min(spanned, reach + 1 - spanned);
        const std::size_t above = static_cast<std::size_t>(by) * mask.Words;
        // From the last row up, so that each row is ORed with rows not yet changed.
        for (std::size_t i = mask.Bits.size(); i-- > above;)
            bits[i] |= bits[i - above];
    }
}

// Keeps of a packed mask the bits from which `length` bits down the column are set:
// the starts of its runs down the columns of at least `length`, each but the last
// `length` - 1 of their pixels; returns whether any are left. A step doubles the rows
// ANDed so far, or adds what is left of them, 64 columns to an operation; once no
// bit is left, none would be after more.
bool KeepRunStarts(TPackedMask& mask, int length)
{
    std::uint64_t* bits = mask.Bits.data();
    std::uint64_t left = 0;
    for (const std::uint64_t word : mask.Bits)
        left |= word;
    for (int spanned = 1, by = 1; spanned < length && left != 0; spanned += by) {
        by = std::min(spanned, length - spanned);
        const std::size_t below = std::min(static_cast<std::size_t>(by) * mask.Words, mask.Bits.size());
        left = 0;
        // From the first row down, so that each row is ANDed with rows not yet
        // changed; those past the last row are empty.
        for (std::size_t i = 0; i + below < mask.Bits.size(); ++i)
            left |= bits[i] &= bits[i + below];
        std::fill(mask.Bits.end() - below, mask.Bits.end(), 0);
    }
    return left != 0;
}

// Calls clear(x, y) for each set pixel of the runs down the columns of a packed mask
// (x along its rows, y down its columns) that are longer than `longest` when bridged
// over gaps of up to `gap` pixels, row by row, each row from the left.
template <typename TClear>
void ForLongRunsDown(const TPackedMask& mask, int longest, int gap, TClear&& clear)
{
    // No run is longer than its column, and a gap as long bridges all there is.
    longest = std::clamp(longest, 0, mask.Lines);
    gap = std::min(gap, mask.Lines);
    // A bridged run of set pixels, each spread over the gap that may follow it, is a
    // run `gap` pixels longer, parted from the next by an empty pixel at least. So the
    // bridged runs too long start where `longest` + 1 + `gap` pixels of the spread
    // mask are set, and end `longest` pixels below the last such start: a few
    // operations on every word of the mask, rather than on each of its runs, and no
    // more where no run is that long.
    TPackedMask spread(mask.Lines + gap, mask.Length);
    std::copy(mask.Bits.begin(), mask.Bits.end(), spread.Bits.begin());
    SpreadDown(spread, gap);
    if (!KeepRunStarts(spread, longest + 1 + gap))
        return;
    SpreadDown(spread, longest);
    for (int y = 0; y < mask.Lines; ++y)
        for (int w = 0; w < mask.Words; ++w)
            for (std::uint64_t bits = mask.Line(y)[w] & spread.Line(y)[w]; bits != 0; bits &= bits - 1)
                clear(w * WordPixels + __builtin_ctzll(bits), y);
}

// Whether one of the `reach` pixels from p in the direction (dx, dy) is set.
bool SetNear(const cv::Mat& mask, cv::Point p, int dx, int dy, int reach)
{
    for (int k = 1; k <= reach; ++k) {
        const cv::Point q(p.x + k * dx, p.y + k * dy);
        if (q.x >= 0 && q.y >= 0 && q.x < mask.cols && q.y < mask.rows && mask.at<std::uint8_t>(q) != 0)
            return true;
    }
    return false;
}

} // namespace

TMaskComponents LabelComponents(const cv::Mat& mask)
{
    CV_Assert(mask.type() == CV_8UC1);
    TMaskComponents result;
    std::vector<TRun>& runs = result.Runs;
    TUnionFind runSets;
    std::vector<std::uint64_t> rowBits(WordsFor(mask.cols));
    std::size_t aboveBegin = 0, aboveEnd = 0;  // the runs of the row above
    for (int y = 0; y < mask.rows; ++y) {
        const std::size_t rowBegin = runs.size();
        PackRow(mask.ptr<std::uint8_t>(y), mask.cols, rowBits.data());
        AddRuns(rowBits.data(), static_cast<int>(rowBits.size()), y, runs);
        // Runs touch, diagonally too, when each begins no later than one past the other's end.
        std::size_t a = aboveBegin;
        for (std::size_t r = rowBegin; r < runs.size(); ++r) {
            // A run touching one above is added to its set; sets are looked up only
            // where it touches a second, which few do.
            while (a < aboveEnd && runs[a].X1 < runs[r].X0)
                ++a;
            bool added = false;
            for (std::size_t b = a; b < aboveEnd && runs[b].X0 <= runs[r].X1; ++b) {
                if (!added)
                    runSets.AddTo(static_cast<int>(b));
                else
                    runSets.Join(static_cast<int>(b), static_cast<int>(r));
                added = true;
            }
            if (!added)
                runSets.Add();
        }
        aboveBegin = rowBegin;
        aboveEnd = runs.size();
    }

    // The components, numbered by their first runs.
    int componentCount = 0;
    const std::vector<int> runComponent = runSets.SetNumbers(componentCount);
    constexpr int Most = std::numeric_limits<int>::max(), Least = std::numeric_limits<int>::min();
    result.Components.assign(static_cast<std::size_t>(componentCount), {Most, Most, Least, Least, 0, 0, 0});
    for (std::size_t r = 0; r < runs.size(); ++r) {
        TComponent& mark = result.Components[runComponent[r]];
        mark.X0 = std::min(mark.X0, runs[r].X0);
        mark.Y0 = std::min(mark.Y0, runs[r].Y);
        mark.X1 = std::max(mark.X1, runs[r].X1);
        mark.Y1 = runs[r].Y + 1;
        mark.Area += runs[r].X1 - runs[r].X0;
        ++mark.RunCount;
    }
    int next = 0;
    for (TComponent& component : result.Components) {
        component.FirstRun = next;
        next += component.RunCount;
        component.RunCount = 0;
    }
    result.RunOrder.resize(runs.size());
    for (std::size_t r = 0; r < runs.size(); ++r) {
        TComponent& component = result.Components[runComponent[r]];
        result.RunOrder[component.FirstRun + component.RunCount++] = static_cast<int>(r);
    }
    return result;
}

void ClearLongRuns(cv::Mat& mask, int longestDown, int longestAcross, int gap)
{
    CV_Assert(mask.type() == CV_8UC1 && gap >= 0);
    // The runs along the rows as the runs down the columns of the transposed bits,
    // found column by column. A pixel cleared across is set again below by what lies
    // up and down its column, pixels set again before it among them, so taking them
    // column by column sets again what taking them row by row would.
    TPackedMask rows = Packed(mask);
    std::vector<cv::Point> clearedAcross;
    ForLongRunsDown(Transposed(rows), longestAcross, gap, [&](int y, int x) {
        clearedAcross.emplace_back(x, y);
        mask.at<std::uint8_t>(y, x) = 0;
        rows.Line(y)[x / WordPixels] &= ~(std::uint64_t{1} << x % WordPixels);
    });
    // The runs down the columns of what is left, found row by row: a pixel cleared
    // down is set again by what lies along its row.
    std::vector<cv::Point> clearedDown;
    ForLongRunsDown(rows, longestDown, gap, [&](int x, int y) {
        clearedDown.emplace_back(x, y);
        mask.at<std::uint8_t>(y, x) = 0;
    });
    // A stroke crossed by the line reaches to within an eighth of the longest
    // stroke of it, whatever the line's width.
    const int reach = std::max(2, longestDown / 8);
    for (const cv::Point& p : clearedAcross)
        if (SetNear(mask, p, 0, -1, reach) && SetNear(mask, p, 0, 1, reach))
            mask.at<std::uint8_t>(p) = 255;
    for (const cv::Point& p : clearedDown)
        if (SetNear(mask, p, -1, 0, reach) && SetNear(mask, p, 1, 0, reach))
            mask.at<std::uint8_t>(p) = 255;
}
