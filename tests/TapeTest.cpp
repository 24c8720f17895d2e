#include "EngineHarness.h"
#include "engine/Breath.h"
#include "engine/Tape.h"
#include "family/Float4.h"
#include "family/Hash.h"

#include <gtest/gtest.h>

namespace
{
// In the build the run forms dispatch to: where that build fuses a multiply and an add, the
// frame-by-frame reference must fuse it too.
VK_ALSO_AVX2 void applyOne (sj::Tape& tape, float& l, float& r, float ms)
{
    tape.apply (l, r, ms);
}

constexpr double kRate = 48000.0;
constexpr uint32_t kSeed = sj::Engine::kSeed;

// Runs a ramp through the tape stage: linear interpolation is exact on a ramp, so each
// output sample tells the delay it was read at (read after write: y = i - delay + 1).
std::vector<double> tapeDelays (const sj::Tape::Depths& depths, double seconds, double bpm = 120.0)
{
    auto tape = std::make_unique<sj::Tape>();
    tape->prepare (kRate, 480);
    const int n = (int) (seconds * kRate);
    std::vector<double> delays ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        float l = (float) i, r = (float) i;
        tape->process (l, r, i * bpm / 60.0 / kRate, depths, kSeed);
        delays[(size_t) i] = i >= 1000 ? (double) i - l + 1.0 : 480.0;
    }
    return delays;
}

double maxDeviationMs (const std::vector<double>& delays)
{
    double m = 0.0;
    for (double d : delays)
        m = std::max (m, std::abs (d - 480.0));
    return m / 48.0;
}

TEST (Tape, OscillatorsStartFromTheirSeedsDraws)
{
    vk::SmoothRandom wow, drift;
    wow.seed (sj::Tape::kWowSeed, 0.0f);
    drift.seed (sj::Tape::kDriftSeed, 0.0f);
    EXPECT_EQ (wow.gen.s, 0xDF9D15B8u);
    EXPECT_FLOAT_EQ (wow.previous, 0.6792448f);
    EXPECT_FLOAT_EQ (wow.nextTarget, 0.7469813f);
    EXPECT_EQ (drift.gen.s, 0xF329F90Du);
    EXPECT_NEAR (drift.previous, -0.0758191f, 1e-7f);
    EXPECT_FLOAT_EQ (drift.nextTarget, 0.8997184f);
}

// A second prepare starts the wow and drift oscillators from their seeds again, but the
// flutter runs on from its phase: after 1000 frames and a prepare, the first modulation
// differs from a fresh tape's by the flutter's sine 1000 frames on, and by nothing else.
TEST (Tape, PrepareRestartsTheOscillatorsButTheFlutterRunsOn)
{
    sj::Tape::Depths depths;
    depths.band = 1.0f;
    depths.breathStage = 1.0f;
    auto used = std::make_unique<sj::Tape>();
    used->prepare (kRate, 480);
    for (int i = 0; i < 1000; ++i)
        used->modulate (0.001 * i, depths, kSeed);
    used->prepare (kRate, 480);
    const float again = used->modulate (0.0, depths, kSeed);

    auto fresh = std::make_unique<sj::Tape>();
    fresh->prepare (kRate, 480);
    const float first = fresh->modulate (0.0, depths, kSeed);

    const double step = sj::Tape::kFlutterHz / kRate, twoPi = 2.0 * 3.14159265358979323846;
    const double flutterShift = 0.04 * (std::sin (twoPi * 1001.0 * step) - std::sin (twoPi * step));
    EXPECT_GT (std::abs (flutterShift), 0.01);
    EXPECT_NEAR (again - first, flutterShift, 1e-5);
}

// The engine hands the tape runs of frames with their modulation worked out ahead. Any split,
// with the modulation swinging over its whole reach, gives what frame by frame gives; so does
// a tape too short for stretches, which goes frame by frame.
TEST (Tape, RunsGiveWhatSingleFramesGive)
{
    for (const int32_t latTape : { 480, 8 })
    {
        auto byFrame = std::make_unique<sj::Tape>();
        auto byRun = std::make_unique<sj::Tape>();
        byFrame->prepare (kRate, latTape);
        byRun->prepare (kRate, latTape);
        const int frames = 20000;
        std::vector<float> l1 ((size_t) frames), r1 ((size_t) frames), ms ((size_t) frames);
        for (int i = 0; i < frames; ++i)
        {
            l1[(size_t) i] = std::sin (0.05f * (float) i);
            r1[(size_t) i] = std::cos (0.031f * (float) i);
            ms[(size_t) i] = sj::Tape::kMaxMs * std::sin (0.002f * (float) i); // -8.5 .. 8.5 ms
        }
        auto l2 = l1, r2 = r1;
        for (int i = 0; i < frames; ++i)
            applyOne (*byFrame, l1[(size_t) i], r1[(size_t) i], ms[(size_t) i]);
        for (int i = 0, k = 0; i < frames; ++k)
        {
            const int n = std::min (frames - i, 1 + (k * 29) % sj::Tape::kMaxRun);
            byRun->applyRun (l2.data() + i, r2.data() + i, ms.data() + i, n);
            i += n;
        }
        for (int i = 0; i < frames; ++i)
        {
            ASSERT_EQ (l1[(size_t) i], l2[(size_t) i]) << latTape << " frame " << i;
            ASSERT_EQ (r1[(size_t) i], r2[(size_t) i]) << latTape << " frame " << i;
        }
    }
}

