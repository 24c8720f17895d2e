#include "family/Crossover.h"
#include "family/DelayLine.h"
#include "family/Float4.h"
#include "family/Exp2.h"
#include "family/Float8.h"
#include "family/Hash.h"
#include "family/Random.h"
#include "family/Shape.h"
#include "family/SinPi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// In the build the run forms dispatch to: where that build fuses a multiply and an add, the
// single read must fuse it too.
VK_ALSO_AVX2 float readAheadOne (const vk::DelayLine& line, int t, float delay)
{
    return line.readAhead (t, delay);
}

struct SizeCase
{
    int requested;
    int length;
};

class DelayLineSize : public ::testing::TestWithParam<SizeCase>
{
};

TEST_P (DelayLineSize, IsSmallestPowerOfTwoStrictlyAboveRequestPlusThree)
{
    vk::DelayLine d;
    d.prepare (GetParam().requested);
    EXPECT_EQ (d.size(), GetParam().length);
    EXPECT_EQ (d.getMask(), GetParam().length - 1);
}

INSTANTIATE_TEST_SUITE_P (Table, DelayLineSize,
                          ::testing::Values (SizeCase { 0, 4 }, SizeCase { 13, 32 }, SizeCase { 12, 16 },
                                             SizeCase { 1920 + 480 + 16, 4096 }, SizeCase { -3, 1 },
                                             SizeCase { -2, 2 }, SizeCase { 48000, 65536 }));

TEST (DelayLine, ReadAfterWriteReturnsSampleWrittenDMinusOneFramesAgo)
{
    vk::DelayLine d;
    d.prepare (16);
    for (int i = 1; i <= 10; ++i)
        d.write ((float) i);
    // Just after writing 10: delay 1 is the sample just written, delay 3 two frames older.
    EXPECT_FLOAT_EQ (d.read (1.0f), 10.0f);
    EXPECT_FLOAT_EQ (d.read (3.0f), 8.0f);
    EXPECT_FLOAT_EQ (d.readInt (3), 8.0f);
    // Fractional delay interpolates linearly between neighbours.
    EXPECT_FLOAT_EQ (d.read (1.5f), 9.5f);
}

// A run of reads goes eight frames per instruction where the processor allows: every read
// must be the single read to the bit, across the ring's end, at whole and fractional delays
// (the floor of a whole position is the edge case), for run lengths that leave a remainder.
TEST (DelayLine, RunOfReadsGivesEachSingleRead)
{
    vk::DelayLine d;
    d.prepare (200); // a ring of 256, written past its end: the reads wrap
    for (int i = 0; i < 300; ++i)
        d.write (std::sin (0.37f * (float) i) + 0.01f * (float) i);
    for (const int n : { 1, 7, 8, 9, 31, 128 })
        for (const int first : { 0, 1, 5 })
        {
            // Jumping delays; still and slowly moving ones (eight neighbouring samples per eight
            // frames), some of them reading across the ring's end within eight frames.
            for (const int kind : { 0, 1, 2, 3, 4 })
            {
                std::vector<float> delays ((size_t) n), out ((size_t) n);
                for (int t = 0; t < n; ++t)
                {
                    const auto ft = (float) t;
                    delays[(size_t) t] = kind == 0   ? (t % 3 == 0 ? (float) (140 + t) : 140.0f + 0.173f * ft + (float) (t % 5))
                                         : kind == 1 ? 140.25f
                                         : kind == 2 ? 51.0f
                                         : kind == 3 ? 50.4f + 0.0007f * ft
                                                     : 90.0f + 0.6f * ft;
                }
                d.readAheadRun (first, delays.data(), n, out.data());
                for (int t = 0; t < n; ++t)
                    ASSERT_EQ (out[(size_t) t], readAheadOne (d, first + t, delays[(size_t) t]))
                        << "n " << n << ", first " << first << ", kind " << kind << ", frame " << t;
            }
        }
}

