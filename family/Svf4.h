#pragma once

#include "Float4.h"
#include "Svf.h"

namespace vk
{
// Four Svf sections as the lanes of one vector: a left and a right filter cost one tick.
// Each lane's arithmetic is Svf::tick's, so a lane is bit for bit the section it copies.
struct Svf4
{
    Float4 s1 {}, s2 {};
    Float4 a1 {}, a2 {}, a3 {}, k {};

    /// Lane 0..3 takes the coefficients of `section` (its states are not copied).
    void setLane (int lane, const Svf& section) noexcept
    {
        a1[lane] = section.a1;
        a2[lane] = section.a2;
        a3[lane] = section.a3;
        k[lane] = section.k;
    }

    void setAll (const Svf& section) noexcept
    {
        for (int lane = 0; lane < 4; ++lane)
            setLane (lane, section);
    }

    void reset() noexcept { s1 = s2 = Float4 {}; }

    void tick (Float4 x, Float4& bp, Float4& lp) noexcept
    {
        const Float4 t = x - s2;
        bp = a2 * t + rounded (a1 * s1);
        lp = s2 + a2 * s1 + a3 * t;
        s1 = 2.0f * bp - s1;
        s2 = 2.0f * lp - s2;
    }

    Float4 lowPass (Float4 x) noexcept
    {
        Float4 bp, lp;
        tick (x, bp, lp);
        return lp;
    }

    Float4 highPass (Float4 x) noexcept
    {
        Float4 bp, lp;
        tick (x, bp, lp);
        return x - k * bp - lp;
    }
};
} // namespace vk
