#include "EngineHarness.h"
#include "AudioFixture.h"
#include "engine/Onsets.h"
#include "family/Float4.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace
{
constexpr double kRate = 48000.0;

// Feeds a signal to the detector alone and returns the frames at which hits were detected.
std::vector<int64_t> detections (const std::vector<float>& x, float kanslighet)
{
    sj::Onsets o;
    o.prepare (kRate);
    o.setSensitivity (kanslighet);
    std::vector<int64_t> found;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const int before = o.numPending;
        o.detect (x[i], (int64_t) i, 0.0);
        if (o.numPending > before)
            found.push_back (o.pending[o.numPending - 1].pos);
        if (o.numPending == sj::Onsets::kMaxPending)
            o.numPending = 0;
    }
    return found;
}

std::vector<float> sine (double seconds, double f, float level)
{
    std::vector<float> x ((size_t) (seconds * kRate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = level * (float) std::sin (2.0 * 3.14159265358979 * f * (double) i / kRate);
    return x;
}

TEST (OnsetDetection, SecondHitInsideTheHoldOffIsNotDetected)
{
    const int first = 4800, holdOff = (int) (0.045 * kRate);
    for (double gapMs : { 30.0, 50.0 })
    {
        std::vector<float> x ((size_t) kRate, 0.0f);
        const auto hat = sounds::noiseBurst (10, 3, 6000, true, 0.5f);
        const int second = first + (int) (gapMs * kRate / 1000.0);
        place (x, hat, first);
        place (x, hat, second);
        const auto found = detections (x, 0.6f);
        ASSERT_GE (found.size(), 1u);
        EXPECT_EQ (found[0], first);
        const bool secondSeen = found.size() > 1 && found[1] >= second && found[1] < second + 48;
        EXPECT_EQ (secondSeen, gapMs > 45.0) << gapMs << " ms apart";
        for (size_t i = 1; i < found.size(); ++i)
            EXPECT_GT (found[i], first + holdOff) << "nothing inside the hold-off";
    }
}

TEST (OnsetDetection, SteadySineNeverTriggersOnceSettled)
{
    for (double f : { 200.0, 1000.0, 5000.0 })
        for (float k : { 0.0f, 1.0f })
        {
            const auto found = detections (sine (3.0, f, 0.5f), k);
            for (auto pos : found)
                EXPECT_LT (pos, (int64_t) (0.3 * kRate)) << f << " Hz, kanslighet " << k;
        }
}

TEST (OnsetDetection, AbsoluteFloorHoldsWhateverTheSensitivity)
{
    std::vector<float> x ((size_t) kRate, 0.0f);
    // Clicks whose fast envelope stays under 0.0015.
    for (int i = 0; i < 10; ++i)
        place (x, sounds::noiseBurst (5, 1, 6000, true, 0.002f, 0.0, 3 + (unsigned) i), 2000 + i * 4000);
    EXPECT_TRUE (detections (x, 1.0f).empty());
    // The same clicks ten times louder are found.
    for (auto& v : x)
        v *= 10.0f;
    EXPECT_EQ (detections (x, 1.0f).size(), 10u);
}

// A tone whose level jumps by `step`: detected when the jump beats the sensitivity's ratio.
TEST (OnsetDetection, SensitivitySetsTheRatioTheEnvelopeMustJump)
{
    struct Row
    {
        float step, kanslighet;
        bool hit;
    };
    for (auto r : { Row { 1.6f, 1.0f, true }, Row { 1.6f, 0.0f, false }, Row { 1.15f, 1.0f, false },
                    Row { 4.0f, 0.0f, true }, Row { 2.0f, 0.5f, true } })
    {
        auto x = sine (1.5, 3000.0, 0.05f);
        for (size_t i = (size_t) kRate; i < x.size(); ++i)
            x[i] *= r.step;
        const auto found = detections (x, r.kanslighet);
        const bool late = ! found.empty() && found.back() >= (int64_t) kRate;
        EXPECT_EQ (late, r.hit) << "step " << r.step << ", kanslighet " << r.kanslighet;
    }
}

// Kinds as published in the display events, for a sound placed alone in silence.
struct KindCase
{
    const char* name;
    std::vector<float> sound;
    uint32_t kind;
    bool kick;
};

// The first hit's published kind, for a sound placed alone in silence at beat 0.5.
uint16_t publishedKind (const std::vector<float>& sound)
{
    std::vector<float> x ((size_t) (1.5 * kRate), 0.0f);
    place (x, sound, 12000);
    sj::Params p;
    p.spjall = 0.0f;
    const auto run = runEngine (p, x);
    if (run.events.empty() || std::abs (run.events[0].beat - 0.5f) > 0.01f)
        return 0xFFFF;
    return run.events[0].kind;
}

// The pitch search takes 16 lags per instruction where the processor has AVX-512 and 8 or 4
// elsewhere: every form must find the same numbers, to the bit.
// The per-frame check for due work keeps no per-hit loop: it must still answer, frame by
// frame, what asking every pending hit would, and the hits' top envelopes must be what
// raising each of them every frame gives. The hits' work here is the engine's bookkeeping
// (measure at 20 ms, finish at 80 ms or once fallen, leave at 60 ms) without the measuring.
TEST (OnsetDetection, DueWorkIsWhatAskingEveryHitGives)
{
    sj::Onsets o;
    o.prepare (kRate);
    o.setSensitivity (0.7f);
    std::vector<float> x (size_t (3 * kRate), 0.0f);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    // Hits of random level and length at uneven distances: several pending at once, some
    // falling early, some running their full window.
    for (int at = 100, k = 0; at < (int) x.size() - 8000; at += 2300 + (k * 1777) % 4100, ++k)
        for (int i = 0; i < 200 + (k * 613) % 3000; ++i)
            x[(size_t) (at + i)] += (0.1f + 0.8f * (float) ((k * 37) % 10) / 10.0f) * u (rng) * std::exp (-(float) i / (80.0f + (float) ((k * 131) % 900)));

    std::vector<sj::PendingOnset> ref;
    int works = 0, falls = 0;
    for (int64_t now = 0; now < (int64_t) x.size(); ++now)
    {
        const int before = o.numPending;
        o.detect (x[(size_t) now], now, 0.0);
        if (o.numPending > before)
            ref.push_back (o.pending[o.numPending - 1]);
        if (o.numPending == 0)
            continue;
        const float fast = o.fastEnvelope();
        bool expected = false;
        for (auto& hit : ref)
        {
            hit.topFast = std::max (hit.topFast, fast);
            const int64_t age = now - hit.pos;
            expected |= ! hit.classified ? age >= o.classifyFrames
                        : ! hit.finalised ? (age >= o.finalFrames || fast < sj::Onsets::kEndFall * hit.topFast)
                                          : age >= o.grainFrames;
        }
        ASSERT_EQ (o.pendingWorkDue (now, fast), expected) << "frame " << now;
        if (! expected)
            continue;
        ++works;
        o.syncPending();
        ASSERT_EQ ((size_t) o.numPending, ref.size());
        for (size_t k = 0; k < ref.size(); ++k)
            ASSERT_EQ (o.pending[k].topFast, ref[k].topFast) << "frame " << now;
        for (int k = 0; k < o.numPending;)
        {
            sj::PendingOnset& hit = o.pending[k];
            const int64_t age = now - hit.pos;
            hit.classified = hit.classified || age >= o.classifyFrames;
            if (hit.classified && ! hit.finalised && age < o.finalFrames && fast < sj::Onsets::kEndFall * hit.topFast)
                ++falls;
            hit.finalised = hit.finalised
                            || (hit.classified && (age >= o.finalFrames || fast < sj::Onsets::kEndFall * hit.topFast));
            ref[(size_t) k] = hit;
            if (hit.finalised && age >= o.grainFrames)
            {
                o.removePending (k);
                ref[(size_t) k] = ref.back();
                ref.pop_back();
                continue;
            }
            ++k;
        }
        o.pendingChanged();
    }
    EXPECT_GT (works, 20);
    EXPECT_GT (falls, 3); // hits that ended by falling, not by their full window
}

TEST (OnsetClassification, PitchSearchFindsTheSameInEveryBuild)
{
    sj::Onsets o;
    o.prepare (kRate);
    const bool wide = o.wideLanes;
    vk::DelayLine high, low;
    high.prepare ((int) kRate);
    low.prepare ((int) kRate);
    const std::vector<float> sound = sounds::tone (200, 180, 120, 0.5f, 3);
    for (size_t i = 0; i <= (size_t) o.finalFrames; ++i) // frame 0 is the detection frame
    {
        const float x = i == 0 || i > sound.size() ? 0.0f : sound[i - 1];
        high.write (x);
        low.write (0.1f * x);
    }
    sj::PendingOnset hit;
    hit.pos = 0;
    const int64_t now = o.finalFrames;

    o.wideLanes = false;
    const sj::OnsetFeatures narrow = o.measure (high, low, hit, now, o.finalFrames, true);
    ASSERT_TRUE (narrow.pitchRan);
    EXPECT_NEAR (narrow.f0, 180.0f, 5.0f);
    if (! wide)
        GTEST_SKIP() << "no AVX-512 here: only the narrow form can run";
    o.wideLanes = true;
    const sj::OnsetFeatures wideForm = o.measure (high, low, hit, now, o.finalFrames, true);
    EXPECT_EQ (wideForm.periodicity, narrow.periodicity);
    EXPECT_EQ (wideForm.f0, narrow.f0);
}

// In the build measure() dispatches to, like the engine's frame loop: the running sums must
// round as the measurement over the line does.
VK_ALSO_AVX2 void feedHit (sj::Onsets& o, vk::DelayLine& high, vk::DelayLine& low, const std::vector<float>& x, int frames)
{
    for (int i = 1; i <= frames; ++i) // frame 0 is the detection frame
    {
        const float h = i <= (int) x.size() ? x[(size_t) i - 1] : 0.0f;
        const float lo = 0.3f * h + 0.01f * (float) (i % 7);
        high.write (h);
        low.write (lo);
        o.addToWindows (h, lo);
    }
}

// The running sums of a pending hit give what measuring its window over the line gives, to
// the bit, at the 20 ms and final measurements and at windows cut short by a falling
// envelope; where the sums do not cover the window (it is capped) the line is measured.
TEST (OnsetClassification, RunningSumsMeasureWhatTheLineGives)
{
    const std::vector<float> sounds[] = { sounds::tone (200, 180, 120, 0.5f, 3),
                                          sounds::noiseBurst (80, 25, 7000, true, 0.6f) };
    for (const auto& sound : sounds)
    {
        sj::Onsets o;
        o.prepare (kRate);
        struct Case
        {
            int age, maxFrames;
            bool withPitch;
        };
        const Case cases[] = { { 1, 2048, false },         { 960, 2048, false },  { 2048, 2048, false },
                               { 2500, 2048, false },      { 1700, o.finalFrames, true },
                               { o.finalFrames, o.finalFrames, true }, { o.finalFrames, 1000, true } };
        for (const Case& c : cases)
        {
            vk::DelayLine high, low;
            high.prepare ((int) kRate);
            low.prepare ((int) kRate);
            high.write (0.0f);
            low.write (0.0f);
            o.numPending = 1;
            o.pending[0] = sj::PendingOnset {};
            feedHit (o, high, low, sound, c.age);
            const sj::PendingOnset& hit = o.pending[0];
            const sj::OnsetFeatures a = o.measurePending (high, low, hit, c.age, c.maxFrames, c.withPitch);
            const sj::OnsetFeatures b = o.measure (high, low, hit, c.age, c.maxFrames, c.withPitch);
            SCOPED_TRACE (testing::Message() << "age " << c.age << " cap " << c.maxFrames);
            EXPECT_EQ (hit.sums.m, c.age) << "every frame since the detection is in the sums";
            EXPECT_EQ (a.m, std::min (c.age, c.maxFrames));
            EXPECT_EQ (a.m, b.m);
            EXPECT_EQ (a.peakHigh, b.peakHigh);
            EXPECT_EQ (a.peakLow, b.peakLow);
            EXPECT_EQ (a.brightness, b.brightness);
            EXPECT_EQ (a.centroid, b.centroid);
            EXPECT_EQ (a.zeroRate, b.zeroRate);
            EXPECT_EQ (a.peakMs, b.peakMs);
            EXPECT_EQ (a.windowMs, b.windowMs);
            EXPECT_EQ (a.pitchRan, b.pitchRan);
            EXPECT_EQ (a.periodicity, b.periodicity);
            EXPECT_EQ (a.f0, b.f0);
        }
    }
}

TEST (OnsetClassification, KnownSoundsGetTheirKinds)
{
    const KindCase cases[] = {
        { "dull rim click", sounds::noiseBurst (30, 4, 1500, false, 0.8f), sj::KLICK, false },
        { "bright hi-hat", sounds::noiseBurst (80, 25, 7000, true, 0.6f), sj::TICK, false },
        { "kick below 120 Hz", sounds::kick (0.9f), sj::KLICK, true },
        { "bell at 880 Hz", sounds::tone (300, 880, 200, 0.5f, 2), sj::TON, false },
        { "marimba at 600 Hz", sounds::tone (300, 600, 120, 0.5f, 2), sj::TON, false },
        { "dark noise burst with a soft attack", sounds::noiseBurst (300, 80, 900, false, 1.5f, 22.0), sj::BRUS, false },
    };
    for (const auto& c : cases)
    {
        const uint16_t k = publishedKind (c.sound);
        ASSERT_NE (k, 0xFFFF) << c.name << ": no hit at the sound's start";
        if (! c.kick)
        {
            EXPECT_EQ (k & 7u, c.kind) << c.name;
        }
        EXPECT_EQ ((k & sj::kKickMark) != 0, c.kick) << c.name;
    }
}

} // namespace

namespace
{
struct KindCount
{
    int kinds[5] {};
    int kicks = 0;
    int total = 0;
};

KindCount classify (const MonoAudio& a)
{
    std::vector<float> x ((size_t) (0.5 * a.rate), 0.0f);
    x.insert (x.end(), a.samples.begin(), a.samples.end());
    x.resize (x.size() + (size_t) (0.5 * a.rate), 0.0f);
    sj::Params p;
    p.spjall = 0.0f;
    KindCount c;
    for (const auto& e : runEngine (p, x, x, 120.0, a.rate).events)
    {
        ++c.kinds[e.kind & 7u];
        c.kicks += (e.kind & sj::kKickMark) ? 1 : 0;
        ++c.total;
    }
    return c;
}

TEST (OnsetClassification, SpokenSyllablesAreMostlyVoice)
{
    for (const char* word : { "ja", "hej" })
    {
        const MonoAudio a = speak (word);
        if (a.samples.empty())
            GTEST_SKIP() << "espeak-ng is not installed";
        const KindCount c = classify (a);
        ASSERT_GT (c.total, 0) << word;
        EXPECT_GT (2 * c.kinds[sj::ROST], c.total) << word << ": RÖST should be the majority";
        EXPECT_EQ (c.kinds[sj::TICK], 0) << word;
    }
}

TEST (OnsetClassification, RealDrumLoopsComeOutPlausible)
{
    const std::string dir = "/usr/share/sonic-pi/samples/";
    struct Row
    {
        const char* file;
        bool ticksLead;
        bool kicksMarked;
    };
    for (auto r : { Row { "loop_amen.flac", true, false }, Row { "loop_compus.flac", true, false },
                    Row { "loop_breakbeat.flac", false, true } })
    {
        const MonoAudio a = readMono (dir + r.file);
        if (a.samples.empty())
            GTEST_SKIP() << "sonic-pi-samples is not installed";
        const KindCount c = classify (a);
        EXPECT_GT (c.total, 4) << r.file;
        if (r.ticksLead)
        {
            for (int k = 0; k < 5; ++k)
                EXPECT_GE (c.kinds[sj::TICK], c.kinds[k]) << r.file << ": the hats should lead";
        }
        if (r.kicksMarked)
        {
            EXPECT_GT (c.kicks, 0) << r.file;
        }
        EXPECT_EQ (c.kinds[sj::TON] + c.kinds[sj::ROST] > c.total / 2, false) << r.file << ": drums are not voices";
    }
}
} // namespace
