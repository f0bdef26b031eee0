/*
 * Settles how many threads a batch gets.
 */
#include "platform/OrderedBatch.h"

#include <algorithm>

unsigned WorkerCount(unsigned requested, std::optional<std::size_t> items)
{
    // hardware_concurrency may return 0 when the count is unknown.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned wanted = requested == 0 ? cores : requested;
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(wanted, items.value_or(wanted))));
}
