/*
 * Searches for the row shift and then the intensity offset that bring a template column closest to
 * an image column, and measures the difference left. All steps work on one TColumnMatch.
 * SetTemplateColumn must run before SetImageColumn, because it sets the Count that limits the
 * image copy; MatchColumn then searches and stores the distance that GetDistance returns.
 */
#include "engine/CompVec.h"

#include <algorithm>

#include "engine/AlignmentSearch.h"

namespace {

std::int32_t DistanceAtShift(TColumnMatch& match, std::int32_t shift)
{
    // The probed shift stays in the match until FindShift overwrites it with the search's result.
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

// Template row k meets image row k + Shift: with Shift -2, rows 0 and 1 are skipped and row 2
// meets image row 0. A row whose difference reaches RowDifferenceBound in size adds nothing.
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
        if (d > -RowDifferenceBound && d < RowDifferenceBound)
            sum += static_cast<std::int32_t>(d * d);
        if (sum > DistanceCutOff)
            return sum;
    }
    return sum;
}

void FindShift(TColumnMatch& match)
{
    match.Shift = alignment::SearchShift([&](std::int32_t shift) { return DistanceAtShift(match, shift); });
}

void FindOffset(TColumnMatch& match)
{
    match.Offset = alignment::SearchOffset([&](std::int32_t offset) { return DistanceAtOffset(match, offset); }).Offset;
}

std::int32_t MatchColumn(TColumnMatch& match)
{
    FindShift(match);
    // The offset is searched at the shift just found, so this order matters.
    FindOffset(match);
    match.Distance = ColumnDistance(match);
    return match.Distance;
}

std::int32_t GetDistance(const TColumnMatch& match)
{
    return match.Distance;
}
