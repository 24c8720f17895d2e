/*
 * Checks the frame around sj::Engine's effects. With spjall at 0, the output must equal a model
 * built from vk::Crossover splits, delays and gains, and bass must leave in mono. Other tests
 * check that peaks stay under kCeiling, that latencies scale with the sample rate, and that
 * process neither allocates nor locks. They also cover a second prepare, which must give the same
 * output as a new engine, and how the published view, the link ring feed and the recorder behave.
 * Signals go through run, which feeds fixed-size blocks and moves the beat position on the way a
 * host at 120 bpm would.
 */
#include "AllocationCounter.h"
#include "EngineHarness.h"
#include "engine/Engine.h"
#include "family/Crossover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace
{
// Peak limit for every output sample in LimiterFloor; no sample may exceed it.
constexpr float kCeiling = 0.96605086f;

struct Stereo
{
    std::vector<float> l, r;
};

// Noise over a low sine, different in each channel, so both bands and the stereo image matter.
Stereo testSignal (int n, float level, unsigned seed = 1)
{
    // The fixed seed makes the signal repeatable, so two engines fed the same call see identical
    // input.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    Stereo s { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };
    for (int i = 0; i < n; ++i)
    {
        // A 55 Hz sine computed at 48 kHz, whatever rate the engine is later prepared at.
        const float bass = std::sin (2.0f * 3.14159265f * 55.0f * (float) i / 48000.0f);
        // The left side has twice the bass of the right, and each side draws its own noise, so the
        // channels differ in both bands.
        s.l[(size_t) i] = level * (0.6f * bass + 0.4f * u (rng));
        s.r[(size_t) i] = level * (0.3f * bass + 0.4f * u (rng));
    }
    return s;
}

// Takes s by value, processes it in place block by block and returns it. ppq moves on by c * 120 /
// 60 / sr beats per block, 2 beats per second: 512 frames at 48 kHz add about 0.02133. When n is
// not a multiple of block, the last block is shorter.
Stereo run (sj::Engine& e, const sj::Params& p, Stereo s, int block, double sr = 48000.0)
{
    const int n = (int) s.l.size();
    double ppq = 0.0;
    for (int o = 0; o < n; o += block)
    {
        const int c = std::min (block, n - o);
        e.process (p, 120.0, ppq, true, s.l.data() + o, s.r.data() + o, c);
        ppq += c * 120.0 / 60.0 / sr;
    }
    return s;
}

// Params with spjall at 0, so only mix and ut shape the output, which is what the closed-valve
// model reproduces.
sj::Params closedValve (float mix, float ut)
{
    sj::Params p;
    p.spjall = 0.0f;
    p.mix = mix;
    p.ut = ut;
    return p;
}

// x delayed by d frames, with zero before the signal starts.
float delayed (const std::vector<float>& x, int i, int d) { return i - d >= 0 ? x[(size_t) (i - d)] : 0.0f; }

struct ClosedCase
{
    float mix;
    float utDb;
};

class ValveClosed : public ::testing::TestWithParam<ClosedCase>
{
};

// The frame written out from its description: bass mono delayed L - 1, treble delayed L - 2,
// dry delayed L - 1, mixed, output split with mono bass, gain, then 64 frames of look-ahead.
TEST_P (ValveClosed, PassesInputDelayedByLatencyWithMonoBass)
{
    const double sr = 48000.0;
    const int n = 12000;
    const auto [mix, utDb] = GetParam();
    // Decibels to a linear gain: -6 dB gives about 0.501 and +3 dB about 1.413.
    const float ut = std::pow (10.0f, utDb / 20.0f);

    auto e = std::make_unique<sj::Engine>();
    e->prepare (sr, 5);
    // At 48 kHz this is 1920 + 480 = 2400 frames, matching the latency table test below.
    const int L = e->getLatSwing() + e->getLatTape();
    ASSERT_EQ (L, 2400);

    const Stereo in = testSignal (n, 0.25f);
    const Stereo out = run (*e, closedValve (mix, ut), in, 512);

    // Crossovers prepared with 120.0 at the same rate and stepped one sample at a time: one pair
    // splits the input, the other splits the mixed result.
    vk::Crossover inL, inR, outSplitL, outSplitR;
    for (auto* x : { &inL, &inR, &outSplitL, &outSplitR })
        x->prepare (120.0, sr);
    std::vector<float> low ((size_t) n), hiL ((size_t) n), hiR ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        float lL, hL, lR, hR;
        inL.split (in.l[(size_t) i], lL, hL);
        inR.split (in.r[(size_t) i], lR, hR);
        // The low band is summed to mono before any delay.
        low[(size_t) i] = 0.5f * (lL + lR);
        hiL[(size_t) i] = hL;
        hiR[(size_t) i] = hR;
    }

    std::vector<float> expL ((size_t) n), expR ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const float dryL = delayed (in.l, i, L - 1), dryR = delayed (in.r, i, L - 1);
        // The treble is delayed one frame less than the bass and the dry path.
        const float wetL = delayed (hiL, i, L - 2) + delayed (low, i, L - 1);
        const float wetR = delayed (hiR, i, L - 2) + delayed (low, i, L - 1);
        // A linear crossfade: mix 0 gives dry only, 1 gives wet only, and 0.5 the mean.
        const float mL = dryL + mix * (wetL - dryL), mR = dryR + mix * (wetR - dryR);
        float oLL, oHL, oLR, oHR;
        outSplitL.split (mL, oLL, oHL);
        outSplitR.split (mR, oLR, oHR);
        const float mono = 0.5f * (oLL + oLR);
        // Each side keeps its own treble, takes the shared mono bass and then gets the ut gain.
        expL[(size_t) i] = (oHL + mono) * ut;
        expR[(size_t) i] = (oHR + mono) * ut;
    }

    double energy = 0.0;
    for (int i = 0; i < n; ++i)
    {
        // Each output frame must equal the model delayed by a further 64 frames, within 1e-6;
        // ASSERT stops at the first mismatch so a broken run reports once.
        ASSERT_NEAR (out.l[(size_t) i], delayed (expL, i, 64), 1e-6f) << "frame " << i;
        ASSERT_NEAR (out.r[(size_t) i], delayed (expR, i, 64), 1e-6f) << "frame " << i;
        energy += out.l[(size_t) i] * out.l[(size_t) i];
    }
    EXPECT_GT (energy, 1.0) << "the comparison must not be between two silences";
    // The earliest nonzero frame is where the treble path lands, (L - 2) + 64 = 2462, so every
    // frame before it must be exactly zero.
    for (int i = 0; i < L + 64 - 2; ++i)
        ASSERT_EQ (out.l[(size_t) i], 0.0f) << "nothing may leave before the latency";
}

