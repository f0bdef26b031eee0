#pragma once

// The column matcher's fast path: the same shift, offset and distance as
// SetTemplateColumn, SetImageColumn and MatchColumn on a fresh record, for every
// input, at a fraction of the cost.

#include <cstdint>

#include "engine/CompVec.h"

struct TColumnAlignment {
    std::int32_t Distance;
    std::int32_t Shift;
    std::int32_t Offset;
};

// What MatchColumn leaves in a record just set up with these columns and count.
TColumnAlignment MatchColumnFast(const TColumn& templateColumn, const TColumn& imageColumn, std::int32_t count);

// The same through the plain record operations, for comparison.
TColumnAlignment MatchColumnReference(const TColumn& templateColumn, const TColumn& imageColumn, std::int32_t count);

// How a recognition matches columns. All give the same results; the plain one is the
// reference that benchmarks and tests compare with.
enum class TMatcher {
    Fast,       // one column pair at a time, by MatchColumnFast
    Reference,  // one column pair at a time, by the plain record operations
    Batched,    // a scan's every window position at once (BatchedScan.h); a single
                // window or column pair, which has no positions to batch, as Fast
    BatchedBaseline,  // as Batched, with the kernel built for any x86-64 processor even
                      // where AVX2 is at hand: so that it is compared on every machine
};

inline TColumnAlignment MatchColumnWith(TMatcher matcher, const TColumn& templateColumn, const TColumn& imageColumn,
                                        std::int32_t count)
{
    return matcher == TMatcher::Reference ? MatchColumnReference(templateColumn, imageColumn, count)
                                          : MatchColumnFast(templateColumn, imageColumn, count);
}
