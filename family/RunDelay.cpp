/*
 * Reads and writes runs of frames on one power-of-two float ring. prepare sizes and clears the
 * ring, writeRun appends n frames and advances writeIndex, and readRun and copyRun fetch n frames
 * starting back frames before the write position.
 */
#include "RunDelay.h"

#include "Float4.h"
#include "Ring.h"

#include <algorithm>

namespace vk
{
void RunDelay::prepare (int n)
{
    mask = sizeRing (buf, n);
    writeIndex = 0;
}

void RunDelay::reset() noexcept
{
    std::fill (buf.begin(), buf.end(), 0.0f);
    writeIndex = 0;
}

VK_ALSO_AVX2
void RunDelay::readRun (Tap tap, int n, float* out) const noexcept
{
    // Masking the signed difference wraps a start below zero to the ring's end: with mask 15,
    // writeIndex 2 and back 5 give start 13.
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
    // The run crosses the ring's end, so each index is masked; the frame after the last slot reads
    // slot 0.
    for (int t = 0; t < n; ++t)
    {
        const float a = x[(start + (size_t) t) & (size_t) mask];
        const float b = x[(start + (size_t) t + 1) & (size_t) mask];
        out[t] = a + (b - a) * w;
    }
}

void RunDelay::copyRun (int32_t back, int n, float* out) const noexcept
{
    const auto start = (size_t) ((writeIndex - back) & mask);
    // The first frames come from start up to the ring's end, and the remaining n - first come from
    // slot 0 onward.
    const size_t first = std::min ((size_t) n, buf.size() - start);
    std::copy (buf.data() + start, buf.data() + start + first, out);
    std::copy (buf.data(), buf.data() + ((size_t) n - first), out + first);
}

void RunDelay::writeRun (const float* x, int n) noexcept
{
    writeIndex = writeRing (buf, writeIndex, mask, x, n);
}

VK_ALSO_AVX2
void RunDelay::writeRun (const float* x, float gain, const float* add, int n) noexcept
{
    const auto start = (size_t) writeIndex;
    // Uses the same split as writeRing, with each sample scaled by gain and add[t] added before it
    // is stored.
    const auto first = (int) std::min ((size_t) n, buf.size() - start);
    float* const y = buf.data();
    for (int t = 0; t < first; ++t)
        y[start + (size_t) t] = x[t] * gain + add[t];
    for (int t = first; t < n; ++t)
        y[t - first] = x[t] * gain + add[t];
    const auto next = (size_t) ((start + (size_t) n) & (size_t) mask);
    prefetchRing (y, next, mask, n);
    writeIndex = (int32_t) next;
}
} // namespace vk
