#include "AudioFixture.h"
#include "EngineHarness.h"
#include "engine/Echo.h"
#include "engine/Room.h"
#include "family/Hash.h"

#include <gtest/gtest.h>

#include <complex>
#include <set>

namespace
{
constexpr double kRate = 48000.0;

// ---- throws, through the whole engine -------------------------------------------------

// Hi-hats (TICK) on every beat of `bars` bars at `bpm`, a kick first if asked.
std::vector<float> hatsOnBeats (int bars, double bpm, int firstBeat = 0)
{
    const double perBeat = 60.0 * kRate / bpm;
    std::vector<float> x ((size_t) ((bars * 4 + 1) * perBeat), 0.0f);
    for (int b = firstBeat; b < bars * 4; ++b)
        place (x, sounds::noiseBurst (40, 8, 7000, true, 0.6f, 0.0, (unsigned) b), (int) (b * perBeat));
    return x;
}

std::set<int64_t> thrownSixteenths (const EngineRun& run)
{
    std::set<int64_t> s;
    for (const auto& e : run.events)
        if (e.thrown)
            s.insert (std::lround (4.0 * e.beat));
    return s;
}

sj::Params throwParams (float spjall, float kast, bool tickBox)
{
    sj::Params p;
    p.spjall = spjall;
    p.kast = kast;
    p.mangd = p.stoka = p.band = p.tonhojd = p.tid = p.filter = p.isbildning = 0.0f;
    for (auto& b : p.kastBox)
        b = false;
    p.kastBox[sj::TICK] = tickBox;
    return p;
}

TEST (Throw, FollowsThePhraseWeightsAndRepeatsPerPosition)
{
    const double bpm = 240.0;
    const auto x = hatsOnBeats (16, bpm);
    const auto p = throwParams (1.0f, 1.0f, true);
    const auto first = runEngine (p, x, x, bpm);
    const auto thrown = thrownSixteenths (first);

    // The last beat of bar 15 weighs 1: always thrown. Every throw is the draw's decision.
    EXPECT_EQ (thrown.count (15 * 16 + 12), 1u);
    int hits = 0;
    for (const auto& e : first.events)
    {
        if (e.ghost)
            continue;
        ++hits;
        const int64_t i = std::lround (4.0 * e.beat);
        float w = 0.3625f;
        if ((i / 4) % 4 == 3)
        {
            const int64_t bar = i / 16;
            w = bar % 16 == 15 ? 1.0f : bar % 8 == 7 ? 0.85f : bar % 4 == 3 ? 0.7f : 0.475f;
        }
        const bool expected = (e.kind & 7u) == sj::TICK && w > vk::unitRandom (sj::Engine::kSeed, i, vk::salt::throwHit);
        EXPECT_EQ (e.thrown != 0, expected) << "sixteenth " << i;
    }
    EXPECT_EQ (hits, 64);
    EXPECT_EQ (thrownSixteenths (runEngine (p, x, x, bpm)), thrown);
}

TEST (Throw, WithoutChanceOnlyTheButtonThrowsAndOnlyOnce)
{
    const double bpm = 240.0;
    for (auto [spjall, kast] : { std::pair { 1.0f, 0.0f }, std::pair { 0.0f, 1.0f } })
    {
        auto x = hatsOnBeats (2, bpm, 1);
        place (x, sounds::kick (0.9f), 0); // the first hit is a kick: it must not take the throw
        auto e = std::make_unique<sj::Engine>();
        e->prepare (kRate, 5);
        EXPECT_TRUE (thrownSixteenths (runEngine (throwParams (spjall, kast, true), x, x, bpm, kRate, 512, 0.0, true,
                                                  e.get()))
                         .empty());

        e->throwNext.exchange (true);
        const auto run = runEngine (throwParams (spjall, kast, true), x, x, bpm, kRate, 512, 0.0, true, e.get());
        const auto thrown = thrownSixteenths (run);
        ASSERT_EQ (thrown.size(), 1u) << spjall << " " << kast;
        EXPECT_EQ (*thrown.begin(), 4) << "the first hat after the kick";
        EXPECT_FALSE (e->throwNext.load());
    }
}

// ---- the echo stage itself ------------------------------------------------------------

// An impulse through an open gate; returns the left and right outputs.
std::pair<std::vector<float>, std::vector<float>> echoImpulse (int kasttid, float feedback, int frames)
{
    auto echo = std::make_unique<sj::Echo>();
    echo->prepare (kRate, 4000);
    echo->setDarkness (0.5f);
    echo->openGate (0, frames, 0);
    std::vector<float> l ((size_t) frames), r ((size_t) frames);
    for (int i = 0; i < frames; ++i)
    {
        const float x = i == 1000 ? 1.0f : 0.0f;
        echo->process (x, x, i, { kasttid, feedback, 120.0 }, l[(size_t) i], r[(size_t) i]);
    }
    return { l, r };
}

int peakAt (const std::vector<float>& y)
{
    return (int) (std::max_element (y.begin(), y.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); })
                  - y.begin());
}

