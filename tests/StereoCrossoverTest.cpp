#include "family/Crossover.h"
#include "family/StereoCrossover.h"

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
