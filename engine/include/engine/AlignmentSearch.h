#pragma once

// The two descents of the column matcher, written once over any way of evaluating a
// distance: the matcher's plain ColumnDistance, its fast path and its batched path
// share them, so none can differ in the order of evaluations or in a comparison.

#include <cstdint>

namespace alignment {

// The searches are inlined where they are used, so that the distance evaluations
// inside them are compiled with the caller's instruction set.

constexpr std::int32_t NotEvaluated = -1;
constexpr std::int32_t MaxShift = 3;
constexpr std::int32_t MaxOffset = 100;
constexpr std::int32_t InitialOffsetStride = 6;

// The lanes of SearchShiftInLanes for one column pair searched alone: a shift and a
// distance are plain numbers and a mask is a truth value.
struct TOneLane {
    using Int = std::int32_t;    // a shift
    using Value = std::int32_t;  // a distance
    using Mask = bool;
    static constexpr bool Any(Mask mask) { return mask; }
    static constexpr Mask And(Mask a, Mask b) { return a && b; }
    static constexpr Mask Or(Mask a, Mask b) { return a || b; }
    static constexpr Mask Not(Mask mask) { return !mask; }
    static constexpr Mask Less(std::int32_t a, std::int32_t b) { return a < b; }
    static constexpr std::int32_t Select(Mask mask, std::int32_t a, std::int32_t b) { return mask ? a : b; }
    static constexpr Int Splat(std::int32_t value) { return value; }
};

template <class Lanes>
struct TShiftFound {
    typename Lanes::Int Shift;
    typename Lanes::Value Distance;  // at Shift, already evaluated by the search
};

// The shift search from 0, in the lanes of `lanes` at once (the others end at shift 0):
// holds plus, minus and centre, evaluates plus, minus, centre at the start, moves to the
// strictly smaller neighbour (down on a tie), evaluates the neighbour beyond it, and
// stops at a minimum or at shift 3. Lanes compares Values by distance (Less) and
// blends them (Select).
//
// A search that has moved keeps its direction: after a move down the old centre, now
// plus, lies strictly above the new centre, so the search next stops, when minus is not
// below the centre, or moves down again; likewise up. So the direction is chosen once,
// at shift 0, and every later step evaluates one shift further and moves there only if
// the distance is strictly smaller. After `step` moves every lane still searching is at
// +step or -step: distancesAt(shift, needed) is asked for one shift at a time, with the
// mask of the lanes that need it; the others ignore what it gives.
template <class Lanes, class DistancesAt>
inline __attribute__((always_inline)) TShiftFound<Lanes> SearchShiftInLanes(typename Lanes::Mask lanes,
                                                                           DistancesAt&& distancesAt)
{
    using Int = typename Lanes::Int;
    using Value = typename Lanes::Value;
    using Mask = typename Lanes::Mask;
    const Value plus = distancesAt(1, lanes);
    const Value minus = distancesAt(-1, lanes);
    Value centre = distancesAt(0, lanes);
    const Mask moves = Lanes::And(lanes, Lanes::Or(Lanes::Less(plus, centre), Lanes::Less(minus, centre)));
    const Mask plusSmaller = Lanes::Less(plus, minus);
    Mask up = Lanes::And(moves, plusSmaller);
    Mask down = Lanes::And(moves, Lanes::Not(plusSmaller));
    centre = Lanes::Select(up, plus, Lanes::Select(down, minus, centre));
    Int shift = Lanes::Select(up, Lanes::Splat(1), Lanes::Select(down, Lanes::Splat(-1), Lanes::Splat(0)));
    for (std::int32_t step = 1;; ++step) {
        up = Lanes::And(up, Lanes::Less(shift, Lanes::Splat(MaxShift)));  // shift 3 ends a search
        if (!Lanes::Any(Lanes::Or(up, down)))
            return {shift, centre};
        if (Lanes::Any(up)) {
            const Value beyond = distancesAt(step + 1, up);
            up = Lanes::And(up, Lanes::Less(beyond, centre));
            centre = Lanes::Select(up, beyond, centre);
            shift = Lanes::Select(up, shift + Lanes::Splat(1), shift);
        }
        if (Lanes::Any(down)) {
            const Value beyond = distancesAt(-step - 1, down);
            down = Lanes::And(down, Lanes::Less(beyond, centre));
            centre = Lanes::Select(down, beyond, centre);
            shift = Lanes::Select(down, shift - Lanes::Splat(1), shift);
        }
    }
}

// The shift search of one column pair; distanceAt(shift) gives a distance.
template <class DistanceAt>
inline __attribute__((always_inline)) std::int32_t SearchShift(DistanceAt&& distanceAt)
{
    return SearchShiftInLanes<TOneLane>(true, [&](std::int32_t shift, bool) { return distanceAt(shift); }).Shift;
}

struct TOffsetFound {
    std::int32_t Offset;
    std::int32_t Distance;  // at Offset, already evaluated by the search
};

// Half a stride, rounded to nearest with ties to even: half of 3 is 1.5, which goes to
// 2, so the stride runs 6, 3, 2, 1. In whole numbers rather than through lrint, so that
// no rounding mode can change it and the search also runs in a constant expression,
// where the fast paths make their table of its ends.
constexpr std::int32_t HalfStride(std::int32_t stride)
{
    const std::int32_t half = stride / 2;
    return stride % 2 == 0 ? half : half + half % 2;
}

// The offset search from 0 with the stride 6, 3, 2, 1: evaluates centre, plus, minus
// in that order when not held; halves at a minimum, ends at a minimum of stride 1, or
// with Offset 0 once it moves past 100. distanceAt(offset) gives a distance.
template <class DistanceAt>
constexpr inline __attribute__((always_inline)) TOffsetFound SearchOffset(DistanceAt&& distanceAt)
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
            stride = HalfStride(stride);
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
