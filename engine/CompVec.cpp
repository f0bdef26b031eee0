#include "CompVec.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::int32_t NotEvaluated = -1;

std::int32_t DistanceAtShift(TColumnMatch& match, std::int32_t shift)
{
    match.Shift = shift;
    return ColumnDistance(match);
}

std::int32_t DistanceAtOffset(TColumnMatch& match, std::int32_t offset)
{
    match.Offset = offset;
    return ColumnDistance(match);
}

void CopyLeadingRows(TColumn& target, const TColumn& source, std::int32_t count)
{
    target.fill(0);
    const std::int32_t rows = std::clamp(count, 0, ColumnRows);
    std::copy_n(source.begin(), rows, target.begin());
}

} // namespace

void SetTemplateColumn(TColumnMatch& match, TColumn column, std::int32_t count)
{
    match.Distance = 0;
    match.Shift = 0;
    match.Offset = 0;
    match.Count = std::min(count, ColumnRows);
    CopyLeadingRows(match.TemplateColumn, column, match.Count);
}

void SetImageColumn(TColumnMatch& match, TColumn column)
{
    CopyLeadingRows(match.ImageColumn, column, match.Count);
}

std::int32_t ColumnDistance(const TColumnMatch& match)
{
    // 64-bit differences: a damaged base can hold any 32-bit intensity.
    const std::int32_t rows = std::min(match.Count, ColumnRows);
    std::int32_t sum = 0;
    for (std::int32_t k = 0; k < rows; ++k) {
        const std::int64_t j = std::int64_t{match.Shift} + k;
        if (j < 0)
            continue;
        // Rows past the column, reached by a shift with a Count above 27, read as cleared rows.
        const std::int64_t image = j < ColumnRows ? match.ImageColumn[static_cast<std::size_t>(j)] : 0;
        const std::int64_t d = std::int64_t{match.TemplateColumn[static_cast<std::size_t>(k)]} + match.Offset - image;
        if (d > -1000 && d < 1000)
            sum += static_cast<std::int32_t>(d * d);
        if (sum > DistanceCutOff)
            return sum;
    }
    return sum;
}

void FindShift(TColumnMatch& match)
{
    std::int32_t s = 0;
    std::int32_t plus = NotEvaluated;
    std::int32_t minus = NotEvaluated;
    std::int32_t centre = NotEvaluated;
    for (;;) {
        if (plus == NotEvaluated)
            plus = DistanceAtShift(match, s + 1);
        if (minus == NotEvaluated)
            minus = DistanceAtShift(match, s - 1);
        if (centre == NotEvaluated)
            centre = DistanceAtShift(match, s);
        if (plus >= centre && minus >= centre) {
            match.Shift = s;
            return;
        }
        if (plus < minus) {
            ++s;
            minus = centre;
            centre = plus;
            plus = NotEvaluated;
        } else {
            --s;
            plus = centre;
            centre = minus;
            minus = NotEvaluated;
        }
        if (s >= MaxShift) {
            match.Shift = MaxShift;
            return;
        }
    }
}

void FindOffset(TColumnMatch& match)
{
    std::int32_t x = 0;
    std::int32_t stride = InitialOffsetStride;
    std::int32_t centre = NotEvaluated;
    std::int32_t plus = NotEvaluated;
    std::int32_t minus = NotEvaluated;
    for (;;) {
        if (centre == NotEvaluated)
            centre = DistanceAtOffset(match, x);
        if (plus == NotEvaluated)
            plus = DistanceAtOffset(match, x + stride);
        if (minus == NotEvaluated)
            minus = DistanceAtOffset(match, x - stride);

        bool halved = false;
        if (centre <= plus && centre <= minus) {
            if (stride == 1) {
                match.Offset = x;
                return;
            }
            // Half of 3 is 1.5, which rounds to 2: the stride runs 6, 3, 2, 1.
            stride = static_cast<std::int32_t>(std::nearbyint(stride / 2.0L));
            halved = true;
        }

        // After a halving the new centre lies one new stride from the old one and is
        // evaluated afresh; the old centre becomes the neighbour behind the move.
        if (plus < minus) {
            x += stride;
            minus = centre;
            centre = halved ? NotEvaluated : plus;
            plus = NotEvaluated;
        } else {
            x -= stride;
            plus = centre;
            centre = halved ? NotEvaluated : minus;
            minus = NotEvaluated;
        }

        if (x > MaxOffset) {
            match.Offset = 0;
            return;
        }
    }
}

std::int32_t MatchColumn(TColumnMatch& match)
{
    FindShift(match);
    FindOffset(match);
    match.Distance = ColumnDistance(match);
    return match.Distance;
}

std::int32_t GetDistance(const TColumnMatch& match)
{
    return match.Distance;
}
