#include "DelayLine.h"

#include "Ring.h"

#include <algorithm>

namespace vk
{
void DelayLine::prepare (int n)
{
    mask = sizeRing (buf, n);
    writeIndex = 0;
}

void DelayLine::writeRun (const float* x, int n) noexcept
{
    writeIndex = writeRing (buf, writeIndex, mask, x, n);
}

void DelayLine::reset() noexcept
{
    std::fill (buf.begin(), buf.end(), 0.0f);
    writeIndex = 0;
}
} // namespace vk
