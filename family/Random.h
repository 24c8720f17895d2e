#pragma once

#include <cmath>
#include <cstdint>

namespace vk
{
struct Xorshift
{
    uint32_t s = 1;

    /// Steps the generator and returns its value in -1..1.
    float next() noexcept
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return (float) (s >> 8) * (1.0f / 16777216.0f) * 2.0f - 1.0f;
    }
};

// A new random target every cycle, reached along a half cosine.
struct SmoothRandom
{
    Xorshift gen;
    float previous = 0.0f, nextTarget = 0.0f;
    float phase = 0.0f;
    float rate = 0.0f; // cycles per frame

    void seed (uint32_t seedValue, float cyclesPerFrame) noexcept
    {
        gen.s = seedValue;
        previous = gen.next();
        nextTarget = gen.next();
        phase = 0.0f;
        rate = cyclesPerFrame;
    }

    float tick() noexcept
    {
        phase += rate;
        if (phase >= 1.0f)
        {
            phase -= 1.0f;
            previous = nextTarget;
            nextTarget = gen.next();
        }
        return previous + (nextTarget - previous) * (0.5f - 0.5f * std::cos (3.14159265f * phase));
    }
};
} // namespace vk
