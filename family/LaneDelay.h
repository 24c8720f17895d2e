#pragma once

#include "Float4.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace vk
{
// Four delay lines of one length that are written together, stored frame by frame, so a
// frame's write is one vector store and the four reads share their position arithmetic.
// Each lane reads exactly as a vk::DelayLine of the same length would (same rounding of
// the position, same interpolation), with the same before/after-the-write convention.
class LaneDelay
{
public:
    /// Length: the smallest power of two strictly greater than n + 3, as DelayLine.
    void prepare (int n);
    void reset() noexcept;

    void write (Float4 x) noexcept
    {
        std::memcpy (buf.data() + 4 * (size_t) writeIndex, &x, sizeof x);
        writeIndex = (writeIndex + 1) & mask;
    }

    /// Lane j reads its line at delay d[j] samples; callers clamp d to mask - 4.
    Float4 read (Float4 d) const noexcept
    {
        using Int4 = int32_t __attribute__ ((vector_size (16)));
        const Float4 p = splat ((float) writeIndex) - d;
        const Float4 t = __builtin_convertvector (__builtin_convertvector (p, Int4), Float4);
        const Float4 fl = t > p ? t - 1.0f : t; // floor, as DelayLine computes it
        const Int4 i = __builtin_convertvector (fl, Int4);
        const Float4 f = p - fl;
        const Int4 lane { 0, 1, 2, 3 };
        const Int4 ia = ((i & mask) << 2) | lane;
        const Int4 ib = (((i + 1) & mask) << 2) | lane;
        const float* b = buf.data();
        const Float4 x0 { b[ia[0]], b[ia[1]], b[ia[2]], b[ia[3]] };
        const Float4 x1 { b[ib[0]], b[ib[1]], b[ib[2]], b[ib[3]] };
        return x0 + (x1 - x0) * f;
    }

    /// All four lanes at an integer delay without interpolation; the same convention as read().
    Float4 readInt (int d) const noexcept
    {
        Float4 x;
        std::memcpy (&x, buf.data() + 4 * (size_t) ((writeIndex - d) & mask), sizeof x);
        return x;
    }

    int getMask() const noexcept { return mask; }

private:
    std::vector<float> buf = std::vector<float> (4, 0.0f);
    int32_t writeIndex = 0;
    int32_t mask = 0;
};
} // namespace vk
