#include "engine/FastMatch.h"

#include <algorithm>

#include "engine/AlignmentSearch.h"
#include "engine/OffsetPaths.h"

namespace {

// Values whose differences and squares stay far inside 32 bits; anything else, from a
// damaged base, takes the plain path.
constexpr std::int32_t SafeMagnitude = 1 << 24;

// Image rows past the column that a shift of 3 reaches, kept as zeros.
constexpr int PaddedRows = ColumnRows + alignment::MaxShift;

bool Safe(std::int32_t value)
{
    return value > -SafeMagnitude && value < SafeMagnitude;
}

std::int32_t SquareBelowCutOff(std::int32_t d)
{
    return d > -RowDifferenceBound && d < RowDifferenceBound ? d * d : 0;
}

// The sum of squares in row order, stopping right after it passes the cut-off, as
// ColumnDistance sums; `d` holds each compared row's difference. Squares are never
// negative, so a whole sum within the cut-off never passed it on the way: only a
// larger one is summed again row by row to find where it stopped. The whole sum is
// at most 30 * 998,001, within 32 bits.
std::int32_t CutOffSum(const std::int32_t* d, int rows)
{
    std::int32_t total = 0;
    for (int k = 0; k < rows; ++k)
        total += SquareBelowCutOff(d[k]);
    if (total <= DistanceCutOff)
        return total;
    std::int32_t sum = 0;
    for (int k = 0;; ++k) {
        sum += SquareBelowCutOff(d[k]);
        if (sum > DistanceCutOff)
            return sum;
    }
}

class FastColumns {
public:
    // Whole columns in fixed-size loops: a copy of just `rows` values would become a
    // string move whose start-up costs more than the copy.
    FastColumns(const TColumn& templateColumn, const TColumn& imageColumn, std::int32_t rows) : rows_(rows)
    {
        for (int k = 0; k < ColumnRows; ++k) {
            template_[k] = templateColumn[k];
            image_[k] = k < rows ? imageColumn[k] : 0;
        }
        for (int k = ColumnRows; k < PaddedRows; ++k)
            image_[k] = 0;
    }

    // The distance at a shift with offset 0, as FindShift evaluates it right after
    // SetTemplateColumn. The rows are summed again in order only past the cut-off.
    std::int32_t AtShift(std::int32_t shift) const
    {
        const int first = std::max(0, -shift);
        const int compared = rows_ - first;
        if (compared <= 0)
            return 0;
        const std::int32_t* templateRows = template_ + first;
        const std::int32_t* imageRows = image_ + first + shift;
        std::int32_t total = 0;
        for (int k = 0; k < compared; ++k)
            total += SquareBelowCutOff(templateRows[k] - imageRows[k]);
        if (total <= DistanceCutOff)
            return total;
        std::int32_t d[ColumnRows];
        for (int k = 0; k < compared; ++k)
            d[k] = templateRows[k] - imageRows[k];
        return CutOffSum(d, compared);
    }

    // Prepares AtOffset for one shift: the differences without offset, and their sums.
    void FixShift(std::int32_t shift)
    {
        const int first = std::max(0, -shift);
        compared_ = std::max(0, rows_ - first);
        sum_ = 0;
        sumOfSquares_ = 0;
        lowest_ = 0;
        highest_ = 0;
        for (int k = 0; k < compared_; ++k) {
            const std::int32_t b = template_[first + k] - image_[first + k + shift];
            base_[k] = b;
            sum_ += b;
            sumOfSquares_ += std::int64_t{b} * b;
            lowest_ = k == 0 ? b : std::min(lowest_, b);
            highest_ = k == 0 ? b : std::max(highest_, b);
        }
    }

    // The offset search at the fixed shift. When the distance is the plain quadratic at
    // every offset the search evaluates (no row's difference reaches the bound and no sum
    // passes the cut-off there; the quadratic is convex, so its ends are enough to
    // check), the table's path gives the end at once.
    alignment::TOffsetFound SearchOffset() const
    {
        const std::int32_t index = compared_ > 0 ? offset_paths::PathIndex(compared_, sum_) : -1;
        if (index >= 0) {
            const offset_paths::TOffsetPath& path = offset_paths::OffsetPaths[static_cast<std::size_t>(index)];
            if (InQuadraticRegime(path.Lowest) && InQuadraticRegime(path.Highest))
                return {path.Offset, static_cast<std::int32_t>(Quadratic(path.Offset))};
        }
        return SearchOffsetDistanceByDistance();
    }