// Full wet, full dry, half mix at -6 dB, and 0.3 mix at +3 dB.
INSTANTIATE_TEST_SUITE_P (MixAndGain, ValveClosed,
                          ::testing::Values (ClosedCase { 1.0f, 0.0f }, ClosedCase { 0.0f, 0.0f },
                                             ClosedCase { 0.5f, -6.0f }, ClosedCase { 0.3f, 3.0f }));

TEST (EngineFrame, BassLeavesMonoEvenFromAOneSidedInput)
{
    auto e = std::make_unique<sj::Engine>();
    e->prepare (48000.0, 5);
    const int n = 24000;
    // The right channel is silent and the left carries a 40 Hz sine.
    Stereo s { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n, 0.0f) };
    for (int i = 0; i < n; ++i)
        s.l[(size_t) i] = 0.5f * std::sin (2.0f * 3.14159265f * 40.0f * (float) i / 48000.0f);
    // With mix at 0 and unit gain, only the output split's mono bass can make the right side match
    // the left.
    const Stereo out = run (*e, closedValve (0.0f, 1.0f), s, 256);
    double diff = 0.0, sum = 0.0;
    // The second half skips the latency and the filters' settling.
    for (int i = n / 2; i < n; ++i)
    {
        diff += std::pow (out.l[(size_t) i] - out.r[(size_t) i], 2);
        sum += std::pow (out.l[(size_t) i] + out.r[(size_t) i], 2);
    }
    // A 40 Hz tone sits two octaves below the split: what differs between sides is the
    // high band's leakage, far below the common part.
    EXPECT_LT (diff, 1e-3 * sum);
    // The sum must be large so that silence cannot pass the ratio test.
    EXPECT_GT (sum, 100.0);
}

struct HotCase
{
    const char* name;
    float utDb;
    float level;
    bool square;
};

class LimiterFloor : public ::testing::TestWithParam<HotCase>
{
};

