#pragma once

// What the batched matches of one template column at a block of window positions read
// and give: plain data only, shared by the kernel's two builds (BatchedKernel.h) and the
// scan that lays the data out (BatchedScan.cpp). No function is defined here: one built
// for AVX2 must never be what code for any processor calls.

#include <cstdint>

#include "engine/AlignmentSearch.h"
#include "engine/CompSym.h"

namespace batched_match {

// Positions matched together, a multiple of the widest kernel's lanes, one bit each in
// a 64-bit word.
constexpr std::int32_t BlockPositions = 64;

// Every distance sums the same pairs of rows, the whole template column's, whatever the
// shift: a loop the branch predictor learns, with no row masked out.
constexpr std::int32_t MaxPairs = (MaxTemplateHeight + 1) / 2;

// Image rows are laid out from row -RowsAbove, where the rows above the image read as
// cleared: from the deepest shift the search evaluates, -(MaxTemplateHeight + 1), less
// one for an odd height, to as far as the pairs reach from shift 3. Even, so that row 0
// stays the upper row of a pair.
constexpr std::int32_t RowsAbove = MaxTemplateHeight + 3;
constexpr std::int32_t LaidRows = RowsAbove + alignment::MaxShift + 2 * MaxPairs + 1;
static_assert(RowsAbove % 2 == 0);
// Running sums of the image rows, of rows 0 .. k - 1 for k up to the last a shift reaches.
constexpr std::int32_t RowSums = MaxTemplateHeight + alignment::MaxShift + 1;

// The shifts the search may evaluate: it stops by shift -Rows at the latest, where no
// row is compared and the distance is 0, after evaluating the shift below.
constexpr std::int32_t DeepestShift = -(MaxTemplateHeight + 1);
constexpr std::int32_t ShiftCount = alignment::MaxShift - DeepestShift + 1;

// What the distance at one shift sums for a template column besides its pairs of
// rows: [shift - DeepestShift] for every shift from -(Rows + 1) to 3.
struct TTemplateShift {
    std::int32_t MinusSquares;  // minus the squares of the rows the summed pairs hold but do not compare
    std::int32_t Sum;           // the sum of the compared rows
};

// A template column, every compared value within 0..255.
struct TTemplateColumn {
    std::int32_t Rows;                 // compared, 0..27
    std::int32_t Pairs;                // (Rows + 1) / 2
    bool MayPassCutOff;                // whether a distance can pass the cut-off
    std::int32_t FromTop[MaxPairs];    // [m]: rows 2m and 2m + 1 as 16-bit halves, 0 past Rows
    std::int32_t FromAbove[MaxPairs];  // [m]: rows 2m - 1 and 2m, row -1 reading 0
    TTemplateShift Shifts[ShiftCount];
};

// Which pairs of rows a distance at one shift sums, the template column's and the
// image's alike, and where the image's lie in the layout.
struct TImageShift {
    bool FromAbove;               // the template's pairs start at row -1 (else at row 0)
    std::int32_t FirstPair;       // the first pair summed; those before meet cleared rows only
    const std::int32_t* Pairs;    // the image's first pair summed, at block column 0
    const std::int32_t* SumTo;    // the image rows meeting compared template rows are those
    const std::int32_t* SumFrom;  // whose running sums these two pointers take apart
};

// The image columns of a block of positions, laid out for a template column's rows.
// Block column x is picture column first + x, so window column c of the block's
// position p is block column p + c. Row j reads as SetImageColumn leaves it: the
// window's rows below Rows, cleared from Rows on and above row 0.
struct TImageColumns {
    // Between a pair of rows and the next, two rows down; a row holds at least
    // BlockPositions + the window's columns. Pairs of rows are 16-bit halves, the upper
    // row in the low half; pair m of block column x at [m * PairStride + x].
    std::int32_t PairStride;
    TImageShift Shifts[ShiftCount];  // [shift - DeepestShift]
};

// The distances of one template column from window column `windowColumn` at the first
// `positions` positions of a block, into distances[0 .. positions - 1]. Returns the
// positions whose distance this path cannot vouch for, as bits: a distance past the
// cut-off on the way, or an offset search that leaves the plain quadratic.
std::uint64_t MatchAtPositionsAvx2(const TTemplateColumn& column, const TImageColumns& image,
                                   std::int32_t windowColumn, std::int32_t positions, std::int32_t* distances);
std::uint64_t MatchAtPositionsBaseline(const TTemplateColumn& column, const TImageColumns& image,
                                       std::int32_t windowColumn, std::int32_t positions, std::int32_t* distances);

} // namespace batched_match
