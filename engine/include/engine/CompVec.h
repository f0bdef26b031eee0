#pragma once

// The column matcher: how well one template column fits one image column, after
// aligning them by a vertical shift and a brightness offset.

#include <array>
#include <cstdint>

#include "engine/AlignmentSearch.h"

constexpr int ColumnRows = 30;

// An intensity is the red component of a pixel.
constexpr std::int32_t MinIntensity = 0;
constexpr std::int32_t MaxIntensity = 255;

// Intensities of one column, top row first.
using TColumn = std::array<std::int32_t, ColumnRows>;

// Sums above this are cut off; a row whose square reaches it adds nothing.
constexpr std::int32_t DistanceCutOff = 1'000'000;
// A row adds its squared difference only while the difference lies strictly within
// plus and minus this bound, which is the square root of DistanceCutOff.
constexpr std::int32_t RowDifferenceBound = 1000;
// The shift search stops at this shift; it has no lower bound of its own.
constexpr std::int32_t MaxShift = alignment::MaxShift;
// An offset search that moves past this ends with Offset 0.
constexpr std::int32_t MaxOffset = alignment::MaxOffset;

// The working record of one column comparison.
struct TColumnMatch {
    TColumn TemplateColumn;  // rows 0..Count-1 from the template, the rest 0
    TColumn ImageColumn;     // rows 0..Count-1 from the image, the rest 0
    std::int32_t Distance;   // of the last MatchColumn, 0..1,998,001; 0 after SetTemplateColumn
    std::int32_t Shift;      // template row k meets image row k + Shift; -Count..3 after a match
    std::int32_t Offset;     // added to every template value; at most 100 after a match
    std::int32_t Count;      // template rows compared from the top; 0 or less compares none
};

// Starts a comparison: Shift, Offset and Distance 0, Count = count (at most 30; more
// is clamped to 30), and the first Count values of the column.
void SetTemplateColumn(TColumnMatch& match, TColumn column, std::int32_t count);

// Takes the first Count values of the column; the other rows become 0.
void SetImageColumn(TColumnMatch& match, TColumn column);

// Sum of squared differences at the record's Shift and Offset, 0..1,998,001.
// Stops as soon as the sum passes 1,000,000.
std::int32_t ColumnDistance(const TColumnMatch& match);

// Sets Shift by a descent from 0 over whole rows, at the record's Offset.
void FindShift(TColumnMatch& match);

// Sets Offset by a descent from 0 with the stride 6, 3, 2, 1, at the record's Shift.
void FindOffset(TColumnMatch& match);

// FindShift, then FindOffset; stores and returns the distance at the alignment found.
std::int32_t MatchColumn(TColumnMatch& match);

std::int32_t GetDistance(const TColumnMatch& match);
