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

void DelayLine::reset() noexcept
{
    std::fill (buf.begin(), buf.end(), 0.0f);
    writeIndex = 0;
}
} // namespace vk
