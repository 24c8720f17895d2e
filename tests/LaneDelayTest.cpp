#include "family/DelayLine.h"
#include "family/LaneDelay.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
// Four lanes against four DelayLines of the same length fed the same samples: every read,
// at fractional, whole, tiny and near-maximal delays, before and after the write and
// across the wrap of the write index, must be bit for bit the same.
TEST (LaneDelay, EachLaneReadsAsADelayLine)
{
    for (const int n : { 13, 200, 2400 })
    {
        vk::LaneDelay bank;
        vk::DelayLine lines[4];
        bank.prepare (n);
        for (auto& l : lines)
            l.prepare (n);
        ASSERT_EQ (bank.getMask(), lines[0].getMask()) << n;

        const float maxDelay = (float) (bank.getMask() - 4);
        std::mt19937 rng ((unsigned) n);
        std::uniform_real_distribution<float> u (-1.0f, 1.0f);
        std::uniform_real_distribution<float> where (0.0f, 1.0f);
        for (int i = 0; i < 6 * (bank.getMask() + 1); ++i)
        {
            const vk::Float4 d { 1.0f + (maxDelay - 1.0f) * where (rng), (float) (i % (int) maxDelay) + 1.0f,
                                 1.0f, maxDelay * where (rng) + 0.37f * where (rng) };
            const vk::Float4 before = bank.read (d);
            const vk::Float4 x { u (rng), u (rng), 0.0f, -u (rng) };
            bank.write (x);
            const vk::Float4 after = bank.read (d);
            const int whole = 1 + i % (bank.getMask() + 1); // up to the whole length
            const vk::Float4 wholeAfter = bank.readInt (whole);
            for (int j = 0; j < 4; ++j)
            {
                ASSERT_EQ (before[j], lines[j].read (d[j])) << "n " << n << " frame " << i << " lane " << j;
                lines[j].write (x[j]);
                ASSERT_EQ (after[j], lines[j].read (d[j])) << "n " << n << " frame " << i << " lane " << j;
                ASSERT_EQ (wholeAfter[j], lines[j].readInt (whole)) << "n " << n << " frame " << i << " lane " << j;
            }
        }
    }
}

TEST (LaneDelay, ResetSilencesEveryLane)
{
    vk::LaneDelay bank;
    bank.prepare (100);
    for (int i = 0; i < 50; ++i)
        bank.write (vk::splat (1.0f));
    bank.reset();
    const vk::Float4 y = bank.read (vk::Float4 { 1.0f, 10.5f, 49.0f, 100.0f });
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ (y[j], 0.0f) << j;
}
} // namespace
