#pragma once

#include "Float8.h"
#include "StereoCrossover.h"

namespace vk
{
// Two StereoCrossovers ticked together, the first in lanes 0-3 and the second in lanes 4-7
// of one eight-lane vector: with AVX the pair costs about what one costs. Lane by lane the
// arithmetic is StereoCrossover's, so the bands are bit for bit theirs. Loads their states
// when made; store() hands them back.
class StereoCrossoverPair
{
public:
    StereoCrossoverPair (const StereoCrossover& a, const StereoCrossover& b) noexcept
        : first1 (join (a.first1, b.first1)), first2 (join (a.first2, b.first2)),
          second1 (join (a.second1, b.second1)), second2 (join (a.second2, b.second2)), a1 (join (a.a1, b.a1)),
          a2 (join (a.a2, b.a2)), a3 (join (a.a3, b.a3)), k (join (a.k, b.k))
    {
    }

    void store (StereoCrossover& a, StereoCrossover& b) const noexcept
    {
        a.first1 = lower (first1), b.first1 = upper (first1);
        a.first2 = lower (first2), b.first2 = upper (first2);
        a.second1 = lower (second1), b.second1 = upper (second1);
        a.second2 = lower (second2), b.second2 = upper (second2);
    }

    /// Returns { lowL, lowR, highL, highR } of the first and then of the second.
    [[gnu::always_inline]] Float8 split (float l1, float r1, float l2, float r2) noexcept
    {
        return tick (second1, second2, tick (first1, first2, Float8 { l1, r1, l1, r1, l2, r2, l2, r2 }));
    }

private:
    [[gnu::always_inline]] Float8 tick (Float8& s1, Float8& s2, Float8 x) const noexcept
    {
        Float8 hp;
        const Float8 lp = StereoCrossover::section (s1, s2, x, a1, a2, a3, k, hp);
        return __builtin_shufflevector (lp, hp, 0, 1, 10, 11, 4, 5, 14, 15); // one blend
    }

    [[gnu::always_inline]] static Float8 join (Float4 a, Float4 b) noexcept
    {
        return Float8 { a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3] };
    }
    [[gnu::always_inline]] static Float4 lower (Float8 x) noexcept { return Float4 { x[0], x[1], x[2], x[3] }; }
    [[gnu::always_inline]] static Float4 upper (Float8 x) noexcept { return Float4 { x[4], x[5], x[6], x[7] }; }

    Float8 first1, first2, second1, second2;
    Float8 a1, a2, a3, k;
};
} // namespace vk
