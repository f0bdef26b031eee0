#include "BatchedScan.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "BatchedMatch.h"
#include "engine/FastMatch.h"

namespace {

using namespace batched_match;

bool InRange(std::int32_t value)
{
    return value >= MinIntensity && value <= MaxIntensity;
}

// Two rows of 16-bit values in one 32-bit word, the upper row in the low half.
std::int32_t PairOfRows(std::int32_t upper, std::int32_t lower)
{
    return static_cast<std::int32_t>(std::uint32_t{static_cast<std::uint16_t>(upper)} |
                                     (std::uint32_t{static_cast<std::uint16_t>(lower)} << 16));
}

// Which pairs of rows a distance at `shift` sums for a template column of `rows` rows.
// Template row k meets image row k + shift. The pairs cover the template; of an odd
// number of rows they take one more along, where it meets a cleared image row: below
// the template (row Rows meets a row past Rows) at shifts above 0, above it (row -1)
// otherwise. Template rows that meet the rows above the image are not compared; the
// pairs made of such rows alone are left out, and the squares of any other such row are
// taken out again, since it meets a cleared row.
struct TPairsAtShift {
    bool FromAbove;
    std::int32_t FirstPair;
    std::int32_t FirstRow;    // the template row of the first pair summed, -1 .. Rows
    std::int32_t Uncompared;  // the template rows 0 .. Uncompared - 1 are not compared
};

TPairsAtShift PairsAtShift(std::int32_t rows, std::int32_t shift)
{
    TPairsAtShift at{};
    at.FromAbove = rows % 2 != 0 && shift <= 0;
    const std::int32_t above = at.FromAbove ? 1 : 0;  // pair m holds rows 2m - above and 2m - above + 1
    at.Uncompared = std::min(rows, std::max(0, -shift));
    at.FirstPair = (at.Uncompared + above) / 2;  // the first whose lower row is compared
    at.FirstRow = 2 * at.FirstPair - above;
    return at;
}

// The image columns of a block of positions, laid out as TImageColumns describes.
class TBlockColumns {
public:
    // Only what is read before it is written is cleared: the rows above the image, and
    // the sum of no rows.
    explicit TBlockColumns(std::int32_t windowColumns)
        : stride_(BlockPositions + windowColumns),
          picture_(new std::int16_t[static_cast<std::size_t>(MaxTemplateHeight * stride_)]),
          rows_(new std::int16_t[static_cast<std::size_t>(LaidRows * stride_)]),
          pairs_(new std::int32_t[static_cast<std::size_t>((LaidRows - 1) * stride_)]),
          sums_(new std::int32_t[static_cast<std::size_t>(RowSums * stride_)])
    {
        layout_.PairStride = 2 * stride_;
        std::fill_n(Row(-1), stride_, 0);
        std::fill(PairsFrom(-RowsAbove), PairsFrom(-1), 0);
        std::fill_n(SumOfRows(0), stride_, 0);
    }

    // Reads picture columns first .. first + stride - 1 as CaptureColumn does (255
    // outside the picture).
    void Capture(const TPicture& picture, std::int64_t first)
    {
        captured_ = CapturedRows(picture);
        const std::int64_t inside = std::clamp<std::int64_t>(picture.Width() - first, 0, stride_);
        constexpr auto outside = static_cast<std::int16_t>(TPicture::InvalidColor & 0xFFu);
        for (std::int32_t y = 0; y < std::min(captured_, MaxTemplateHeight); ++y) {
            std::int16_t* row = &picture_[static_cast<std::size_t>(y) * stride_];
            const std::uint32_t* pixels = picture.Data() + static_cast<std::size_t>(y) * picture.Width() + first;
            for (std::int64_t x = 0; x < inside; ++x)
                row[x] = static_cast<std::int16_t>(pixels[x] & 0xFFu);
            std::fill(row + inside, row + stride_, outside);
        }
        laidRows_ = -1;
    }

