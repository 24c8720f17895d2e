#include "EngineHarness.h"
#include "engine/Frost.h"
#include "family/Float4.h"
#include "family/Hash.h"

#include <gtest/gtest.h>

namespace
{
// In the build the run forms dispatch to: where that build fuses a multiply and an add, the
// frame-by-frame reference must fuse it too.
VK_ALSO_AVX2 void processOne (sj::Frost& frost, bool hold, int length, double beat, double per16th, float& l, float& r)
{
    frost.process (hold, length, 1.0f, beat, per16th, sj::Engine::kSeed, l, r);
}

constexpr double kRate = 48000.0;
constexpr uint32_t kSeed = sj::Engine::kSeed;

// Drives the frost stage alone: beats advance at `bpm`, the control is held over
// [holdFrom, holdTo) frames, and the state after each frame is recorded.
struct FrostRun
{
    std::vector<float> out;
    std::vector<int32_t> state;
    std::vector<float> mix;
};

FrostRun runFrost (const std::vector<float>& in, double bpm, int lengthChoice, int holdFrom, int holdTo,
                   float autoAmount = 0.0f, const std::vector<float>* liveAfter = nullptr, int liveFrom = 0)
{
    auto f = std::make_unique<sj::Frost>();
    f->prepare (kRate);
    const double per16th = 60.0 * kRate / bpm / 4.0;
    FrostRun run;
    for (size_t i = 0; i < in.size(); ++i)
    {
        float x = (liveAfter != nullptr && (int) i >= liveFrom) ? (*liveAfter)[i] : in[i];
        float l = x, r = x;
        f->process ((int) i >= holdFrom && (int) i < holdTo, lengthChoice, autoAmount, (double) i / per16th / 4.0,
                    per16th, kSeed, l, r);
        run.out.push_back (l);
        run.state.push_back (f->state());
        run.mix.push_back (f->mix());
    }
    return run;
}

std::vector<float> ramp (int n)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) i;
    return x;
}

TEST (Frost, HoldInMidBeatWaitsForTheGridLineThenLoopsTheCellThatEnded)
{
    // 120 BPM, a quarter note (24000 frames) per cell; held from the middle of beat 2.
    const int beat = 24000, holdFrom = 2 * beat + beat / 2, holdTo = 7 * beat;
    const auto x = ramp (8 * beat);
    const auto run = runFrost (x, 120.0, 2, holdFrom, holdTo);

    for (int i = 0; i < 3 * beat; ++i)
        ASSERT_EQ (run.out[(size_t) i], x[(size_t) i]) << "nothing changes before the grid line: " << i;
    EXPECT_EQ (run.state[(size_t) (3 * beat - 1)], sj::Frost::armed);
    EXPECT_EQ (run.state[(size_t) (3 * beat)], sj::Frost::frozen);

    // Fully faded in and away from the loop's 2 ms edges, the output is the previous beat.
    const int fade = 96 + 144;
    for (int i = 3 * beat; i < holdTo; ++i)
    {
        const int into = (i - 3 * beat + 1) % beat;
        if (i - 3 * beat < fade || into < fade || beat - into < fade)
            continue;
        const float expected = (float) (2 * beat + 1 + into);
        ASSERT_NEAR (run.out[(size_t) i], expected, 0.01f) << i;
    }
}

TEST (Frost, PressAndReleaseInsideOneCellDoesNothing)
{
    const auto x = ramp (5 * 24000);
    const auto run = runFrost (x, 120.0, 2, 30000, 40000);
    EXPECT_EQ (run.out, x);
    for (auto s : run.state)
        EXPECT_NE (s, sj::Frost::frozen);
}

