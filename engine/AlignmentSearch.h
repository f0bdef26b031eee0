#pragma once

// The two descents of the column matcher, written once over any way of evaluating a
// distance: the matcher's plain ColumnDistance and its fast path share them, so the
// two cannot differ in the order of evaluations or in a comparison.

#include <cmath>
#include <cstdint>

namespace alignment {

// The searches are inlined where they are used, so that the distance evaluations
// inside them are compiled with the caller's instruction set.

constexpr std::int32_t NotEvaluated = -1;
constexpr std::int32_t MaxShift = 3;
constexpr std::int32_t MaxOffset = 100;
constexpr std::int32_t InitialOffsetStride = 6;

// The shift search from 0: holds plus, minus and centre, evaluates those not yet
// evaluated in that order, moves to the strictly smaller neighbour (down on a tie)
// and stops at a minimum or at shift 3. distanceAt(shift) gives a distance.
template <class DistanceAt>
inline __attribute__((always_inline)) std::int32_t SearchShift(DistanceAt&& distanceAt)
{
    std::int32_t s = 0;
    std::int32_t plus = NotEvaluated;
    std::int32_t minus = NotEvaluated;
    std::int32_t centre = NotEvaluated;
    for (;;) {
        if (plus == NotEvaluated)
            plus = distanceAt(s + 1);
        if (minus == NotEvaluated)
            minus = distanceAt(s - 1);
        if (centre == NotEvaluated)
            centre = distanceAt(s);
        if (plus >= centre && minus >= centre)
            return s;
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
        if (s >= MaxShift)
            return MaxShift;
    }
}

struct TOffsetFound {
    std::int32_t Offset;
    std::int32_t Distance;  // at Offset, already evaluated by the search
};

// The offset search from 0 with the stride 6, 3, 2, 1: evaluates centre, plus, minus
// in that order when not held; halves at a minimum, ends at a minimum of stride 1, or
// with Offset 0 once it moves past 100. distanceAt(offset) gives a distance.
template <class DistanceAt>
inline __attribute__((always_inline)) TOffsetFound SearchOffset(DistanceAt&& distanceAt)
{
    std::int32_t x = 0;
    std::int32_t stride = InitialOffsetStride;
    std::int32_t centre = NotEvaluated;
    std::int32_t plus = NotEvaluated;
    std::int32_t minus = NotEvaluated;
    std::int32_t atZero = NotEvaluated;  // the first centre, for a search that ends through its bound
    for (;;) {
        if (centre == NotEvaluated) {
            centre = distanceAt(x);
            if (atZero == NotEvaluated)
                atZero = centre;
        }
        if (plus == NotEvaluated)
            plus = distanceAt(x + stride);
        if (minus == NotEvaluated)
            minus = distanceAt(x - stride);

        bool halved = false;
        if (centre <= plus && centre <= minus) {
            if (stride == 1)
                return {x, centre};
            // Half of 3 is 1.5, which rounds to 2: the stride runs 6, 3, 2, 1. lrint
            // rounds in the default mode, to nearest with ties to even, and unlike
            // nearbyint need not save and restore the floating-point state.
            stride = static_cast<std::int32_t>(std::lrint(stride * 0.5));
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

        if (x > MaxOffset)
            return {0, atZero};
    }
}

} // namespace alignment
