#include "LaneDelay.h"

#include <algorithm>

namespace vk
{
void LaneDelay::prepare (int n)
{
    int len = 1;
    while (len <= n + 3)
        len <<= 1;

    const auto floats = 4 * (size_t) len;
    if (buf.capacity() >= floats)
        buf.resize (floats);
    else
        buf.assign (floats, 0.0f);

    mask = len - 1;
    reset();
}

void LaneDelay::reset() noexcept
{
    std::fill (buf.begin(), buf.end(), 0.0f);
    writeIndex = 0;
}
} // namespace vk