TEST (Echo, WobbleOscillatorStartsFromItsSeed)
{
    sj::Echo e;
    e.prepare (kRate, 100);
    EXPECT_EQ (e.wobbleOscillator().gen.s, 0xEE933E28u);
    EXPECT_NEAR (e.wobbleOscillator().previous, 0.5245653f, 1e-7f);
    EXPECT_NEAR (e.wobbleOscillator().nextTarget, 0.8638685f, 1e-7f);
}

TEST (Echo, RepeatsAtTheTempoSyncedTimes)
{
    // At 120 BPM a beat is 24000 samples; the right side is 11 ms (528) later. The wobble
    // adds 1 + 28.8 x its oscillator, which starts near 0.52 and moves slowly.
    for (int k = 0; k < 5; ++k)
    {
        const auto [l, r] = echoImpulse (k, 0.0f, 80000);
        const int left = peakAt (l) - 1000, right = peakAt (r) - 1000;
        const int wob = 1 + (int) std::lround (28.8 * 0.5245653);
        EXPECT_NEAR (left, sj::kastBeats[k] * 24000 + wob, 3) << "kasttid " << k;
        EXPECT_NEAR (right, sj::kastBeatsR[k] * 24000 + 528 + wob, 3) << "kasttid " << k;
    }
}

TEST (Echo, FullFeedbackStaysBoundedAndDarkens)
{
    auto echo = std::make_unique<sj::Echo>();
    echo->prepare (kRate, 4000);
    echo->setDarkness (0.5f);
    const int minutes = 2, n = minutes * 60 * (int) kRate;
    echo->openGate (0, n / 2, 0);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float x = i < n / 2 ? u (rng) : 0.0f;
        float l, r;
        echo->process (x, x, i, { 2, 0.9f, 120.0 }, l, r);
        ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << i;
        // A tail that sinks into subnormal numbers would slow every frame down.
        ASSERT_NE (std::fpclassify (l), FP_SUBNORMAL) << i;
        peak = std::max ({ peak, std::abs (l), std::abs (r) });
    }
    // The send is at most 1 and the clipped feedback at most 0.687.
    EXPECT_LE (peak, 1.0f + 0.6865736f + 1e-3f);

    // A single bright burst: each repeat has less treble than the one before.
    const auto [l, r] = echoImpulse (2, 0.9f, 24000 * 6 + 2000);
    double last = 1e9;
    for (int rep = 1; rep <= 5; ++rep)
    {
        double total = 0.0, treble = 0.0;
        for (int i = 1000 + rep * 24000 - 200; i < 1000 + rep * 24000 + 1800; ++i)
        {
            total += (double) l[(size_t) i] * l[(size_t) i];
            const double d = l[(size_t) i] - l[(size_t) i - 1];
            treble += d * d;
        }
        ASSERT_GT (total, 0.0) << "repeat " << rep;
        const double brightness = treble / total;
        EXPECT_LT (brightness, last) << "repeat " << rep;
        last = brightness;
    }
}

TEST (Echo, LateGateStillCarriesTheHitsAttack)
{
    // The same impulse, its gate opened on time or 60 ms late: the first repeat is the same.
    auto run = [] (int64_t decidedAt) {
        auto echo = std::make_unique<sj::Echo>();
        echo->prepare (kRate, 4000);
        echo->setDarkness (0.5f);
        std::vector<float> l (40000), r (40000);
        for (int i = 0; i < 40000; ++i)
        {
            if (i == decidedAt)
                echo->openGate (900, 900 + 9600, i);
            const float x = (i >= 1000 && i < 1200) ? 0.5f * std::sin (0.3f * (float) i) : 0.0f;
            echo->process (x, x, i, { 2, 0.0f, 120.0 }, l[(size_t) i], r[(size_t) i]);
        }
        return l;
    };
    const auto onTime = run (900), late = run (900 + 2880);
    double energy = 0.0;
    for (size_t i = 0; i < onTime.size(); ++i)
    {
        ASSERT_NEAR (late[i], onTime[i], 1e-6f) << i;
        energy += (double) onTime[i] * onTime[i];
    }
    EXPECT_GT (energy, 1.0);
}