TEST (DelayLine, ReadBeforeWriteReturnsSampleWrittenDFramesAgo)
{
    vk::DelayLine d;
    d.prepare (16);
    for (int i = 1; i <= 10; ++i)
    {
        if (i > 1)
        {
            EXPECT_FLOAT_EQ (d.read (1.0f), (float) (i - 1)) << "before writing " << i;
        }
        d.write ((float) i);
    }
}

TEST (DelayLine, WrapsAroundAndPrepareClearsOldContent)
{
    vk::DelayLine d;
    d.prepare (4); // 8 long
    for (int i = 0; i < 21; ++i)
        d.write ((float) i);
    EXPECT_FLOAT_EQ (d.read (1.0f), 20.0f);
    EXPECT_FLOAT_EQ (d.read (7.0f), 14.0f);
    d.prepare (4);
    EXPECT_FLOAT_EQ (d.read (1.0f), 0.0f);
    EXPECT_FLOAT_EQ (d.read (5.0f), 0.0f);
}

// Steps 1-4 written out independently of the implementation.
uint32_t referenceHash (uint32_t a, uint32_t b)
{
    auto fmix = [] (uint32_t x) {
        x ^= x >> 16;
        x *= 0x7FEB352Du;
        x ^= x >> 15;
        x *= 0x846CA68Bu;
        x ^= x >> 16;
        return x;
    };
    b = fmix (b + 0x632BE59Bu);
    return fmix ((a * 0x9E3779B9u) ^ b);
}

TEST (Hash, MatchesTheMixingStepsAndIsNotSymmetric)
{
    for (uint32_t a : { 0u, 1u, 8275729u, 0xFFFFFFFFu })
        for (uint32_t b : { 0u, 7u, 25605u, 0x80000000u })
            EXPECT_EQ (vk::hashMix (a, b), referenceHash (a, b));
    EXPECT_NE (vk::hashMix (1, 2), vk::hashMix (2, 1));
    EXPECT_NE (vk::hashMix (0, 1), vk::hashMix (1, 0));
}

TEST (Hash, SaltHalvesMatchTheTable)
{
    struct Row
    {
        uint32_t salt, half;
    };
    for (auto r : { Row { vk::salt::ghost, 0x7F3122A1u }, Row { vk::salt::weakHit, 0xCDABA68Au },
                    Row { vk::salt::throwHit, 0x8C8FD864u }, Row { vk::salt::timeMotion, 0x717B27CDu },
                    Row { vk::salt::autoFreeze, 0x1A0263DBu } })
    {
        EXPECT_EQ (vk::hashSalt (r.salt), r.half) << r.salt;
        EXPECT_EQ (vk::hashMixSalted (12345u, r.half), vk::hashMix (12345u, r.salt));
    }
}

TEST (UnitRandom, StaysBelowOneInStepsOfTwoToMinus24AndRepeatsPerPosition)
{
    float lo = 1.0f, hi = 0.0f;
    for (int64_t key = 0; key < 20000; ++key)
    {
        const float u = vk::unitRandom (8275729u, key, vk::salt::ghost);
        ASSERT_GE (u, 0.0f);
        ASSERT_LT (u, 1.0f);
        const double scaled = (double) u * 16777216.0;
        ASSERT_EQ (scaled, std::floor (scaled));
        lo = std::min (lo, u);
        hi = std::max (hi, u);
        ASSERT_EQ (u, vk::unitRandom (8275729u, key, vk::salt::ghost));
    }
    EXPECT_LT (lo, 0.001f);
    EXPECT_GT (hi, 0.999f);
    const uint32_t top = vk::hashMix (vk::hashMix (8275729u, 77u), 350u) >> 8;
    EXPECT_EQ (vk::unitRandom (8275729u, 77, 350), (float) top / 16777216.0f);
    // Keys are taken by their low 32 bits.
    EXPECT_EQ (vk::unitRandom (8275729u, (int64_t (1) << 32) + 5, 125), vk::unitRandom (8275729u, 5, 125));
}