    // Lays the rows out for template columns of `rows` rows against window column
    // `windowColumn`, which keeps `kept` below the captured rows. Returns whether every
    // row so taken lies within 0..255 (a row outside is laid out clamped).
    bool Fit(std::int32_t rows, std::int32_t windowColumn, const TColumn& kept)
    {
        const bool keeps = rows > captured_;
        if (rows == laidRows_ && (!keeps || windowColumn == laidColumn_))
            return laidInRange_;
        laidRows_ = rows;
        laidColumn_ = windowColumn;
        laidInRange_ = true;
        // The rows a distance reads reach Rows + 3, from shift 3; their pairs one further.
        const std::int32_t reach = rows + MaxShift + 1;
        for (std::int32_t j = 0; j <= reach; ++j) {
            std::int16_t* row = Row(j);
            if (j >= rows) {
                std::fill_n(row, stride_, 0);
            } else if (j < captured_) {
                std::copy_n(&picture_[static_cast<std::size_t>(j) * stride_], stride_, row);
            } else {
                laidInRange_ = laidInRange_ && InRange(kept[j]);
                std::fill_n(row, stride_, static_cast<std::int16_t>(std::clamp(kept[j], MinIntensity, MaxIntensity)));
            }
        }
        // The pairs with a row from 0 on; those above stay cleared.
        for (std::int32_t top = -1; top < reach; ++top) {
            std::int32_t* pairs = PairsFrom(top);
            const std::int16_t* upper = Row(top);
            const std::int16_t* lower = Row(top + 1);
            for (std::int32_t x = 0; x < stride_; ++x)
                pairs[x] = PairOfRows(upper[x], lower[x]);
        }
        for (std::int32_t k = 1; k < reach; ++k) {
            std::int32_t* sums = SumOfRows(k);
            const std::int32_t* above = sums - stride_;
            const std::int16_t* row = Row(k - 1);
            for (std::int32_t x = 0; x < stride_; ++x)
                sums[x] = above[x] + row[x];
        }
        for (std::int32_t shift = -(rows + 1); shift <= MaxShift; ++shift) {
            TPairsAtShift& at = pairsAt_[shift - DeepestShift];
            at = PairsAtShift(rows, shift);
            layout_.Shifts[shift - DeepestShift] = {at.FromAbove, at.FirstPair, PairsFrom(at.FirstRow + shift),
                                                    SumOfRows(std::max(0, rows + shift)), SumOfRows(std::max(0, shift))};
        }
        return laidInRange_;
    }

    // [shift - DeepestShift]: which pairs of rows a distance at the shift sums, for the
    // template height laid out.
    const TPairsAtShift* PairsAt() const { return pairsAt_; }

    const TImageColumns& Layout() const { return layout_; }

private:
    std::int16_t* Row(std::int32_t j) { return &rows_[static_cast<std::size_t>(j + RowsAbove) * stride_]; }
    // The pairs of rows (top, top + 1), (top + 2, top + 3), ...
    std::int32_t* PairsFrom(std::int32_t top) { return &pairs_[static_cast<std::size_t>(top + RowsAbove) * stride_]; }
    // The sums of rows 0 .. k - 1.
    std::int32_t* SumOfRows(std::int32_t k) { return &sums_[static_cast<std::size_t>(k) * stride_]; }

    std::int32_t stride_;
    std::int32_t captured_ = 0;
    std::int32_t laidRows_ = -1;    // the layout's template height; -1 before the first Fit
    std::int32_t laidColumn_ = -1;  // the window column whose kept rows it holds
    bool laidInRange_ = true;
    std::unique_ptr<std::int16_t[]> picture_;  // the captured rows, up to the most a template compares
    std::unique_ptr<std::int16_t[]> rows_;     // from row -RowsAbove
    std::unique_ptr<std::int32_t[]> pairs_;    // from each row
    std::unique_ptr<std::int32_t[]> sums_;
    TImageColumns layout_;
    TPairsAtShift pairsAt_[ShiftCount];
};

// A template column of `rows` rows, every value within 0..255, against the pairs of rows
// `pairsAt` gives at each shift.
void PrepareTemplateColumn(TTemplateColumn& column, const TColumn& values, std::int32_t rows,
                           const TPairsAtShift* pairsAt)
{
    column.Rows = rows;
    column.Pairs = (rows + 1) / 2;
    // Every row's difference is at most max(v, 255 - v) in size, whatever the image.
    std::int32_t largest = 0;
    std::int32_t squaresAbove[MaxTemplateHeight + 1];  // [k]: of rows 0 .. k - 1
    std::int32_t sumAbove[MaxTemplateHeight + 1];
    squaresAbove[0] = 0;
    sumAbove[0] = 0;
    for (std::int32_t k = 0; k < rows; ++k) {
        squaresAbove[k + 1] = squaresAbove[k] + values[k] * values[k];
        sumAbove[k + 1] = sumAbove[k] + values[k];
        const std::int32_t farthest = std::max(values[k], MaxIntensity - values[k]);
        largest += farthest * farthest;
    }
    column.MayPassCutOff = largest > DistanceCutOff;
    // Row -1 and row Rows read 0: the template column with a cleared row on each side.
    std::int32_t padded[MaxTemplateHeight + 2] = {};
    std::copy_n(values.begin(), rows, padded + 1);
    for (std::int32_t m = 0; m < column.Pairs; ++m) {
        column.FromTop[m] = PairOfRows(padded[2 * m + 1], padded[2 * m + 2]);
        column.FromAbove[m] = PairOfRows(padded[2 * m], padded[2 * m + 1]);
    }
    for (std::int32_t shift = -(rows + 1); shift <= MaxShift; ++shift) {
        const TPairsAtShift& at = pairsAt[shift - DeepestShift];
        column.Shifts[shift - DeepestShift] = {-(squaresAbove[at.Uncompared] - squaresAbove[std::max(0, at.FirstRow)]),
                                               sumAbove[rows] - sumAbove[at.Uncompared]};
    }
}

// Built for AVX2 and for the baseline instruction set.
using TKernel = std::uint64_t (*)(const TTemplateColumn&, const TImageColumns&, std::int32_t, std::int32_t,
                                  std::int32_t*);

TKernel ChosenKernel(bool baseline)
{
    __builtin_cpu_init();
    return baseline || !__builtin_cpu_supports("avx2") ? MatchAtPositionsBaseline : MatchAtPositionsAvx2;
}

// Adds one template column's ColumnContribution at each of the block's positions.
void AddColumn(TKernel matchAtPositions, const TColumn& templateColumn, std::int32_t rows, TBlockColumns& image, std::int32_t windowColumn,
               const TColumn& keptByWindow, const TPicture& picture, std::int64_t first, std::int32_t positions,
               std::int32_t* sums)
{
    std::int32_t distances[BlockPositions];
    std::uint64_t onePairAtATime = positions == BlockPositions ? ~std::uint64_t{0} : (std::uint64_t{1} << positions) - 1;
    // Values outside 0..255, in the template or in what the window keeps below the
    // picture, take the pair path.
    if (std::all_of(templateColumn.begin(), templateColumn.begin() + rows, InRange) &&
        image.Fit(rows, windowColumn, keptByWindow)) {
        TTemplateColumn column;
        PrepareTemplateColumn(column, templateColumn, rows, image.PairsAt());
        onePairAtATime = matchAtPositions(column, image.Layout(), windowColumn, positions, distances);
    }
    for (std::uint64_t pending = onePairAtATime; pending != 0; pending &= pending - 1) {
        const std::int32_t p = __builtin_ctzll(pending);
        TColumn imageColumn = keptByWindow;
        CaptureColumn(imageColumn, picture, first + p + windowColumn);
        distances[p] = MatchColumnFast(templateColumn, imageColumn, rows).Distance;
    }
    for (std::int32_t p = 0; p < positions; ++p)
        sums[p] += ColumnContribution(distances[p]);
}

} // namespace