    // The search itself, where the table's path does not hold: rare, and kept out of line
    // so that the common path above stays a small function (inlined, it made every match
    // of the fast path a tenth slower).
    __attribute__((noinline)) alignment::TOffsetFound SearchOffsetDistanceByDistance() const
    {
        return alignment::SearchOffset([&](std::int32_t x) { return AtOffset(x); });
    }

    // The distance at an offset, at the fixed shift. When every row's difference stays
    // below RowDifferenceBound in size, the total is sum (b + x)^2 in closed form; only a total past
    // the cut-off needs the rows in order, to find where the sum passed it.
    std::int32_t AtOffset(std::int32_t x) const
    {
        if (compared_ == 0)
            return 0;
        const std::int64_t low = std::int64_t{lowest_} + x;
        const std::int64_t high = std::int64_t{highest_} + x;
        if (low > -RowDifferenceBound && high < RowDifferenceBound) {
            const std::int64_t total = Quadratic(x);
            if (total <= DistanceCutOff)
                return static_cast<std::int32_t>(total);
        }
        std::int32_t d[ColumnRows];
        for (int k = 0; k < compared_; ++k) {
            const std::int64_t shifted = std::int64_t{base_[k]} + x;
            d[k] = static_cast<std::int32_t>(std::clamp<std::int64_t>(shifted, -RowDifferenceBound, RowDifferenceBound));
        }
        return CutOffSum(d, compared_);
    }

private:
    std::int64_t Quadratic(std::int32_t x) const
    {
        return sumOfSquares_ + 2 * std::int64_t{x} * sum_ + std::int64_t{compared_} * x * x;
    }

    bool InQuadraticRegime(std::int32_t x) const
    {
        return std::int64_t{lowest_} + x > -RowDifferenceBound && std::int64_t{highest_} + x < RowDifferenceBound &&
               Quadratic(x) <= DistanceCutOff;
    }

    std::int32_t rows_;
    std::int32_t template_[ColumnRows];
    std::int32_t image_[PaddedRows];
    std::int32_t base_[ColumnRows];  // the first compared_ are set by FixShift
    int compared_ = 0;
    std::int64_t sum_ = 0;
    std::int64_t sumOfSquares_ = 0;
    std::int32_t lowest_ = 0;
    std::int32_t highest_ = 0;
};

} // namespace

TColumnAlignment MatchColumnReference(const TColumn& templateColumn, const TColumn& imageColumn, std::int32_t count)
{
    TColumnMatch match;
    SetTemplateColumn(match, templateColumn, count);
    SetImageColumn(match, imageColumn);
    MatchColumn(match);
    return {GetDistance(match), match.Shift, match.Offset};
}

// Built for AVX2 and for the baseline instruction set; the loader picks what the
// processor runs. Clang 14 gives the dispatcher a name of its own (".ifunc") instead of
// the function's, so callers in other files do not link: there only the baseline is built.
#if !defined(__clang__) || __clang_major__ >= 15
__attribute__((target_clones("avx2", "default")))
#endif
TColumnAlignment MatchColumnFast(const TColumn& templateColumn, const TColumn& imageColumn, std::int32_t count)
{
    const std::int32_t rows = std::min(count, ColumnRows);
    if (rows <= 0)
        return {0, 0, offset_paths::FlatOffset};
    for (int k = 0; k < rows; ++k)
        if (!Safe(templateColumn[k]) || !Safe(imageColumn[k]))
            return MatchColumnReference(templateColumn, imageColumn, count);

    FastColumns columns(templateColumn, imageColumn, rows);
    const std::int32_t shift = alignment::SearchShift([&](std::int32_t s) { return columns.AtShift(s); });
    columns.FixShift(shift);
    const alignment::TOffsetFound found = columns.SearchOffset();
    return {found.Distance, shift, found.Offset};
}
