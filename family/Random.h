#pragma once

#include "SinPi.h"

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

    /// Advances one frame and hands out what tick() blends: the start, the way to the
    /// target and the phase. A run of frames steps first and blends later, in vector code.
    void step (float& from, float& span, float& at) noexcept
    {
        phase += rate;
        if (phase >= 1.0f)
        {
            phase -= 1.0f;
            previous = nextTarget;
            nextTarget = gen.next();
        }
        from = previous;
        span = nextTarget - previous;
        at = phase;
    }

    /// step() for n frames into from[i], span[i], at[i]. A new target comes rarely: between
    /// two, the start and the way are the same for every frame, and only the phase steps.
    void stepRun (float* from, float* span, float* at, int n) noexcept
    {
        for (int t = 0; t < n;)
        {
            const int first = t;
            float p = phase;
            for (; t < n; ++t)
            {
                p += rate;
                if (p >= 1.0f)
                    break;
                at[t] = p;
            }
            phase = p;
            for (int u = first; u < t; ++u)
            {
                from[u] = previous;
                span[u] = nextTarget - previous;
            }
            if (t < n) // frame t starts the next cycle
            {
                phase -= 1.0f;
                previous = nextTarget;
                nextTarget = gen.next();
                from[t] = previous;
                span[t] = nextTarget - previous;
                at[t++] = phase;
            }
        }
    }

    static float blend (float from, float span, float at) noexcept
    {
        return from + span * (0.5f - 0.5f * cosPi (at));
    }

    float tick() noexcept
    {
        float from, span, at;
        step (from, span, at);
        return blend (from, span, at);
    }
};
} // namespace vk
