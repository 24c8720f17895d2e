/*
 * Sizes and clears the interleaved four-lane ring, and rewinds its write position.
 */
#include "LaneDelay.h"

#include "Ring.h"

#include <algorithm>

namespace vk
{
void LaneDelay::prepare (int n)
{
    mask = sizeRing (buf, n, 4);
    writeIndex = 0;
}

void LaneDelay::reset() noexcept
{
    std::fill (buf.begin(), buf.end(), 0.0f);
    writeIndex = 0;
}
} // namespace vk