// The engine hands the echo runs of frames and opens gates between them, late ones too. At
// 120 BPM the taps reach back past any run; at an absurd tempo they do not, and the echo
// must fall back to single frames. Either way the result is frame by frame's, to the bit.
TEST (Echo, RunsBetweenGateOpeningsGiveWhatSingleFramesGive)
{
    for (const double bpm : { 120.0, 30000.0 })
    {
        auto byFrame = std::make_unique<sj::Echo>();
        auto byRun = std::make_unique<sj::Echo>();
        for (auto* e : { byFrame.get(), byRun.get() })
        {
            e->prepare (kRate, 4000);
            e->setDarkness (0.4f);
        }
        const sj::Echo::Settings set { 4, 0.8f, bpm };
        const int frames = 3 * (int) kRate;
        std::mt19937 rng (11);
        std::uniform_real_distribution<float> u (-0.8f, 0.8f);
        std::vector<float> inL ((size_t) frames), inR ((size_t) frames);
        for (int i = 0; i < frames; ++i)
        {
            inL[(size_t) i] = u (rng);
            inR[(size_t) i] = u (rng);
        }
        // Gates as {decided at, start, end}: on time, late by more than a run, ending mid-run.
        const int64_t gates[][3] = { { 1000, 1000, 2000 }, { 9000, 6500, 9100 }, { 20000, 20001, 20070 },
                                     { 20050, 19000, 30000 } };
        std::vector<float> l1 ((size_t) frames), r1 ((size_t) frames), l2 ((size_t) frames), r2 ((size_t) frames);
        for (int i = 0, g = 0; i < frames; ++i)
        {
            for (; g < 4 && gates[g][0] == i; ++g)
                byFrame->openGate (gates[g][1], gates[g][2], i);
            byFrame->process (inL[(size_t) i], inR[(size_t) i], i, set, l1[(size_t) i], r1[(size_t) i]);
        }
        std::vector<float> wob (sj::Echo::kMaxRun);
        for (int i = 0, g = 0, k = 0; i < frames; ++k)
        {
            for (; g < 4 && gates[g][0] == i; ++g)
                byRun->openGate (gates[g][1], gates[g][2], i);
            int n = std::min (frames - i, 1 + (k * 53) % sj::Echo::kMaxRun);
            if (g < 4)
                n = std::min (n, (int) gates[g][0] - i);
            byRun->nextWobbles (wob.data(), n);
            byRun->processRun (inL.data() + i, inR.data() + i, i, set, wob.data(), l2.data() + i, r2.data() + i, n);
            i += n;
        }
        for (int i = 0; i < frames; ++i)
        {
            ASSERT_EQ (l1[(size_t) i], l2[(size_t) i]) << bpm << " BPM, frame " << i;
            ASSERT_EQ (r1[(size_t) i], r2[(size_t) i]) << bpm << " BPM, frame " << i;
        }
    }
}

// ---- the room -------------------------------------------------------------------------

double magnitudeAt (const std::vector<float>& y, double hz)
{
    std::complex<double> acc;
    for (size_t i = 0; i < y.size(); ++i)
        acc += (double) y[i] * std::polar (1.0, -2.0 * 3.14159265358979 * hz * (double) i / kRate);
    return std::abs (acc);
}

TEST (Room, MinorChordInARingsAtItsNotes)
{
    auto room = std::make_unique<sj::Room>();
    room->prepare (kRate);
    room->tuneRoom (0, 9, 0.8f, 0.3f);
    const double delays[] { 218.18, 183.47, 145.62, 109.09, 91.73 };
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR (room->combDelay (i), delays[i], 0.01) << i;

    std::vector<float> tail;
    for (int i = 0; i < (int) kRate; ++i)
    {
        float l, r;
        room->process (i < 48 ? 0.5f : 0.0f, l, r);
        if (i >= 4800)
            tail.push_back (l + r);
    }
    const double notes[] { 220.0, 261.63, 329.63, 440.0, 523.25 };
    for (int i = 0; i < 5; ++i)
    {
        const double below = i == 0 ? 200.0 : 0.5 * (notes[i - 1] + notes[i]);
        const double above = i == 4 ? 560.0 : 0.5 * (notes[i] + notes[i + 1]);
        const double at = magnitudeAt (tail, notes[i]);
        EXPECT_GT (at, 2.0 * magnitudeAt (tail, below)) << notes[i] << " Hz";
        EXPECT_GT (at, 2.0 * magnitudeAt (tail, above)) << notes[i] << " Hz";
    }
}