std::vector<TTemplateDistances> WindowDistancesAtOnce(TSymbolRecognizer& recognizer, const TPicture& picture,
                                                      std::int32_t windowWidth, std::int32_t count,
                                                      bool baselineKernel)
{
    std::vector<TTemplateDistances> distances(static_cast<std::size_t>(std::max(0, count)));
    if (count <= 0)
        return distances;
    const TSymbolImage& window = recognizer.Window;
    const std::int32_t windowColumns = std::clamp(windowWidth, 0, SymbolColumns);
    const std::int32_t columnOffset = recognizer.ColumnOffset;
    TComparedColumns compared[SymbolCount];
    for (std::int32_t k = 0; k < SymbolCount; ++k)
        compared[k] = ComparedColumns(recognizer.Templates[k], windowColumns, columnOffset);

    const TKernel kernel = ChosenKernel(baselineKernel);
    TBlockColumns image(windowColumns);
    for (std::int64_t first = 0; first < count; first += BlockPositions) {
        const auto positions = static_cast<std::int32_t>(std::min<std::int64_t>(BlockPositions, count - first));
        image.Capture(picture, first);
        std::int32_t sums[SymbolCount][BlockPositions] = {};
        for (std::int32_t c = 0; c < windowColumns; ++c) {
            const std::int64_t i = std::int64_t{c} - columnOffset;  // the template column meeting window column c
            for (std::int32_t k = 0; k < SymbolCount; ++k)
                if (i >= compared[k].First && i < compared[k].End)
                    AddColumn(kernel, recognizer.Templates[k].Columns[i], compared[k].Rows, image, c, window.Columns[c],
                              picture, first, positions, sums[k]);
        }
        for (std::int32_t p = 0; p < positions; ++p)
            for (std::int32_t k = 0; k < SymbolCount; ++k)
                distances[static_cast<std::size_t>(first + p)].Of[k] = DistanceOfColumns(sums[k][p]);
    }

    // The workspace as the last position leaves it.
    CaptureWindow(recognizer, picture, count - 1, count - 1 + windowWidth);
    const TClassification last = ClassifyDistances(distances.back().Of);
    recognizer.BestSymbol = last.Symbol;
    recognizer.Confidence = last.Confidence;
    return distances;
}

std::vector<TClassification> ClassifyWindowsAtOnce(TSymbolRecognizer& recognizer, const TPicture& picture,
                                                   std::int32_t windowWidth, std::int32_t count, bool baselineKernel)
{
    const std::vector<TTemplateDistances> distances =
        WindowDistancesAtOnce(recognizer, picture, windowWidth, count, baselineKernel);
    std::vector<TClassification> classifications(distances.size());
    std::transform(distances.begin(), distances.end(), classifications.begin(),
                   [](const TTemplateDistances& at) { return ClassifyDistances(at.Of); });
    return classifications;
}
