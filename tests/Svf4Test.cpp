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

// Two pairs in one loop, in the build the single runs dispatch to; b's outputs collected.
VK_ALSO_AVX2 void bothRuns (vk::SvfPair& a, float* l, float* r, const vk::SvfPair::Retune* retunes, int count,
                            vk::SvfPair& b, const float* bl, const float* br, int n, float* outL, float* outR)
{
    vk::SvfPair::processRuns (a, l, r, retunes, count, b, bl, br, n, [&] (int t, float yl, float yr) {
        outL[t] = yl;
        outR[t] = yr;
    });
}

// A retuned pair and a fixed one sharing a loop over runs of every length, and now and then
// running alone: each gives bit for bit what it gives on its own, and hands on its states.
TEST (SvfPair, TwoPairsInOneLoopAreEachTheirOwnRun)
{
    const double sr = 48000.0;
    auto tuning = [sr] (int k, vk::SvfPair::Retune& re) {
        re.low.setClamped (300.0 + 700.0 * (k % 13), sr, 1.25f);
        re.high.setClamped (30.0 + 11.0 * (k % 7), sr, 1.0f / 0.7f);
    };
    vk::SvfPair a, b, refA, refB;
    vk::SvfPair::Retune first, fixed;
    tuning (0, first);
    fixed.low.setClamped (2500.0, sr, 1.0f / 0.7f);
    fixed.high.setClamped (160.0, sr, 1.0f / 0.7f);
    for (vk::SvfPair* p : { &a, &refA })
    {
        p->setLow (first.low);
        p->setHigh (first.high);
    }
    for (vk::SvfPair* p : { &b, &refB })
    {
        p->setLow (fixed.low);
        p->setHigh (fixed.high);
    }

    std::mt19937 rng (9);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    for (int k = 0; k < 300; ++k)
    {
        const int n = k % 7 == 3 ? 1 : 1 + (k * 53) % vk::SvfPair::kMaxRun;
        std::vector<float> l ((size_t) n), r ((size_t) n), bl ((size_t) n), br ((size_t) n);
        for (int t = 0; t < n; ++t)
        {
            l[(size_t) t] = u (rng);
            r[(size_t) t] = u (rng);
            bl[(size_t) t] = u (rng);
            br[(size_t) t] = k % 11 == 0 ? 0.0f : u (rng);
        }
        std::vector<vk::SvfPair::Retune> retunes;
        for (const int at : { 0, n / 2, n - 1 })
            if ((k + at) % 3 == 0 && (retunes.empty() || retunes.back().frame < at))
            {
                vk::SvfPair::Retune re;
                tuning (k + at, re);
                re.frame = at;
                retunes.push_back (re);
            }
        const int count = (int) retunes.size();

        std::vector<float> wantL = l, wantR = r, wantBL = bl, wantBR = br;
        refA.processRun (wantL.data(), wantR.data(), n, retunes.data(), count);
        refB.processRun (wantBL.data(), wantBR.data(), n);
        std::vector<float> gotBL ((size_t) n), gotBR ((size_t) n);
        if (k % 9 == 5)
        {
            a.processRun (l.data(), r.data(), n, retunes.data(), count);
            gotBL = bl;
            gotBR = br;
            b.processRun (gotBL.data(), gotBR.data(), n);
        }
        else
            bothRuns (a, l.data(), r.data(), retunes.data(), count, b, bl.data(), br.data(), n, gotBL.data(),
                      gotBR.data());
        for (int t = 0; t < n; ++t)
        {
            ASSERT_EQ (l[(size_t) t], wantL[(size_t) t]) << "run " << k << " frame " << t;
            ASSERT_EQ (r[(size_t) t], wantR[(size_t) t]) << "run " << k << " frame " << t;
            ASSERT_EQ (gotBL[(size_t) t], wantBL[(size_t) t]) << "run " << k << " frame " << t;
            ASSERT_EQ (gotBR[(size_t) t], wantBR[(size_t) t]) << "run " << k << " frame " << t;
        }
    }
}
} // namespace
