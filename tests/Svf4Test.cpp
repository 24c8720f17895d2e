#include "family/Svf.h"
#include "family/Svf4.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
// Four differently tuned sections in the lanes, each fed its own noise: the lanes must
// give bit for bit the low- and high-pass outputs of the scalar sections they copy.
TEST (Svf4, EachLaneFiltersAsItsSvf)
{
    const double sr = 48000.0;
    const double cutoffs[4] { 40.0, 625.0, 9300.0, 30000.0 };
    const float damping[4] { 1.4142135f, 1.25f, 1.0f / 0.7f, 1.25f };
    for (const bool highPass : { false, true })
    {
        vk::Svf scalar[4];
        vk::Svf4 lanes;
        for (int j = 0; j < 4; ++j)
        {
            scalar[j].setClamped (cutoffs[j], sr, damping[j]);
            lanes.setLane (j, scalar[j]);
        }
        std::mt19937 rng (3);
        std::uniform_real_distribution<float> u (-1.0f, 1.0f);
        for (int i = 0; i < 10000; ++i)
        {
            const vk::Float4 x { u (rng), u (rng), u (rng), u (rng) };
            const vk::Float4 y = highPass ? lanes.highPass (x) : lanes.lowPass (x);
            for (int j = 0; j < 4; ++j)
                ASSERT_EQ (y[j], highPass ? scalar[j].highPass (x[j]) : scalar[j].lowPass (x[j]))
                    << (highPass ? "high" : "low") << " frame " << i << " lane " << j;
        }
    }
}
} // namespace