TEST_P (LimiterFloor, NoSampleLeavesAboveMinus0p3dBFS)
{
    const auto& c = GetParam();
    auto e = std::make_unique<sj::Engine>();
    e->prepare (48000.0, 5);
    const int n = 48000;
    Stereo s = testSignal (n, c.level, 7);
    // The square replaces both channels with a ±1 wave that flips every 60 frames, 400 Hz at 48
    // kHz.
    if (c.square)
        for (int i = 0; i < n; ++i)
            s.l[(size_t) i] = s.r[(size_t) i] = ((i / 60) % 2) ? 1.0f : -1.0f;
    sj::Params p;
    p.spjall = 1.0f;
    p.ut = std::pow (10.0f, c.utDb / 20.0f);
    const Stereo out = run (*e, p, s, 480);
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max ({ peak, std::abs (out.l[(size_t) i]), std::abs (out.r[(size_t) i]) });
    EXPECT_LE (peak, kCeiling) << c.name;
    EXPECT_GT (peak, 0.9f) << c.name << ": the limiter should be working, not silencing";
}

// Level 4 drives the noise far past full scale; the +6 dB rows reach the limiter through ut
// instead.
INSTANTIATE_TEST_SUITE_P (Signals, LimiterFloor,
                          ::testing::Values (HotCase { "full-scale square", 0.0f, 1.0f, true },
                                             HotCase { "hot noise", 0.0f, 4.0f, false },
                                             HotCase { "noise at +6 dB", 6.0f, 1.0f, false },
                                             HotCase { "square at +6 dB", 6.0f, 1.0f, true }));

TEST (EngineFrame, LatencyLengthsFollowTheSampleRate)
{
    struct Row
    {
        double sr;
        int swing, tape, maxShift;
    };
    // The rows imply 40 ms of swing, 10 ms of tape and a 32 ms maximum shift: 1920, 480 and 1536
    // frames at 48 kHz, and at 44.1 kHz 1411.2 lands on 1411.
    for (auto r : { Row { 44100.0, 1764, 441, 1411 }, Row { 48000.0, 1920, 480, 1536 }, Row { 96000.0, 3840, 960, 3072 } })
    {
        auto e = std::make_unique<sj::Engine>();
        e->prepare (r.sr, 5);
        EXPECT_EQ (e->getLatSwing(), r.swing) << r.sr;
        EXPECT_EQ (e->getLatTape(), r.tape) << r.sr;
        EXPECT_EQ (e->getMaxShift(), r.maxShift) << r.sr;
    }
}

TEST (EngineFrame, ProcessAllocatesNothingAndTakesNoLock)
{
    auto e = std::make_unique<sj::Engine>();
    e->prepare (48000.0, 5);
    Stereo s = testSignal (4096, 0.8f);
    sj::Params p;
    p.spjall = 1.0f;
    size_t allocations = 0, locks = 0;
    {
        // While it lives, the scope counts allocations and mutex locks made on this thread.
        AllocationScope scope;
        // Block sizes run from 1 frame to the whole buffer, then comes a stopped zero-frame call;
        // none of them may allocate or lock.
        for (int block : { 1, 64, 512, 4096 })
            e->process (p, 128.0, 0.0, true, s.l.data(), s.r.data(), block);
        e->process (p, 128.0, 0.0, false, s.l.data(), s.r.data(), 0);
        allocations = scope.allocations();
        locks = scope.locks();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);
}

TEST (AllocationScope, SeesAllocationsAndLocksOfItsThread)
{
    std::mutex m;
    size_t allocations = 0, locks = 0;
    {
        AllocationScope scope;
        // make_unique of a vector of 100 floats allocates at least twice: once for the vector
        // object and once for its storage.
        auto v = std::make_unique<std::vector<float>> (100);
        const std::lock_guard<std::mutex> guard (m);
        allocations = scope.allocations();
        locks = scope.locks();
    }
    EXPECT_GE (allocations, 2u);
    EXPECT_EQ (locks, 1u);
}

