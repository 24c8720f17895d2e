#include "family/DelayLine.h"
#include "family/Float4.h"
#include "family/RunDelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
// In the build the run forms dispatch to: where that build fuses a multiply and an add, the
// frame-by-frame reference must fuse it too.
VK_ALSO_AVX2 float readOne (const vk::RunDelay& line, vk::RunDelay::Tap tap)
{
    return line.read (tap);
}

// A ring fed in runs of every length the tap allows, across several wraps, against one fed
// and read frame by frame: the run must read exactly what the frame would, and both must
// follow a DelayLine read before its write to within the line's own rounding of the position.
TEST (RunDelay, RunsReadWhatSingleFramesReadAtEveryDelay)
{
    for (const float d : { 1.0f, 2.0f, 7.25f, 48.6f, 100.0f, 218.18f, 1500.9f })
    {
        vk::RunDelay runs, frames;
        vk::DelayLine line;
        runs.prepare (2047);
        frames.prepare (2047);
        line.prepare (2047);
        const auto tap = vk::RunDelay::tapAt (d);
        const int longest = std::max (1, vk::RunDelay::runFor (tap));
        std::mt19937 rng (7);
        std::uniform_real_distribution<float> u (-1.0f, 1.0f);
        std::vector<float> x (64), y (64);
        for (int total = 0, k = 0; total < 5 * 2048; ++k)
        {
            const int n = std::min ({ 64, longest, 1 + (k * 7) % 64 });
            for (int t = 0; t < n; ++t)
                x[(size_t) t] = u (rng);
            runs.readRun (tap, n, y.data());
            runs.writeRun (x.data(), n);
            for (int t = 0; t < n; ++t)
            {
                const float one = readOne (frames, tap);
                frames.writeRun (&x[(size_t) t], 1);
                ASSERT_EQ (y[(size_t) t], one) << "delay " << d << " frame " << total + t;
                const float reference = line.read (d);
                line.write (x[(size_t) t]);
                ASSERT_NEAR (one, reference, 2e-3f) << "delay " << d << " frame " << total + t;
                if (d == std::floor (d))
                {
                    ASSERT_EQ (one, reference) << "a whole delay reads one sample, delay " << d;
                }
            }
            total += n;
        }
    }
}

// Whole-frame copies: every run, wrapping or not, hands back exactly the samples written
// `back` frames before each of its frames (signed zeros included), silence before the start.
TEST (RunDelay, CopiedRunsAreTheSamplesWrittenThatManyFramesBefore)
{
    for (const int back : { 1, 5, 127, 128, 300, 2040 })
    {
        vk::RunDelay line;
        line.prepare (2047);
        std::vector<float> history;
        std::mt19937 rng (11);
        std::uniform_real_distribution<float> u (-1.0f, 1.0f);
        std::vector<float> x (128), y (128);
        for (int k = 0; history.size() < 3 * 2048; ++k)
        {
            const int n = std::min (back, 1 + (k * 37) % 128);
            for (int t = 0; t < n; ++t)
                x[(size_t) t] = t % 9 == 4 ? -0.0f : u (rng);
            line.copyRun (back, n, y.data());
            line.writeRun (x.data(), n);
            for (int t = 0; t < n; ++t)
            {
                const auto frame = (int64_t) history.size() + t;
                const float expected = frame - back >= 0 ? history[(size_t) (frame - back)] : 0.0f;
                ASSERT_EQ (std::signbit (y[(size_t) t]), std::signbit (expected)) << "back " << back << " frame " << frame;
                ASSERT_EQ (y[(size_t) t], expected) << "back " << back << " frame " << frame;
            }
            history.insert (history.end(), x.begin(), x.begin() + n);
        }
    }
}

VK_ALSO_AVX2 float scaledSum (float x, float gain, float add)
{
    return x * gain + add;
}

// Writes of x * gain + add in runs that cross the ring's end: read back a whole ring later,
// every frame holds its own sum, where the end falls in a run as anywhere else.
TEST (RunDelay, ScaledWritesHoldTheirSumsAcrossTheEnd)
{
    vk::RunDelay line;
    line.prepare (60); // a ring of 64
    std::mt19937 rng (13);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    std::vector<float> written;
    for (int k = 0; k < 40; ++k)
    {
        const int n = 1 + (k * 11) % 37;
        std::vector<float> x ((size_t) n), add ((size_t) n);
        for (int t = 0; t < n; ++t)
        {
            x[(size_t) t] = u (rng);
            add[(size_t) t] = u (rng);
        }
        const float gain = 0.5f + 0.01f * (float) k;
        line.writeRun (x.data(), gain, add.data(), n);
        for (int t = 0; t < n; ++t)
            written.push_back (scaledSum (x[(size_t) t], gain, add[(size_t) t]));

        // The last 60 frames, each as many frames back as it was written before now.
        const int span = std::min (60, (int) written.size());
        std::vector<float> back ((size_t) span);
        line.copyRun (span, span, back.data());
        for (int t = 0; t < span; ++t)
            ASSERT_EQ (back[(size_t) t], written[written.size() - (size_t) span + (size_t) t]) << "run " << k << " frame " << t;
    }
}

TEST (RunDelay, TapsSplitTheDelayIntoFramesBackAndAWeight)
{
    const struct
    {
        float d;
        int back;
        float later;
        int run;
    } rows[] = { { 1.0f, 1, 0.0f, 0 }, { 1.5f, 2, 0.5f, 1 }, { 48.6f, 49, 1.0f - (48.6f - 48.0f), 48 }, { 100.0f, 100, 0.0f, 99 } };
    for (const auto& r : rows)
    {
        const auto tap = vk::RunDelay::tapAt (r.d);
        EXPECT_EQ (tap.back, r.back) << r.d;
        EXPECT_EQ (tap.later, r.later) << r.d;
        EXPECT_EQ (vk::RunDelay::runFor (tap), r.run) << r.d;
    }
}
} // namespace