TEST (Frost, ReleaseMeltsOverOneBeatWithFallingPitch)
{
    // A 1 kHz tone is frozen; after the release the live input is silent, so what is heard
    // is the melting loop alone.
    const int beat = 24000, holdTo = 5 * beat;
    std::vector<float> tone ((size_t) (8 * beat)), silence ((size_t) (8 * beat), 0.0f);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * (float) std::sin (2.0 * 3.14159265358979 * 1000.0 * (double) i / kRate);
    const auto run = runFrost (tone, 120.0, 2, beat / 2, holdTo, 0.0f, &silence, holdTo);

    EXPECT_EQ (run.state[(size_t) holdTo], sj::Frost::melting);
    EXPECT_EQ (run.state[(size_t) (holdTo + beat - 2)], sj::Frost::melting);
    EXPECT_EQ (run.state[(size_t) (holdTo + beat - 1)], sj::Frost::idle);
    EXPECT_EQ (run.mix[(size_t) (holdTo + beat - 1)], 0.0f);

    // Pitch from zero crossings in the first and last fifth of the melt: the speed falls
    // from 1 towards 0.5, so the tone glides from 1 kHz towards 500 Hz.
    auto pitch = [&] (int from, int to) {
        int crossings = 0;
        for (int i = from + 1; i < to; ++i)
            crossings += (run.out[(size_t) i] < 0.0f) != (run.out[(size_t) (i - 1)] < 0.0f) ? 1 : 0;
        return crossings * kRate / 2.0 / (to - from);
    };
    const double early = pitch (holdTo, holdTo + beat / 5), late = pitch (holdTo + 4 * beat / 5, holdTo + beat - 2);
    EXPECT_NEAR (early, 1000.0 * (1.0 - 0.05), 40.0);
    EXPECT_NEAR (late, 1000.0 * (1.0 - 0.45), 40.0);
    for (size_t i = (size_t) (holdTo + beat); i < run.out.size(); ++i)
        ASSERT_EQ (run.out[i], 0.0f);
}

// The engine hands the frost stage runs of frames. With automatic freezes, a manual hold
// whose edges fall inside runs and a changing grid length, any split must give what frame by
// frame gives, sample for sample and state for state.
TEST (Frost, RunsGiveWhatSingleFramesGive)
{
    const double bpm = 300.0, per16th = 60.0 * kRate / bpm / 4.0;
    const int frames = 64 * 16 * (int) per16th; // 64 bars: sixteen automatic freezes
    auto byFrame = std::make_unique<sj::Frost>();
    auto byRun = std::make_unique<sj::Frost>();
    byFrame->prepare (kRate);
    byRun->prepare (kRate);
    // The first hold starts just after a beat line that the run before it crossed.
    auto holdAt = [] (int i) { return (i >= 96010 && i < 170000) || (i > 400001 && i < 400500); };
    auto lengthAt = [] (int i) { return (i / 50000) % 3; };
    std::vector<float> l1 ((size_t) frames), r1 ((size_t) frames), l2 ((size_t) frames), r2 ((size_t) frames);
    std::vector<double> beats ((size_t) frames);
    for (int i = 0; i < frames; ++i)
    {
        l1[(size_t) i] = l2[(size_t) i] = std::sin (0.01f * (float) i);
        r1[(size_t) i] = r2[(size_t) i] = std::cos (0.013f * (float) i);
        beats[(size_t) i] = (double) i / per16th / 4.0;
        processOne (*byFrame, holdAt (i), lengthAt (i), beats[(size_t) i], per16th, l1[(size_t) i], r1[(size_t) i]);
    }
    for (int i = 0, k = 0; i < frames; ++k)
    {
        int n = std::min (frames - i, 1 + (k * 41) % 128);
        while (n > 1 && (holdAt (i + n - 1) != holdAt (i) || lengthAt (i + n - 1) != lengthAt (i)))
            --n; // the controls hold still within a block
        byRun->processRun (holdAt (i), lengthAt (i), 1.0f, beats.data() + i, per16th, kSeed, l2.data() + i,
                           r2.data() + i, n);
        i += n;
    }
    EXPECT_EQ (byRun->state(), byFrame->state());
    for (int i = 0; i < frames; ++i)
    {
        ASSERT_EQ (l1[(size_t) i], l2[(size_t) i]) << i;
        ASSERT_EQ (r1[(size_t) i], r2[(size_t) i]) << i;
    }
}