// Six seconds after the last audible frame, and not a frame earlier, the room sleeps: frame
// by frame and in runs, whose quiet frames are counted without stepping through them.
TEST (Room, SleepsSixSecondsAfterTheLastAudibleFrame)
{
    const int last = 1000, sleepAfter = 6 * (int) kRate;
    for (const int run : { 1, 128 })
    {
        sj::Room room;
        room.prepare (kRate);
        std::vector<float> in ((size_t) run, 0.0f), l ((size_t) run), r ((size_t) run);
        int fellAsleep = -1;
        for (int i = 0; fellAsleep < 0 && i < last + sleepAfter + 1000; i += run)
        {
            for (int t = 0; t < run; ++t)
                in[(size_t) t] = i + t <= last ? 0.1f : i + t <= last + 1000 ? 5e-7f : 0.0f; // quiet, then silent
            room.processRun (in.data(), l.data(), r.data(), run);
            if (room.asleep())
                fellAsleep = i + run - 1;
        }
        // The first frame that finds more than six seconds of quiet frames before it, or the
        // end of the run that holds it.
        const int expected = last + sleepAfter + 2;
        EXPECT_EQ (fellAsleep, expected / run * run + run - 1) << "runs of " << run;
    }
}

// The engine hands the room runs of frames; any split, with sleep and wake inside a run,
// must give what frame by frame gives.
TEST (Room, RunsOfAnyLengthGiveWhatSingleFramesGive)
{
    auto byFrame = std::make_unique<sj::Room>();
    auto byRun = std::make_unique<sj::Room>();
    for (auto* room : { byFrame.get(), byRun.get() })
    {
        room->prepare (kRate);
        room->tuneRoom (3, 11, 0.3f, 0.6f); // the highest notes: the shortest combs
    }
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> u (-0.5f, 0.5f);
    const int frames = 10 * (int) kRate;
    std::vector<float> in ((size_t) frames, 0.0f);
    for (int i = 0; i < (int) kRate; ++i) // a second of noise, then silence long enough to sleep
        in[(size_t) i] = u (rng);
    in[(size_t) (8 * (int) kRate + 5)] = 0.2f; // and a click that wakes it
    std::vector<float> l1 ((size_t) frames), r1 ((size_t) frames), l2 ((size_t) frames), r2 ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        byFrame->process (in[(size_t) i], l1[(size_t) i], r1[(size_t) i]);
    bool slept = false;
    for (int i = 0, k = 0; i < frames; ++k)
    {
        const int n = std::min (frames - i, 1 + (k * 37) % 128);
        byRun->processRun (in.data() + i, l2.data() + i, r2.data() + i, n);
        slept = slept || byRun->asleep();
        i += n;
    }
    EXPECT_TRUE (slept);
    EXPECT_FALSE (byRun->asleep());
    for (int i = 0; i < frames; ++i)
    {
        ASSERT_EQ (l1[(size_t) i], l2[(size_t) i]) << i;
        ASSERT_EQ (r1[(size_t) i], r2[(size_t) i]) << i;
    }
}

TEST (Room, OctaveChordPairsTwoCombs)
{
    sj::Room room;
    room.prepare (kRate);
    room.tuneRoom (4, 0, 0.5f, 0.5f);
    EXPECT_EQ (room.combDelay (0), room.combDelay (4));
    EXPECT_EQ (room.combDelay (1), room.combDelay (3));
    EXPECT_NEAR (room.combDelay (0), 2.0f * room.combDelay (1), 0.01f);
}