TEST (Xorshift, FollowsTheShiftSequenceAndStaysInRange)
{
    vk::Xorshift x { 1u };
    uint32_t s = 1u;
    for (int i = 0; i < 1000; ++i)
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        const float v = x.next();
        ASSERT_EQ (x.s, s);
        ASSERT_FLOAT_EQ (v, (float) (s >> 8) / 16777216.0f * 2.0f - 1.0f);
        ASSERT_GE (v, -1.0f);
        ASSERT_LT (v, 1.0f);
    }
}

TEST (SmoothRandom, MovesFromPreviousToNextAlongAHalfCosine)
{
    vk::SmoothRandom osc;
    osc.seed (12345u, 0.25f);
    vk::Xorshift ref { 12345u };
    const float a = ref.next(), b = ref.next(), c = ref.next();
    EXPECT_EQ (osc.previous, a);
    EXPECT_EQ (osc.nextTarget, b);
    EXPECT_NEAR (osc.tick(), a + (b - a) * (0.5f - 0.5f * std::cos (3.14159265f * 0.25f)), 1e-6f);
    EXPECT_NEAR (osc.tick(), 0.5f * (a + b), 1e-6f);
    osc.tick();
    EXPECT_NEAR (osc.tick(), b, 1e-6f); // phase wrapped to 0: a new segment starts at b
    EXPECT_EQ (osc.nextTarget, c);
}

// A run of steps hands out what single steps do, whether a new target comes never, once or
// several times in the run, and at its first or last frame.
TEST (SmoothRandom, RunsStepAsSingleFramesDo)
{
    for (const float rate : { 1e-5f, 0.01f, 0.3f, 0.999f })
    {
        vk::SmoothRandom byFrame, byRun;
        byFrame.seed (0x1234u, rate);
        byRun.seed (0x1234u, rate);
        float from[64], span[64], at[64];
        for (int k = 0, frame = 0; k < 200; ++k)
        {
            const int n = k % 9 == 0 ? 64 : 1 + (k * 13) % 40;
            byRun.stepRun (from, span, at, n);
            for (int t = 0; t < n; ++t, ++frame)
            {
                float f, s, a;
                byFrame.step (f, s, a);
                ASSERT_EQ (from[t], f) << "rate " << rate << ", frame " << frame;
                ASSERT_EQ (span[t], s) << "rate " << rate << ", frame " << frame;
                ASSERT_EQ (at[t], a) << "rate " << rate << ", frame " << frame;
            }
        }
    }
}

// The control oscillators' sines: within a few float steps of the library everywhere in
// their ranges, exact where the sine is 0 or 1, and odd.
TEST (SinPi, FollowsTheLibrarySineOverEachRange)
{
    double worst[3] {};
    for (int i = -100000; i <= 100000; ++i)
    {
        const float x = (float) i / 100000.0f; // -1..1
        worst[0] = std::max (worst[0], std::abs (vk::sinPi (x) - std::sin (M_PI * x)));
        EXPECT_EQ (vk::sinPi (-x), -vk::sinPi (x));
        if (x >= 0.0f && x < 1.0f)
        {
            worst[1] = std::max (worst[1], std::abs (vk::sinTurns (x) - std::sin (2.0 * M_PI * x)));
            worst[2] = std::max (worst[2], std::abs (vk::cosPi (x) - std::cos (M_PI * x)));
        }
    }
    for (double w : worst)
        EXPECT_LT (w, 3e-7);
    EXPECT_EQ (vk::sinPi (0.0f), 0.0f);
    EXPECT_EQ (vk::sinPi (1.0f), 0.0f);
    EXPECT_NEAR (vk::sinPi (0.5f), 1.0f, 1.2e-7f);
    EXPECT_NEAR (vk::cosPi (0.0f), 1.0f, 1.2e-7f);
    EXPECT_NEAR (vk::cosPi (1.0f), -1.0f, 1.2e-7f);
}

