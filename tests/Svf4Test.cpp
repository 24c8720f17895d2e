#include "family/Float4.h"
#include "family/Svf.h"
#include "family/Svf4.h"
#include "family/SvfPair.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
// The two scalar sections in turn, in the build the pair's runs dispatch to: where that build
// fuses a multiply and an add, the reference must fuse it too.
VK_ALSO_AVX2 float bothSections (vk::Svf& low, vk::Svf& high, float x)
{
    return high.highPass (low.lowPass (x));
}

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

// New coefficients, the states kept.
void retune (vk::Svf& section, const vk::Svf& to)
{
    const float s1 = section.s1, s2 = section.s2;
    section = to;
    section.s1 = s1;
    section.s2 = s2;
}

// The pair ticks the low-pass of one frame with the high-pass of the frame before: over runs of
// every length, retuned at uneven frames (the first and the last of a run included), and frame
// by frame, it must give bit for bit a scalar low-pass into a scalar high-pass per channel.
TEST (SvfPair, RunsAndFramesGiveTheTwoSectionsInTurn)
{
    const double sr = 48000.0;
    vk::Svf lowL, lowR, highL, highR;
    auto tuning = [sr] (int k, vk::Svf& low, vk::Svf& high) {
        low.setClamped (300.0 + 700.0 * (k % 13), sr, 1.25f);
        high.setClamped (30.0 + 11.0 * (k % 7), sr, 1.0f / 0.7f);
    };
    vk::SvfPair pair;
    tuning (0, lowL, highL);
    tuning (0, lowR, highR);
    pair.setLow (lowL);
    pair.setHigh (highL);

    std::mt19937 rng (5);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    int frame = 0;
    for (int k = 0; k < 400; ++k)
    {
        const int n = k % 5 == 4 ? 1 : 1 + (k * 37) % vk::SvfPair::kMaxRun;
        std::vector<float> l ((size_t) n), r ((size_t) n);
        for (int t = 0; t < n; ++t)
        {
            l[(size_t) t] = u (rng);
            r[(size_t) t] = u (rng);
        }
        std::vector<vk::SvfPair::Retune> retunes;
        for (const int at : { 0, n / 3, n - 1 })
            if ((k + at) % 3 == 0 && (retunes.empty() || retunes.back().frame < at))
            {
                vk::SvfPair::Retune re;
                re.frame = at;
                tuning (k + at, re.low, re.high);
                retunes.push_back (re);
            }

        std::vector<float> wantL = l, wantR = r;
        for (int t = 0, next = 0; t < n; ++t)
        {
            if (next < (int) retunes.size() && retunes[(size_t) next].frame == t)
            {
                for (vk::Svf* low : { &lowL, &lowR })
                    retune (*low, retunes[(size_t) next].low);
                for (vk::Svf* high : { &highL, &highR })
                    retune (*high, retunes[(size_t) next].high);
                ++next;
            }
            wantL[(size_t) t] = bothSections (lowL, highL, wantL[(size_t) t]);
            wantR[(size_t) t] = bothSections (lowR, highR, wantR[(size_t) t]);
        }

        if (k % 5 == 4 && retunes.empty())
            pair.process (l[0], r[0]);
        else
            pair.processRun (l.data(), r.data(), n, retunes.data(), (int) retunes.size());
        for (int t = 0; t < n; ++t)
        {
            ASSERT_EQ (l[(size_t) t], wantL[(size_t) t]) << "frame " << frame + t;
            ASSERT_EQ (r[(size_t) t], wantR[(size_t) t]) << "frame " << frame + t;
        }
        frame += n;
    }
}
} // namespace
