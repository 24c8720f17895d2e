#include "RunDelay.h"

#include "Float4.h"

#include <algorithm>

namespace vk
{
void RunDelay::prepare (int n)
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

void RunDelay::reset() noexcept
{
    std::fill (buf.begin(), buf.end(), 0.0f);
    writeIndex = 0;
}

VK_ALSO_AVX2
void RunDelay::readRun (Tap tap, int n, float* out) const noexcept
{
    const auto start = (size_t) ((writeIndex - tap.back) & mask);
    const float* x = buf.data();
    const float w = tap.later;
    // Both samples of every frame lie before the end of the ring: one straight loop.
    if (start + (size_t) n < buf.size())
    {
        const float* a = x + start;
        for (int t = 0; t < n; ++t)
            out[t] = a[t] + (a[t + 1] - a[t]) * w;
        return;
    }
    for (int t = 0; t < n; ++t)
    {
        const float a = x[(start + (size_t) t) & (size_t) mask];
        const float b = x[(start + (size_t) t + 1) & (size_t) mask];
        out[t] = a + (b - a) * w;
    }
}

void RunDelay::writeRun (const float* x, int n) noexcept
{
    const auto start = (size_t) writeIndex;
    const size_t first = std::min ((size_t) n, buf.size() - start);
    std::copy (x, x + first, buf.data() + start);
    std::copy (x + first, x + n, buf.data());
    writeIndex = (int32_t) ((start + (size_t) n) & (size_t) mask);
}
} // namespace vk