// The breathing filter's retuning: its powers of two and tangents, eight lanes at a time,
// relatively within a few float steps of the library over the ranges it uses, and each lane
// on its own (a lane's neighbours change nothing).
TEST (SinPi, PowersAndTangentsFollowTheLibrary)
{
    double worstExp = 0.0, worstTan = 0.0;
    for (int i = 0; i < 8000; i += 8)
    {
        vk::Float8 v, x;
        for (int k = 0; k < 8; ++k)
        {
            v[k] = -6.0f + 9.5f * (float) (i + k) / 8000.0f;                  // -6 .. 3.5
            x[k] = 1e-5f + (0.45f - 1e-5f) * (float) (i + k) / 7999.0f; // up to 0.45
        }
        const vk::Float8 p = vk::exp2Near (v), t = vk::tanPi (x);
        for (int k = 0; k < 8; ++k)
        {
            worstExp = std::max (worstExp, std::abs (p[k] / std::exp2 ((double) v[k]) - 1.0));
            worstTan = std::max (worstTan, std::abs (t[k] / std::tan (M_PI * x[k]) - 1.0));
            vk::Float8 alone {};
            alone[0] = v[k];
            ASSERT_EQ (vk::exp2Near (alone)[0], p[k]);
        }
    }
    EXPECT_LT (worstExp, 1.5e-7);
    EXPECT_LT (worstTan, 5e-7);
    vk::Float8 whole {};
    for (int k = 0; k < 8; ++k)
        whole[k] = (float) (k - 4);
    const vk::Float8 powers = vk::exp2Near (whole);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (powers[k], std::exp2 ((float) (k - 4))) << k; // exact at whole numbers
}

TEST (Shape, SmoothstepAndSoftClipHitTheirEdges)
{
    EXPECT_EQ (vk::smoothstep (-0.5f), 0.0f);
    EXPECT_EQ (vk::smoothstep (1.5f), 1.0f);
    EXPECT_FLOAT_EQ (vk::smoothstep (0.5f), 0.5f);
    EXPECT_FLOAT_EQ (vk::smoothstep (0.25f), 0.15625f);
    EXPECT_NEAR (vk::softClip (4.5f), 0.6865736f, 1e-6f);
    EXPECT_EQ (vk::softClip (100.0f), 0.6865736f);
    EXPECT_EQ (vk::softClip (-100.0f), -0.6865736f);
    EXPECT_EQ (vk::softClip (0.0f), 0.0f);
    EXPECT_NEAR (vk::softClip (0.1f), 0.1f * (0.01f + 27.0f) / (0.09f + 27.0f) / 1.48f, 1e-7f);
}

// Magnitude of the steady-state response at f, by correlating against a sine and cosine.
double gainAt (vk::Crossover& x, double f, double sr, bool sumBands)
{
    x.reset();
    const int n = (int) sr; // one second: settle, then measure
    double re = 0, im = 0, ref = 0;
    for (int i = 0; i < n; ++i)
    {
        const double ph = 2.0 * M_PI * f * i / sr;
        float lo, hi;
        x.split ((float) std::sin (ph), lo, hi);
        const double y = sumBands ? (double) lo + hi : (double) lo;
        if (i >= n / 2)
        {
            re += y * std::sin (ph);
            im += y * std::cos (ph);
            ref += std::sin (ph) * std::sin (ph);
        }
    }
    return std::sqrt (re * re + im * im) / ref;
}

TEST (Crossover, LowPlusHighIsFlatAndLowIsMinus6dBAtTheCutoff)
{
    const double sr = 48000.0;
    vk::Crossover x;
    x.prepare (120.0, sr);
    for (double f : { 20.0, 60.0, 120.0, 240.0, 1000.0, 8000.0, 18000.0 })
        EXPECT_NEAR (gainAt (x, f, sr, true), 1.0, 2e-3) << f << " Hz";
    EXPECT_NEAR (20.0 * std::log10 (gainAt (x, 120.0, sr, false)), -6.02, 0.05);
    EXPECT_LT (gainAt (x, 1000.0, sr, false), 0.001);
}
} // namespace