TEST (Frost, AutomaticFreezesFallOnTheFifteenthSixteenthOfEveryFourthBar)
{
    const double bpm = 300.0;
    const int per16th = (int) (60.0 * kRate / bpm / 4.0), bars = 200;
    const std::vector<float> x ((size_t) (bars * 16 * per16th), 0.1f);
    for (float amount : { 1.0f, 0.25f })
    {
        const auto run = runFrost (x, bpm, 1, -1, -1, amount);
        int fired = 0, expected = 0;
        for (int bar = 0; bar < bars; ++bar)
            if (bar % 4 == 3 && 1.4f * amount > vk::unitRandom (kSeed, bar, vk::salt::autoFreeze))
                ++expected;
        for (size_t i = 1; i < run.state.size(); ++i)
            if (run.state[i] == sj::Frost::frozen && run.state[i - 1] == sj::Frost::idle)
            {
                const auto t = (int64_t) i / per16th;
                EXPECT_EQ (t % 16, 14) << "frame " << i;
                EXPECT_EQ ((t / 16) % 4, 3) << "frame " << i;
                ++fired;
            }
        EXPECT_EQ (fired, expected) << amount;
        if (amount == 1.0f)
        {
            EXPECT_EQ (fired, bars / 4);
        }
        else
        {
            EXPECT_NEAR ((double) fired / (bars / 4), 0.35, 0.12);
        }
    }
}

TEST (Frost, SlowTempoLoopStaysInsideTheLine)
{
    const int beat = (int) (60.0 * kRate / 40.0);
    std::vector<float> x ((size_t) (4 * beat));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.4f * (float) std::sin (0.01 * (double) i);
    auto f = std::make_unique<sj::Frost>();
    f->prepare (kRate);
    const double per16th = beat / 4.0;
    float peak = 0.0f;
    for (size_t i = 0; i < x.size(); ++i)
    {
        float l = x[i], r = x[i];
        f->process (i > (size_t) (beat / 2), 2, 0.0f, (double) i / beat, per16th, kSeed, l, r);
        ASSERT_TRUE (std::isfinite (l));
        peak = std::max (peak, std::abs (l));
    }
    EXPECT_EQ (f->state(), sj::Frost::frozen);
    EXPECT_EQ (f->loopFrames(), beat);
    EXPECT_LE (peak, 0.41f);
}

TEST (Frost, StartLoopAndEndAddNoClicksBeyondTheFades)
{
    const int beat = 24000;
    std::vector<float> x ((size_t) (10 * beat));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5f * (float) std::sin (2.0 * 3.14159265358979 * 440.0 * (double) i / kRate);
    float inStep = 0.0f;
    for (size_t i = 1; i < x.size(); ++i)
        inStep = std::max (inStep, std::abs (x[i] - x[i - 1]));
    // Held over a few loop turns of an eighth note that does not fit the tone's period.
    const auto run = runFrost (x, 120.0, 1, beat + 300, 5 * beat);
    float outStep = 0.0f;
    for (size_t i = 1; i < run.out.size(); ++i)
        outStep = std::max (outStep, std::abs (run.out[i] - run.out[i - 1]));
    // A 2 ms edge fade at full level moves at most 0.5 / 96 per frame on top of the tone.
    EXPECT_LE (outStep, inStep + 0.5f / 96.0f + 1e-4f);
}

TEST (Frost, KickKeepsPlayingLiveUnderAFrozenPiece)
{
    std::vector<float> x ((size_t) (4 * kRate), 0.0f);
    for (int k = 0; k < 8; ++k)
        place (x, sounds::kick (0.7f), k * 24000);
    sj::Params live;
    live.spjall = 0.0f;
    sj::Params frozen = live;
    frozen.avfrost = true;
    const auto a = runEngine (live, x, x);
    const auto b = runEngine (frozen, x, x);
    double diff = 0.0, energy = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        diff += std::pow (a.l[i] - b.l[i], 2);
        energy += std::pow (a.l[i], 2);
    }
    // Only the kick's sliver above 120 Hz is frozen.
    EXPECT_LT (diff, 0.02 * energy);
    EXPECT_GT (energy, 100.0);
    bool sawFrozen = false;
    sj::Engine e;
    e.prepare (kRate, 5);
    auto y = x, z = x;
    for (int o = 0; o + 512 <= (int) y.size(); o += 512)
    {
        e.process (frozen, 120.0, o / 24000.0, true, y.data() + o, z.data() + o, 512);
        e.readView ([&] (const sj::View& v) { sawFrozen = sawFrozen || v.frostState == sj::Frost::frozen; });
    }
    EXPECT_TRUE (sawFrozen) << "the frost state reaches the display";
}
} // namespace
