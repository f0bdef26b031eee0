// The batched matches built for the baseline instruction set, which every x86-64
// processor runs.

#include "BatchedKernel.h"

std::uint64_t batched_match::MatchAtPositionsBaseline(const TTemplateColumn& column, const TImageColumns& image,
                                                      std::int32_t windowColumn, std::int32_t positions,
                                                      std::int32_t* distances)
{
    return MatchAtPositionsInLanes(column, image, windowColumn, positions, distances);
}
