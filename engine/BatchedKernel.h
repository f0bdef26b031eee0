#pragma once

// The batched matches, written once and built twice: for AVX2 by BatchedKernelAvx2.cpp,
// for the baseline by BatchedKernelBaseline.cpp; the scan picks what the processor runs.
// Everything here has internal linkage, so that no function built for AVX2 can be the
// one the linker keeps for code that runs on any processor; for the same reason nothing
// here calls an inline function of the standard library at run time (memcpy becomes
// plain moves). engine/CMakeLists.txt checks the AVX2 build's symbols.
//
// Window positions lie side by side, one to a 32-bit lane, as many as the vectors the
// including file is built for hold. A distance sums two rows per lane at once: both
// rows' 16-bit differences, squared and added in one multiply-add.

#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "BatchedMatch.h"
#include "engine/AlignmentSearch.h"
#include "engine/OffsetPaths.h"

namespace {

using namespace batched_match;

#if defined(__AVX2__)
constexpr std::size_t VectorBytes = 32;
#else
constexpr std::size_t VectorBytes = 16;
#endif
using TInts = std::int32_t __attribute__((vector_size(VectorBytes)));
using THalves = std::int16_t __attribute__((vector_size(VectorBytes)));  // two 16-bit rows to a lane
using TFloats = float __attribute__((vector_size(VectorBytes)));
constexpr std::int32_t LaneCount = VectorBytes / sizeof(std::int32_t);
static_assert(BlockPositions % LaneCount == 0);

// Intensities 0..255 keep every row's difference within +-255: in 16 bits, two squares
// summed within 32, and no offset the table's paths evaluate takes a difference to the
// row bound, so the distance is the plain quadratic wherever it stays within the cut-off.
static_assert(MaxIntensity - MinIntensity + offset_paths::FarthestEvaluated() < RowDifferenceBound);

template <class To, class From>
inline __attribute__((always_inline)) To As(const From& from)
{
    static_assert(sizeof(To) == sizeof(From));
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

template <class Vector>
inline __attribute__((always_inline)) Vector Load(const void* from)
{
    Vector vector;
    std::memcpy(&vector, from, sizeof vector);
    return vector;
}

inline __attribute__((always_inline)) TInts Splat(std::int32_t value)
{
    return TInts{} + value;
}

// The operations plain vector arithmetic does not express, or not well: GCC makes
// sure a mask's lanes are all ones before each blend it builds.
#if defined(__AVX2__)
inline __attribute__((always_inline)) TInts Blend(TInts mask, TInts a, TInts b)
{
    return As<TInts>(_mm256_blendv_epi8(As<__m256i>(b), As<__m256i>(a), As<__m256i>(mask)));
}

inline __attribute__((always_inline)) TInts SumOfPairSquares(THalves d)
{
    return As<TInts>(_mm256_madd_epi16(As<__m256i>(d), As<__m256i>(d)));
}

inline __attribute__((always_inline)) std::uint32_t LaneBits(TInts mask)
{
    return static_cast<std::uint32_t>(_mm256_movemask_ps(As<__m256>(mask)));
}

inline __attribute__((always_inline)) TInts Gather(const std::uint32_t* table, TInts index)
{
    return As<TInts>(_mm256_i32gather_epi32(reinterpret_cast<const int*>(table), As<__m256i>(index), 4));
}
#else
inline __attribute__((always_inline)) TInts Blend(TInts mask, TInts a, TInts b)
{
    return (a & mask) | (b & ~mask);
}

inline __attribute__((always_inline)) TInts SumOfPairSquares(THalves d)
{
    return As<TInts>(_mm_madd_epi16(As<__m128i>(d), As<__m128i>(d)));
}

inline __attribute__((always_inline)) std::uint32_t LaneBits(TInts mask)
{
    return static_cast<std::uint32_t>(_mm_movemask_ps(As<__m128>(mask)));
}

inline __attribute__((always_inline)) TInts Gather(const std::uint32_t* table, TInts index)
{
    TInts gathered{};
    for (std::int32_t lane = 0; lane < LaneCount; ++lane)
        gathered[lane] = static_cast<std::int32_t>(table[index[lane]]);
    return gathered;
}
#endif

// The lanes as alignment::SearchShiftInLanes uses them. A mask has every bit of a lane
// set or clear. A Value is a distance and the sum of the compared rows' differences
// (template minus image) at the same shift, which the offset search needs at the shift
// found.
struct TPositionLanes {
    using Int = TInts;
    using Mask = TInts;
    struct Value {
        TInts Distance;
        TInts Sum;
    };

    static inline __attribute__((always_inline)) TInts Splat(std::int32_t value) { return ::Splat(value); }
    static inline __attribute__((always_inline)) bool Any(Mask mask) { return LaneBits(mask) != 0; }
    static inline __attribute__((always_inline)) Mask And(Mask a, Mask b) { return a & b; }
    static inline __attribute__((always_inline)) Mask Or(Mask a, Mask b) { return a | b; }
    static inline __attribute__((always_inline)) Mask Not(Mask mask) { return ~mask; }
    static inline __attribute__((always_inline)) Mask Less(TInts a, TInts b) { return a < b; }
    static inline __attribute__((always_inline)) Mask Less(const Value& a, const Value& b)
    {
        return a.Distance < b.Distance;
    }
    static inline __attribute__((always_inline)) TInts Select(Mask mask, TInts a, TInts b)
    {
        return Blend(mask, a, b);
    }
    static inline __attribute__((always_inline)) Value Select(Mask mask, const Value& a, const Value& b)
    {
        return {Blend(mask, a.Distance, b.Distance), Blend(mask, a.Sum, b.Sum)};
    }
};

// A template column's pairs of rows in every lane.
struct TTemplatePairs {
    THalves FromTop[MaxPairs];
    THalves FromAbove[MaxPairs];
};

// The distance at a shift with offset 0, as FindShift evaluates it, in each lane, with
// the sum of the compared rows' differences. Beyond the cut-off it is the whole sum,
// not the partial sum at which ColumnDistance stops: the caller sends such lanes to the
// pair path.
inline __attribute__((always_inline)) TPositionLanes::Value DistanceAtShift(const TTemplateColumn& column,
                                                                           const TTemplatePairs& pairs,
                                                                           const TImageColumns& image,
                                                                           std::int32_t x, std::int32_t shift)
{
    const TTemplateShift& terms = column.Shifts[shift - DeepestShift];
    const TImageShift& rows = image.Shifts[shift - DeepestShift];
    const THalves* templatePairs = (rows.FromAbove ? pairs.FromAbove : pairs.FromTop) + rows.FirstPair;
    const std::int32_t* imagePairs = rows.Pairs + x;
    TInts squares = Splat(terms.MinusSquares);
    // Unrolled once: the loop's length changes with the shift, and a loop of half as many
    // turns costs fewer mispredicted exits.
#pragma GCC unroll 2
    for (std::int32_t m = 0; m < column.Pairs - rows.FirstPair; ++m)
        squares += SumOfPairSquares(templatePairs[m] - Load<THalves>(imagePairs + m * image.PairStride));
    const TInts imageSum = Load<TInts>(rows.SumTo + x) - Load<TInts>(rows.SumFrom + x);
    return {squares, Splat(terms.Sum) - imageSum};
}

// offset_paths::PathIndex in each lane, through single-precision division: -2 s and n
// are whole numbers far below 2^24, so the quotient is exact once rounded, and a v that
// is not whole lies at least 1/27 from any whole number, far beyond that rounding: its
// floor and whether it is whole come out exact. Lanes that compare no row (n 0, s 0)
// get the class of v = 0; their distance is 0 at every offset.
inline __attribute__((always_inline)) TInts PathIndexInLanes(TInts rows, TInts sum)
{
    const TInts divisor = Blend(rows < 1, Splat(1), rows);
    const TFloats v = __builtin_convertvector(-2 * sum, TFloats) / __builtin_convertvector(divisor, TFloats);
    const TInts truncated = __builtin_convertvector(v, TInts);  // toward zero
    const TFloats back = __builtin_convertvector(truncated, TFloats);
    const TInts floor = truncated + (back > v);  // one less where v is negative and not whole
    const TInts notWhole = ~(back == v) & 1;
    return 2 * (floor + offset_paths::MaxVertexTwice) + notWhole;
}

// The table's paths packed into one word each, for lanes that each look up their own:
// Offset, Lowest and Highest in ten bits apiece, each biased by 512.
constexpr std::int32_t PathFieldBits = 10;
constexpr std::int32_t PathFieldBias = 1 << (PathFieldBits - 1);
static_assert(offset_paths::FarthestEvaluated() < PathFieldBias);

struct TPackedPaths {
    std::uint32_t Words[offset_paths::PathCount];
};

constexpr TPackedPaths PackPaths()
{
    TPackedPaths packed{};
    for (std::int32_t index = 0; index < offset_paths::PathCount; ++index) {
        const offset_paths::TOffsetPath& path = offset_paths::OffsetPaths[static_cast<std::size_t>(index)];
        packed.Words[index] = static_cast<std::uint32_t>(path.Offset + PathFieldBias) |
                              static_cast<std::uint32_t>(path.Lowest + PathFieldBias) << PathFieldBits |
                              static_cast<std::uint32_t>(path.Highest + PathFieldBias) << (2 * PathFieldBits);
    }
    return packed;
}

constexpr TPackedPaths PackedPaths = PackPaths();

enum TPathField { OffsetField, LowestField, HighestField };

inline __attribute__((always_inline)) TInts PathField(TInts words, TPathField field)
{
    return (words >> (field * PathFieldBits) & ((1 << PathFieldBits) - 1)) - PathFieldBias;
}

// MatchAtPositionsAvx2 or MatchAtPositionsBaseline, as the including file is built.
inline __attribute__((always_inline)) std::uint64_t MatchAtPositionsInLanes(const TTemplateColumn& column,
                                                                           const TImageColumns& image,
                                                                           std::int32_t windowColumn,
                                                                           std::int32_t positions,
                                                                           std::int32_t* distances)
{
    using Lanes = TPositionLanes;
    TTemplatePairs pairs;
    for (std::int32_t m = 0; m < column.Pairs; ++m) {
        pairs.FromTop[m] = As<THalves>(Splat(column.FromTop[m]));
        pairs.FromAbove[m] = As<THalves>(Splat(column.FromAbove[m]));
    }
    TInts laneNumbers{};
    for (std::int32_t lane = 0; lane < LaneCount; ++lane)
        laneNumbers[lane] = lane;

    // The shift searches of all groups first, then all their offset searches: those
    // are a chain of latencies (a division, a table look-up, products) without a branch,
    // which the processor overlaps across groups.
    constexpr std::int32_t Groups = BlockPositions / LaneCount;
    alignment::TShiftFound<Lanes> found[Groups];
    Lanes::Mask passedCutOff[Groups];
    const std::int32_t groups = (positions + LaneCount - 1) / LaneCount;
    for (std::int32_t group = 0; group < groups; ++group) {
        const std::int32_t x = group * LaneCount + windowColumn;
        passedCutOff[group] = Splat(0);
        found[group] = alignment::SearchShiftInLanes<Lanes>(
            laneNumbers < positions - group * LaneCount, [&](std::int32_t shift, Lanes::Mask needed) {
                const Lanes::Value value = DistanceAtShift(column, pairs, image, x, shift);
                if (column.MayPassCutOff)
                    passedCutOff[group] |= needed & (value.Distance > DistanceCutOff);
                return value;
            });
    }

    // The offset search at the shift found, through the table of its paths; the
    // quadratic is convex, so it holds on the whole path when it holds at both ends.
    std::uint64_t unsure = 0;
    for (std::int32_t group = 0; group < groups; ++group) {
        const alignment::TShiftFound<Lanes>& at = found[group];
        const TInts rows = column.Rows - Blend(at.Shift < 0, -at.Shift, Splat(0));
        const TInts sum = at.Distance.Sum;
        const TInts words = Gather(PackedPaths.Words, PathIndexInLanes(rows, sum));
        const auto quadratic = [&](TInts x) { return at.Distance.Distance + x * (2 * sum + rows * x); };
        const Lanes::Mask leavesQuadratic = (quadratic(PathField(words, LowestField)) > DistanceCutOff) |
                                            (quadratic(PathField(words, HighestField)) > DistanceCutOff);
        const TInts distance = quadratic(PathField(words, OffsetField));
        std::memcpy(distances + group * LaneCount, &distance, sizeof distance);
        unsure |= std::uint64_t{LaneBits(passedCutOff[group] | leavesQuadratic)} << (group * LaneCount);
    }
    return positions == BlockPositions ? unsure : unsure & ((std::uint64_t{1} << positions) - 1);
}

} // namespace