// Settings the sections keep between blocks (the room's tuning, the echo's darkness) must be
// worked out afresh when the rate changes: after a second prepare the engine sounds exactly
// like a new one, even with the settings it last ran with. (The tape's flutter phase runs on
// through a prepare by design, so the flutter is off here.)
TEST (EngineFrame, PreparedAgainAtAnotherRateSoundsLikeANewEngine)
{
    // The room as prepare leaves it tuned, and tuned otherwise.
    struct RoomCase
    {
        int ackord, tonart;
        float storlek, rummorker;
    };
    for (const RoomCase room : { RoomCase { 0, 0, 0.5f, 0.5f }, RoomCase { 2, 5, 0.9f, 0.2f } })
    {
        sj::Params p;
        p.spjall = 1.0f;
        p.kast = 1.0f;
        p.kastBox[0] = p.kastBox[1] = true;
        p.kastmorker = 0.7f;
        p.rum = 1.0f;
        p.ackord = room.ackord;
        p.tonart = room.tonart;
        p.storlek = room.storlek;
        p.rummorker = room.rummorker;
        p.slinga = 0.0f;
        p.band = 0.0f;
        // Quiet noise with a bright hit every eighth note at 120 bpm: hits to throw, and time
        // for their repeats to come round the feedback path.
        Stereo in = testSignal (120000, 0.05f, 7);
        // Hits at frames 1000, 13000, 25000 and 37000, 12000 frames apart: a quarter second, an
        // eighth note at 120 bpm. The seeds differ between the channels.
        for (int at = 1000; at < 48000; at += 12000)
        {
            place (in.l, sounds::noiseBurst (30.0, 8.0, 4000.0, true, 0.8f, 0.0, (unsigned) at), at);
            place (in.r, sounds::noiseBurst (30.0, 8.0, 4000.0, true, 0.8f, 0.0, (unsigned) at + 1), at);
        }

        // This engine first runs other material at 96 kHz and is then prepared at 48 kHz; any
        // state the second prepare leaves behind shows up as a bitwise difference from the fresh
        // engine.
        auto used = std::make_unique<sj::Engine>();
        used->prepare (96000.0, 1);
        run (*used, p, testSignal (96000, 0.5f, 3), 512, 96000.0);
        used->prepare (48000.0, 1);
        const Stereo again = run (*used, p, in, 512);

        auto fresh = std::make_unique<sj::Engine>();
        fresh->prepare (48000.0, 1);
        const Stereo expected = run (*fresh, p, in, 512);
        for (size_t i = 0; i < in.l.size(); ++i)
        {
            ASSERT_EQ (again.l[i], expected.l[i]) << "ackord " << room.ackord << ", frame " << i;
            ASSERT_EQ (again.r[i], expected.r[i]) << "ackord " << room.ackord << ", frame " << i;
        }
    }
}

TEST (EngineFrame, EmptyBlockStillPublishesTheView)
{
    auto e = std::make_unique<sj::Engine>();
    e->prepare (48000.0, 5);
    sj::Params p;
    p.spjall = 0.5f;
    const uint32_t before = e->viewSequence();
    // Even with zero frames and null buffers, one process call moves the sequence on by exactly 2.
    e->process (p, 120.0, 8.0, false, nullptr, nullptr, 0);
    EXPECT_EQ (e->viewSequence(), before + 2);

    bool called = false;
    ASSERT_TRUE (e->readView ([&] (const sj::View& v) {
        called = true;
        EXPECT_FALSE (v.playing);
        EXPECT_FLOAT_EQ (v.stage[0], 1.0f);
        EXPECT_NEAR (v.stage[1], 0.89, 0.01);
        EXPECT_NEAR (v.stage[2], 0.18, 0.01);
        EXPECT_NEAR (v.stage[3], 0.0233, 0.001);
        EXPECT_EQ (v.stage[4], 0.0f);
        EXPECT_EQ (v.stage[5], 0.0f);
        // Position of the sample leaving the engine: 2400 frames behind the input at 2 beats/s.
        EXPECT_NEAR (v.beat, 8.0 - 2400.0 * 2.0 / 48000.0, 1e-5);
    }));
    EXPECT_TRUE (called);
}

TEST (EngineFrame, ViewFollowsLevelsAndBlockEnd)
{
    auto e = std::make_unique<sj::Engine>();
    e->prepare (48000.0, 5);
    Stereo s = testSignal (4800, 0.5f);
    sj::Params p;
    p.spjall = 1.0f;
    // One 4800-frame block starting at beat 4; the view's beat is the block's end less the
    // latency, 4 + 2400 * 2 / 48000 = 4.1.
    e->process (p, 120.0, 4.0, true, s.l.data(), s.r.data(), 4800);
    e->readView ([&] (const sj::View& v) {
        EXPECT_TRUE (v.playing);
        for (float st : v.stage)
            EXPECT_FLOAT_EQ (st, 1.0f);
        EXPECT_GT (v.levelIn, 0.1f);
        EXPECT_GT (v.levelOut, 0.05f);
        EXPECT_NEAR (v.beat, 4.0 + (4800.0 - 2400.0) * 2.0 / 48000.0, 1e-5);
    });
}
} // namespace

#include "link/LinkRing.h"

#include <fstream>

