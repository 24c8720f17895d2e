#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vk
{
// What the delay lines share: a power-of-two ring of floats, sized and written the same way.

/// Sizes buf to the smallest power of two strictly greater than n + 3 frames of `lanes`
/// floats and clears it, reusing its memory when large enough. Returns the frame mask.
inline int32_t sizeRing (std::vector<float>& buf, int n, int lanes = 1)
{
    int len = 1;
    while (len <= n + 3)
        len <<= 1;
    const auto floats = (size_t) lanes * (size_t) len;
    if (buf.capacity() >= floats)
        buf.resize (floats);
    else
        buf.assign (floats, 0.0f);
    std::fill (buf.begin(), buf.end(), 0.0f);
    return len - 1;
}

/// After a run of n frames written up to `next`: a ring comes round to a cache line long after
/// it last wrote there, so the lines the run after next will write are asked for now, and its
/// stores do not wait for them.
inline void prefetchRing (float* buf, size_t next, int32_t mask, int n) noexcept
{
    for (size_t ahead = 0; ahead < (size_t) n; ahead += 16)
        __builtin_prefetch (buf + ((next + (size_t) n + ahead) & (size_t) mask), 1, 3);
}

/// Writes x[0 .. n - 1] from writeIndex on, around the end; returns the next write index.
inline int32_t writeRing (std::vector<float>& buf, int32_t writeIndex, int32_t mask, const float* x, int n) noexcept
{
    const auto start = (size_t) writeIndex;
    const size_t first = std::min ((size_t) n, buf.size() - start);
    std::copy (x, x + first, buf.data() + start);
    std::copy (x + first, x + n, buf.data());
    const auto next = (size_t) ((start + (size_t) n) & (size_t) mask);
    prefetchRing (buf.data(), next, mask, n);
    return (int32_t) next;
}
} // namespace vk
