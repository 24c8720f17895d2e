/*
 * Checks the look-ahead limiter at 48 kHz. A signal below the ceiling must come out bit for bit
 * unchanged, exactly 64 frames late. A lone spike must never exceed sj::Limiter::kCeiling and must
 * already be lowered when it leaves.
 */
#include "engine/Limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
TEST (Limiter, QuietSignalLeavesExactly64FramesLaterUnchanged)
{
    sj::Limiter lim;
    lim.prepare (48000.0);
    std::vector<float> in (1000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.5f * std::sin (0.01f * (float) i);
    for (size_t i = 0; i < in.size(); ++i)
    {
        float l = in[i], r = -in[i];
        lim.process (l, r);
        // The first 64 outputs are zero because nothing has passed through the delay yet.
        const float expected = i >= 64 ? in[i - 64] : 0.0f;
        ASSERT_EQ (l, expected) << i;
        ASSERT_EQ (r, -expected) << i;
    }
}

TEST (Limiter, LooksAheadSoAPeakIsAlreadyTamedWhenItLeaves)
{
    sj::Limiter lim;
    lim.prepare (48000.0);
    float peakOut = 0.0f, atPeak = 0.0f;
    for (int i = 0; i < 2000; ++i)
    {
        float l = i == 1000 ? 4.0f : 0.1f, r = 0.0f;
        lim.process (l, r);
        peakOut = std::max (peakOut, std::abs (l));
        // The spike enters at frame 1000, so after the 64-frame delay it leaves at 1064.
        if (i == 1064)
            atPeak = l;
    }
    EXPECT_LE (peakOut, sj::Limiter::kCeiling);
    // Gain fell over the 64-frame look-ahead, so the spike is pulled most of the way down
    // before the final clamp.
    EXPECT_LE (atPeak, sj::Limiter::kCeiling);
    EXPECT_GT (atPeak, 0.1f);
}
} // namespace
