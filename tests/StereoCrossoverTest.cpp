#include "family/Crossover.h"
#include "family/StereoCrossover.h"
#include "family/StereoCrossoverPair.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
struct SplitCase
{
    double f, sr;
};

class StereoCrossoverMatches : public ::testing::TestWithParam<SplitCase>
{
};

// Different signals on the two sides, so a lane that reads the wrong channel or the wrong
// band shows at once.
TEST_P (StereoCrossoverMatches, TwoCrossoversBitForBit)
{
    const auto [f, sr] = GetParam();
    vk::StereoCrossover both;
    vk::Crossover left, right;
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int pass = 0; pass < 2; ++pass)
    {
        // The second pass starts from cleared states after a loud first one.
        both.prepare (f, sr);
        left.prepare (f, sr);
        right.prepare (f, sr);
        for (int i = 0; i < 20000; ++i)
        {
            const float l = noise (rng), r = i % 3 == 0 ? 0.0f : 0.3f * noise (rng);
            float lowL, highL, lowR, highR;
            left.split (l, lowL, highL);
            right.split (r, lowR, highR);
            const vk::Float4 out = both.split (l, r);
            ASSERT_EQ (out[0], lowL) << i;
            ASSERT_EQ (out[1], lowR) << i;
            ASSERT_EQ (out[2], highL) << i;
            ASSERT_EQ (out[3], highR) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Cutoffs, StereoCrossoverMatches,
                          ::testing::Values (SplitCase { 120.0, 48000.0 }, SplitCase { 140.0, 44100.0 },
                                             SplitCase { 120.0, 200.0 })); // limited to 0.45 sr
} // namespace

namespace
{
// Two crossovers at different cutoffs fed different signals, ticked as a pair in stretches
// and alone between them: every band, and the states each stretch hands on, are theirs to
// the bit.
TEST (StereoCrossoverPair, TwoStereoCrossoversBitForBit)
{
    vk::StereoCrossover a, b, refA, refB;
    a.prepare (120.0, 48000.0);
    refA.prepare (120.0, 48000.0);
    b.prepare (300.0, 44100.0);
    refB.prepare (300.0, 44100.0);
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    auto same = [] (const vk::Float4& want, const vk::Float4& got) {
        return want[0] == got[0] && want[1] == got[1] && want[2] == got[2] && want[3] == got[3];
    };
    int i = 0;
    for (const int stretch : { 1, 700, 3, 5000, 1, 1, 2000, 128 })
    {
        const bool paired = stretch != 3 && stretch != 128;
        vk::StereoCrossoverPair pair (a, b);
        for (int end = i + stretch; i < end; ++i)
        {
            const float l1 = noise (rng), r1 = 0.5f * noise (rng);
            const float l2 = i % 5 == 0 ? 0.0f : noise (rng), r2 = noise (rng);
            const vk::Float4 wantA = refA.split (l1, r1), wantB = refB.split (l2, r2);
            vk::Float4 gotA, gotB;
            if (paired)
            {
                const vk::Float8 got = pair.split (l1, r1, l2, r2);
                gotA = vk::Float4 { got[0], got[1], got[2], got[3] };
                gotB = vk::Float4 { got[4], got[5], got[6], got[7] };
            }
            else
            {
                gotA = a.split (l1, r1);
                gotB = b.split (l2, r2);
            }
            ASSERT_TRUE (same (wantA, gotA)) << "frame " << i;
            ASSERT_TRUE (same (wantB, gotB)) << "frame " << i;
        }
        if (paired)
            pair.store (a, b);
    }
}
} // namespace