// The breathing filter retunes every 16 frames and after every pause; handed runs of frames
// with its retunings worked out first, it must give what frame by frame gives.
TEST (Breath, RunsGiveWhatSingleFramesGive)
{
    auto byFrame = std::make_unique<sj::Breath>();
    auto byRun = std::make_unique<sj::Breath>();
    byFrame->prepare (kRate);
    byRun->prepare (kRate);
    auto depthAt = [] (int block) { return block % 7 == 3 ? 0.0f : 0.2f + 0.1f * (float) (block % 5); };
    std::vector<double> beats (sj::Breath::kMaxRun);
    for (int i = 0, k = 0; i < 40000; ++k)
    {
        const int n = 1 + (k * 23) % sj::Breath::kMaxRun;
        std::vector<float> l1 ((size_t) n), r1 ((size_t) n);
        for (int t = 0; t < n; ++t)
        {
            l1[(size_t) t] = std::sin (0.07f * (float) (i + t));
            r1[(size_t) t] = std::cos (0.05f * (float) (i + t));
            beats[(size_t) t] = (i + t) * 2.0 / kRate;
        }
        auto l2 = l1, r2 = r1;
        for (int t = 0; t < n; ++t)
            byFrame->process (l1[(size_t) t], r1[(size_t) t], beats[(size_t) t], depthAt (k), 2);
        byRun->processRun (l2.data(), r2.data(), beats.data(), n, depthAt (k), 2);
        for (int t = 0; t < n; ++t)
        {
            ASSERT_EQ (l1[(size_t) t], l2[(size_t) t]) << "frame " << i + t;
            ASSERT_EQ (r1[(size_t) t], r2[(size_t) t]) << "frame " << i + t;
        }
        ASSERT_EQ (byRun->lowCutoff(), byFrame->lowCutoff()) << i;
        ASSERT_EQ (byRun->highCutoff(), byFrame->highCutoff()) << i;
        i += n;
    }
}

TEST (Tape, EachDepthMovesTheDelayWithinItsReach)
{
    struct Row
    {
        const char* name;
        sj::Tape::Depths depths;
        double atMostMs, atLeastMs;
    };
    const Row rows[] = {
        { "all at 0", { 0, 0, 0, 1 }, 0.0, 0.0 },
        { "band", { 1, 0, 0, 1 }, 0.64, 0.1 },
        { "tonhojd", { 0, 1, 0, 1 }, 4.5, 1.0 },
        { "tid", { 0, 0, 1, 1 }, 4.0, 0.5 },
        { "all three", { 1, 1, 1, 1 }, 8.5, 1.0 },
        { "valve closed", { 1, 1, 1, 0 }, 0.0, 0.0 },
    };
    for (const auto& r : rows)
    {
        const double dev = maxDeviationMs (tapeDelays (r.depths, 20.0));
        EXPECT_LE (dev, r.atMostMs + 0.002) << r.name;
        EXPECT_GE (dev, r.atLeastMs) << r.name;
    }
}