namespace
{
// Reads a channel's count straight from the ring file. Each channel takes kChannelBytes, and the
// 64-bit count sits 8 bytes in. If the file cannot be opened, the result stays 0.
uint64_t ringCount (int channel)
{
    std::ifstream in (vk::LinkRing::defaultPath(), std::ios::binary);
    in.seekg (channel * vk::LinkRing::kChannelBytes + 8);
    uint64_t count = 0;
    in.read (reinterpret_cast<char*> (&count), sizeof (count));
    return count;
}

TEST (EngineFrame, FeedsTheLinkRingOnlyWhenTheValveAndTheSendAllow)
{
    struct Row
    {
        const char* name;
        float spjall, slinga, kanal;
        double rate;
        uint64_t frames; // ring frames expected from 4800 host frames
    };
    // At 96 kHz the same 4800 host frames should add half as many ring frames; a closed valve or a
    // send at 0 should add none.
    for (auto r : { Row { "open, channel 3", 1.0f, 1.0f, 3.0f, 48000.0, 4800 },
                    Row { "open at 96 kHz, channel 2", 1.0f, 0.5f, 2.0f, 96000.0, 2400 },
                    Row { "valve closed", 0.0f, 1.0f, 1.0f, 48000.0, 0 },
                    Row { "send at 0", 1.0f, 0.0f, 4.0f, 48000.0, 0 } })
    {
        auto e = std::make_unique<sj::Engine>();
        e->prepare (r.rate, 5);
        ASSERT_TRUE (e->linkReady()) << "the ring opens below the test home";
        sj::Params p;
        p.spjall = r.spjall;
        p.slinga = r.slinga;
        // The channel comes from paramsFromRaw reading raw slot 29, so the test uses whatever
        // channel that conversion gives for kanal.
        float raw[sj::kNumEngineParams] {};
        raw[29] = r.kanal;
        const int channel = sj::paramsFromRaw (raw).slingakanal;
        p.slingakanal = channel;
        // Counting only the difference keeps frames left in the ring by earlier runs out of the
        // result.
        const uint64_t before = ringCount (channel);
        Stereo s = testSignal (4800, 0.3f);
        e->process (p, 120.0, 0.0, true, s.l.data(), s.r.data(), 4800);
        EXPECT_EQ (ringCount (channel) - before, r.frames) << r.name;
        // slingaActive in the view must agree with whether any frames went out.
        e->readView ([&] (const sj::View& v) { EXPECT_EQ (v.slingaActive, r.frames > 0) << r.name; });
    }
}
} // namespace

namespace
{
TEST (EngineFrame, RecorderKeepsTheFinalOutputWhilePlayingOrSounding)
{
    auto e = std::make_unique<sj::Engine>();
    e->prepare (48000.0, 5);
    sj::Params p;
    p.spjall = 0.0f;
    Stereo s = testSignal (4096, 0.3f);
    e->process (p, 120.0, 0.0, true, s.l.data(), s.r.data(), 4096);

    // written() on this reader counts the frames the recorder has stored.
    const vk::GuldRecorder::Reader reader (e->recorder);
    ASSERT_EQ (reader.written(), 4096u);
    std::vector<int16_t> pcm (2 * 4096);
    const auto span = reader.copyFrames (0, 4096, pcm.data());
    ASSERT_EQ (span.count, 4096);
    for (int i = 0; i < 4096; ++i)
    {
        // process works in place, so s now holds the engine's output, and each recorded sample
        // must equal it times 32767, rounded.
        ASSERT_EQ (pcm[(size_t) (2 * i)], (int16_t) std::lround (32767.0f * s.l[(size_t) i])) << i;
        ASSERT_EQ (pcm[(size_t) (2 * i + 1)], (int16_t) std::lround (32767.0f * s.r[(size_t) i])) << i;
    }

    // Stopped: only frames that sound are kept. The delayed input and the filters' decay
    // still sound for a moment; silence after it adds nothing.
    std::vector<float> zl (48000, 0.0f), zr (48000, 0.0f);
    e->process (p, 120.0, 0.0, false, zl.data(), zr.data(), 48000);
    const uint64_t afterTail = reader.written();
    // The stopped block still adds frames while the tail sounds, but fewer than 24000, half a
    // second.
    EXPECT_GT (afterTail, 4096u);
    EXPECT_LT (afterTail, 4096u + 24000u);
    std::fill (zl.begin(), zl.end(), 0.0f); // process wrote its output over them
    std::fill (zr.begin(), zr.end(), 0.0f);
    e->process (p, 120.0, 0.0, false, zl.data(), zr.data(), 48000);
    // A second silent, stopped block adds nothing.
    EXPECT_EQ (reader.written(), afterTail);
}
} // namespace
