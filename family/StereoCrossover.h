#pragma once

#include "Float4.h"
#include "Float8.h"

namespace vk
{
// A left and a right vk::Crossover computed together. The first sections of all four chains
// (low 1 and high 1 of each channel) are the four lanes of one vector tick, the second
// sections the four lanes of the next. Lane by lane the arithmetic is Svf::tick's, so the
// bands are bit for bit those of two Crossovers at the same cutoff.
class StereoCrossover
{
public:
    /// Cutoff f in Hz, limited to 0.45 sr; clears the filter states.
    void prepare (double f, double sampleRate) noexcept;
    void reset() noexcept;

    /// Returns { lowL, lowR, highL, highR }.
    Float4 split (float l, float r) noexcept
    {
        return tick (second1, second2, tick (first1, first2, Float4 { l, r, l, r }));
    }

    /// One Svf::tick in every lane of V (Float4 here, Float8 in StereoCrossoverPair): the
    /// low-pass returned, the high-pass in hp.
    template <typename V>
    [[gnu::always_inline]] static V section (V& s1, V& s2, V x, V a1, V a2, V a3, V k, V& hp) noexcept
    {
        const V t = x - s2;
        const V bp = a2 * t + rounded (a1 * s1);
        const V lp = s2 + a2 * s1 + a3 * t;
        s1 = 2.0f * bp - s1;
        s2 = 2.0f * lp - s2;
        hp = x - k * bp - lp;
        return lp;
    }

private:
    friend class StereoCrossoverPair;

    // Low lanes (0, 1) take the low-pass output, high lanes (2, 3) the high-pass output.
    Float4 tick (Float4& s1, Float4& s2, Float4 x) const noexcept
    {
        Float4 hp;
        const Float4 lp = section (s1, s2, x, a1, a2, a3, k, hp);
        return Float4 { lp[0], lp[1], hp[2], hp[3] };
    }

    Float4 first1 {}, first2 {};   // integrator states s1, s2 of the first sections
    Float4 second1 {}, second2 {}; // and of the second
    Float4 a1 {}, a2 {}, a3 {}, k {};
};
} // namespace vk