TEST (Tape, AtRestIsAnExactDelay)
{
    auto tape = std::make_unique<sj::Tape>();
    tape->prepare (kRate, 480);
    std::vector<float> x (4000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin (0.37f * (float) i) * 0.7f;
    for (size_t i = 0; i < x.size(); ++i)
    {
        float l = x[i], r = -x[i];
        tape->process (l, r, (double) i * 0.001, { 0, 0, 0, 1 }, kSeed);
        const float expected = i >= 479 ? x[i - 479] : 0.0f;
        ASSERT_EQ (l, expected) << i;
        ASSERT_EQ (r, -expected) << i;
    }
}

TEST (Tape, TimeMotionLandsOnEveryDownbeatAndPeaksMidBar)
{
    const double bpm = 120.0, framesPerBar = 4 * 60.0 / bpm * kRate;
    const auto delays = tapeDelays ({ 0, 0, 1, 1 }, 16.0, bpm);
    const auto again = tapeDelays ({ 0, 0, 1, 1 }, 16.0, bpm);
    EXPECT_EQ (delays, again);
    for (int bar = 1; bar < 8; ++bar)
    {
        const int downbeat = (int) (bar * framesPerBar);
        EXPECT_NEAR (delays[(size_t) downbeat], 480.0, 0.05) << "bar " << bar;
        // The largest deviation of the bar falls in its middle, at 4 ms times the bar's value.
        size_t at = 0;
        double worst = 0.0;
        for (int i = downbeat; i < (int) ((bar + 1) * framesPerBar); ++i)
            if (std::abs (delays[(size_t) i] - 480.0) > worst)
            {
                worst = std::abs (delays[(size_t) i] - 480.0);
                at = (size_t) i;
            }
        const double value = 2.0 * vk::unitRandom (kSeed, bar, vk::salt::timeMotion) - 1.0;
        EXPECT_NEAR (worst, 4.0 * 48.0 * std::abs (value), 0.1) << "bar " << bar;
        EXPECT_NEAR (((double) at - downbeat) / framesPerBar, 0.5, 0.02) << "bar " << bar;
    }
}

// Steady amplitude of a sine through the breathing filter held at one phrase position.
double breathGain (double hz, double outBeat, float depth)
{
    sj::Breath b;
    b.prepare (kRate);
    double peak = 0.0;
    for (int i = 0; i < (int) kRate; ++i)
    {
        const float x = (float) std::sin (2.0 * 3.14159265358979 * hz * i / kRate);
        float l = x, r = x;
        b.process (l, r, outBeat, depth, 8);
        if (i > kRate / 2)
            peak = std::max (peak, (double) std::abs (l));
    }
    return peak;
}

TEST (Breath, FullDepthClosesDarkAtThePhraseTurnAndOpensMidPhrase)
{
    // Eight bars: the turn at beat 0 (and 32), the middle at beat 16.
    EXPECT_LT (breathGain (5000, 0.0, 1.0f), 0.03);  // low-pass near 625 Hz
    EXPECT_GT (breathGain (5000, 16.0, 1.0f), 0.9);  // open to 20 kHz
    EXPECT_GT (breathGain (100, 0.0, 1.0f), 0.85);   // high-pass at 30 Hz
    EXPECT_LT (breathGain (100, 16.0, 1.0f), 0.25);  // high-pass at 240 Hz
    EXPECT_NEAR (breathGain (625, 0.0, 1.0f), 1.0 / 1.25, 0.05); // the low-pass's own corner

    sj::Breath b;
    b.prepare (kRate);
    float l = 0, r = 0;
    b.process (l, r, 0.0, 1.0f, 8);
    EXPECT_NEAR (b.lowCutoff(), 625.0f, 0.01f);
    EXPECT_NEAR (b.highCutoff(), 30.0f, 0.001f);
    b.process (l, r, 16.0, 1.0f, 8);
    for (int i = 0; i < 16; ++i)
        b.process (l, r, 16.0, 1.0f, 8);
    EXPECT_NEAR (b.lowCutoff(), 20000.0f, 0.5f);
    EXPECT_NEAR (b.highCutoff(), 240.0f, 0.01f);
}

TEST (Breath, EightBarsAt120BpmBreatheEvery16Seconds)
{
    sj::Breath b;
    b.prepare (kRate);
    // The darkest moment of each breath: the low-pass lowest, within one 16-frame update.
    std::vector<double> closedAt;
    float lowest = 1e9f;
    for (int i = 0; i < (int) (40 * kRate); ++i)
    {
        float l = 0.0f, r = 0.0f;
        b.process (l, r, i * 2.0 / kRate, 1.0f, 8);
        const float c = b.lowCutoff();
        if (c < 700.0f && c < lowest)
        {
            if (lowest >= 700.0f)
                closedAt.push_back (0.0);
            lowest = c;
            closedAt.back() = i / kRate;
        }
        if (c >= 700.0f)
            lowest = 1e9f;
    }
    closedAt.erase (closedAt.begin()); // the first turn is at the start
    ASSERT_EQ (closedAt.size(), 2u);
    EXPECT_NEAR (closedAt[0], 16.0, 0.01);
    EXPECT_NEAR (closedAt[1], 32.0, 0.01);
}

TEST (Breath, FilterOffOrValveClosedLeavesTheOutputBitExact)
{
    std::vector<float> x ((size_t) (2 * kRate), 0.0f);
    for (int k = 0; k < 16; ++k)
        place (x, sounds::noiseBurst (60, 20, 3000, true, 0.5f, 0.0, (unsigned) k), k * 6000);
    sj::Params closed;
    closed.spjall = 0.0f;
    closed.filter = 1.0f;
    sj::Params open = closed;
    open.spjall = 1.0f;
    open.filter = 0.0f;
    // Everything else that the valve opens stays still.
    open.mangd = open.stoka = open.band = open.tonhojd = open.tid = open.isbildning = open.kast = open.rum = 0.0f;
    const auto a = runEngine (closed, x, x);
    const auto b = runEngine (open, x, x);
    EXPECT_EQ (a.l, b.l);
    EXPECT_EQ (a.r, b.r);
}
} // namespace
