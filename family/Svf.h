#pragma once

#include "Float4.h"

namespace vk
{
// Trapezoidal state-variable filter section.
// s1, s2: integrator states; g = tan(pi fc / sr); k = damping (1/Q); a1..a3 derived from g and k.
struct Svf
{
    float s1 = 0.0f, s2 = 0.0f;
    float g = 0.0f, k = 1.4142135f;
    float a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;

    static constexpr float kButterworth = 1.4142135f;

    /// fc in Hz, used as given; callers that want the 10 Hz .. 0.45 sr clamp use setClamped.
    void setCutoff (double fc, double sr, float damping) noexcept;
    void setClamped (double fc, double sr, float damping) noexcept;
    void setG (float newG, float damping) noexcept;
    void reset() noexcept { s1 = s2 = 0.0f; }

    /// One tick; writes band-pass and low-pass, returns nothing so callers pick their output.
    void tick (float x, float& bp, float& lp) noexcept
    {
        const float t = x - s2;
        bp = a2 * t + rounded (a1 * s1);
        lp = s2 + a2 * s1 + a3 * t;
        s1 = 2.0f * bp - s1;
        s2 = 2.0f * lp - s2;
    }

    float lowPass (float x) noexcept
    {
        float bp, lp;
        tick (x, bp, lp);
        return lp;
    }

    float highPass (float x) noexcept
    {
        float bp, lp;
        tick (x, bp, lp);
        return x - k * bp - lp;
    }
};
} // namespace vk
