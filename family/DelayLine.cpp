#include "DelayLine.h"

#include <algorithm>

namespace vk
{
void DelayLine::prepare (int n)
{
    int len = 1;
    while (len <= n + 3)
        len <<= 1;

    if ((int) buf.capacity() >= len)
        buf.resize ((size_t) len);
    else
        buf.assign ((size_t) len, 0.0f);

    mask = len - 1;
    reset();
}

void DelayLine::writeRun (const float* x, int n) noexcept
{
    const auto start = (size_t) writeIndex;
    const size_t first = std::min ((size_t) n, buf.size() - start);
    std::copy (x, x + first, buf.data() + start);
    std::copy (x + first, x + n, buf.data());
    writeIndex = (int32_t) ((start + (size_t) n) & (size_t) mask);
}

void DelayLine::reset() noexcept
{
    std::fill (buf.begin(), buf.end(), 0.0f);
    writeIndex = 0;
}
} // namespace vk