TEST (Room, LargestSizeStaysBoundedAndSleepsAfterSixSecondsOfSilence)
{
    auto room = std::make_unique<sj::Room>();
    room->prepare (kRate);
    room->tuneRoom (1, 9, 1.0f, 0.0f);
    std::mt19937 rng (9);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    float peak = 0.0f;
    const int loud = 30 * (int) kRate;
    for (int i = 0; i < loud; ++i)
    {
        float l, r;
        room->process (u (rng), l, r);
        ASSERT_TRUE (std::isfinite (l));
        peak = std::max (peak, std::abs (l));
    }
    EXPECT_LT (peak, 20.0f);

    bool slept = false;
    for (int i = 0; i < 8 * (int) kRate; ++i)
    {
        float l, r;
        room->process (0.0f, l, r);
        if (i > 6 * (int) kRate + 1)
        {
            ASSERT_TRUE (room->asleep()) << i;
            ASSERT_EQ (l, 0.0f);
            ASSERT_EQ (r, 0.0f);
            slept = true;
        }
    }
    EXPECT_TRUE (slept);
    float l, r;
    room->process (0.1f, l, r);
    EXPECT_FALSE (room->asleep()) << "the first sound wakes it";
}

TEST (EchoAndRoom, TailsRingOutAfterTheValveCloses)
{
    const double bpm = 240.0;
    auto x = hatsOnBeats (2, bpm);
    x.resize (x.size() + (size_t) (2 * kRate), 0.0f);
    sj::Params open = throwParams (1.0f, 1.0f, true);
    open.rum = 1.0f;
    sj::Params closed = open;
    closed.spjall = 0.0f;

    auto e = std::make_unique<sj::Engine>();
    e->prepare (kRate, 5);
    const size_t cut = (size_t) (2 * 4 * 60.0 / bpm * kRate);
    std::vector<float> a (x.begin(), x.begin() + (long) cut), b ((size_t) (x.size() - cut), 0.0f);
    const auto first = runEngine (open, a, a, bpm, kRate, 512, 0.0, true, e.get());
    ASSERT_FALSE (thrownSixteenths (first).empty());
    const auto after = runEngine (closed, b, b, bpm, kRate, 512, 8.0, true, e.get());
    double tail = 0.0;
    for (size_t i = (size_t) (0.2 * kRate); i < after.l.size(); ++i)
        tail += (double) after.l[i] * after.l[i];
    EXPECT_GT (tail, 1e-3) << "echo and room ring on with the valve closed and no input";
}
} // namespace

namespace
{
// Sixteen bars of the demo loop, with a spoken word in the middle of every bar if asked.
std::vector<float> demoBars (const MonoAudio& amen, const MonoAudio* voice)
{
    std::vector<float> x;
    for (int i = 0; i < 16; ++i)
        x.insert (x.end(), amen.samples.begin(), amen.samples.end());
    if (voice != nullptr)
        for (int bar = 0; bar < 16; ++bar)
        {
            const size_t at = (size_t) bar * amen.samples.size() + amen.samples.size() / 2;
            for (size_t i = 0; at + i < x.size(); ++i)
            {
                const auto j = (size_t) ((double) i * voice->rate / amen.rate);
                if (j >= voice->samples.size())
                    break;
                x[at + i] += 0.8f * voice->samples[j];
            }
        }
    return x;
}

TEST (Throw, DefaultsThrowVoicesOverDrumsAndTheDemoLoopWithItsBoxesOn)
{
    const MonoAudio amen = readMono ("/usr/share/sonic-pi/samples/loop_amen.flac");
    const MonoAudio voice = speak ("ja");
    if (amen.samples.empty() || voice.samples.empty())
        GTEST_SKIP() << "needs sonic-pi-samples and espeak-ng";
    const double bpm = 60.0 * 4.0 / ((double) amen.samples.size() / amen.rate);

    struct Row
    {
        const char* name;
        bool withVoice, klickAndTick;
    };
    for (auto r : { Row { "voice over the loop, default boxes", true, false },
                    Row { "the loop, KLICK and TICK boxes on", false, true } })
    {
        const auto x = demoBars (amen, r.withVoice ? &voice : nullptr);
        sj::Params p;
        p.spjall = 1.0f;
        p.kastBox[sj::KLICK] = p.kastBox[sj::TICK] = r.klickAndTick;
        sj::Params still = p;
        still.kast = 0.0f;
        const auto run = runEngine (p, x, x, bpm, amen.rate);
        const auto dry = runEngine (still, x, x, bpm, amen.rate);
        int thrown = 0;
        for (const auto& e : run.events)
            thrown += e.thrown;
        EXPECT_GE (thrown, 2) << r.name;
        // Heard on the output: the throws add echoes the run without them lacks.
        double diff = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
            diff += std::pow (run.l[i] - dry.l[i], 2);
        EXPECT_GT (diff, 1.0) << r.name;
    }
}
} // namespace
