// The batched matches built for AVX2 (this file is compiled with -mavx2); called only
// where the processor has it.

#include "BatchedKernel.h"

std::uint64_t batched_match::MatchAtPositionsAvx2(const TTemplateColumn& column, const TImageColumns& image,
                                                  std::int32_t windowColumn, std::int32_t positions,
                                                  std::int32_t* distances)
{
    return MatchAtPositionsInLanes(column, image, windowColumn, positions, distances);
}
