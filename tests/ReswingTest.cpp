#include "AllocationCounter.h"
#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <set>

#include "family/Dna.h"
#include "family/Float4.h"
#include "family/Hash.h"
#include "engine/Reswing.h"

#include <random>

namespace
{
// In the build the run forms dispatch to: where that build fuses a multiply and an add, the
// frame-by-frame reference must fuse it too.
VK_ALSO_AVX2 void processOne (sj::Reswing& reswing, float l, float r, int64_t now, float& outL, float& outR)
{
    reswing.process (l, r, now, outL, outR);
}

constexpr double kRate = 48000.0;

// One impulse per sixteenth from sixteenth 4 on, each `lateBy` sixteenths after its grid line.
struct ClickTrain
{
    std::vector<float> signal;
    std::vector<int> at;
};

ClickTrain clickTrain (double bpm, int sixteenths, double lateBy = 0.0)
{
    const double per16th = 60.0 * kRate / bpm / 4.0;
    ClickTrain t;
    t.signal.assign ((size_t) ((sixteenths + 4) * per16th), 0.0f);
    for (int k = 4; k < sixteenths; ++k)
    {
        const int pos = (int) std::lround ((k + lateBy) * per16th);
        t.signal[(size_t) pos] = 0.8f;
        t.at.push_back (pos);
    }
    return t;
}

// Where each click's largest output sample lies, searched around its input position.
std::vector<int> arrivals (const std::vector<float>& out, const std::vector<int>& at, int latency, int reach)
{
    std::vector<int> found;
    for (int pos : at)
    {
        int best = -1;
        float peak = 0.0f;
        for (int i = std::max (0, pos + latency - reach); i < std::min ((int) out.size(), pos + latency + reach); ++i)
            if (std::abs (out[(size_t) i]) > peak)
            {
                peak = std::abs (out[(size_t) i]);
                best = i;
            }
        found.push_back (best);
    }
    return found;
}

sj::Params swingParams (float spjall, int dna, float svang, float mangd)
{
    sj::Params p;
    p.spjall = spjall;
    p.dna = dna;
    p.svang = svang;
    p.mangd = mangd;
    p.stoka = 0.0f;
    // Only the reswing moves anything here.
    p.band = p.tonhojd = p.tid = p.filter = p.isbildning = p.kast = p.rum = 0.0f;
    return p;
}

// Arrival shift of every click against the same train with the valve closed.
std::vector<int> shifts (const sj::Params& p, double bpm, double lateBy, sj::Engine* engine = nullptr)
{
    const ClickTrain t = clickTrain (bpm, 36, lateBy);
    sj::Params closed = p;
    closed.spjall = 0.0f;
    const auto ref = runEngine (closed, t.signal, t.signal, bpm);
    const auto run = runEngine (p, t.signal, t.signal, bpm, kRate, 512, 0.0, true, engine);
    const int reach = 1700;
    const auto a = arrivals (ref.l, t.at, 2462, reach);
    const auto b = arrivals (run.l, t.at, 2462, reach + 1536);
    std::vector<int> d;
    for (size_t i = 0; i < a.size(); ++i)
        d.push_back (b[i] - a[i]);
    return d;
}

struct TimingCase
{
    const char* name;
    float spjall;
    int dna;
    float svang, mangd;
    double bpm, lateBy;
    int expectOdd, expectEven; // samples
};

class ReswingTiming : public ::testing::TestWithParam<TimingCase>
{
};

TEST_P (ReswingTiming, HitsArriveWhereTheTemplateSays)
{
    const auto& c = GetParam();
    const auto d = shifts (swingParams (c.spjall, c.dna, c.svang, c.mangd), c.bpm, c.lateBy);
    // Clicks start at sixteenth 4; index i is sixteenth i + 4.
    for (size_t i = 0; i < d.size(); ++i)
    {
        int expected = (i % 2 == 1) ? c.expectOdd : c.expectEven;
        if (i == 0 && expected < -300)
            expected = 0;
        EXPECT_NEAR (d[i], expected, 3) << c.name << ", sixteenth " << i + 4;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Cases, ReswingTiming,
    ::testing::Values (
        // 0.16 sixteenths of 6000 samples on the off-beats.
        TimingCase { "shuffle", 1.0f, 1, 1.0f, 1.0f, 120.0, 0.0, 960, 0 },
        TimingCase { "shuffle overshot by svang 1.2", 1.0f, 1, 1.2f, 1.0f, 120.0, 0.0, 1152, 0 },
        TimingCase { "valve closed", 0.0f, 1, 1.0f, 1.0f, 120.0, 0.0, 0, 0 },
        TimingCase { "mangd 0", 1.0f, 1, 1.0f, 0.0f, 120.0, 0.0, 0, 0 },
        // 0.2 sixteenths late on a straight template is pulled back to the grid (the first
        // such hit leaves unmoved: it was seen too late to be played 25 ms early).
        TimingCase { "late hits pulled earlier", 1.0f, 0, 1.0f, 1.0f, 120.0, 0.2, -1200, -1200 },
        // 0.16 x 1.2 of an 18000-sample sixteenth would be 3456: held at 32 ms.
        TimingCase { "clamped to 32 ms", 1.0f, 1, 1.2f, 1.0f, 40.0, 0.0, 1536, 0 }),
    [] (const auto& info) {
        std::string n = info.param.name;
        for (auto& ch : n)
            if (! std::isalnum ((unsigned char) ch))
                ch = '_';
        return n;
    });

TEST (Reswing, CustomTemplateTakesEffectThroughItsSlot)
{
    vk::Dna dna;
    for (int s = 0; s < 16; ++s)
    {
        dna.timing[s] = (s % 2) ? 0.25f : 0.0f;
        dna.accent[s] = 1.0f;
    }
    auto e = std::make_unique<sj::Engine>();
    e->prepare (kRate, 5);
    e->setCustomDna (dna);
    const auto d = shifts (swingParams (1.0f, 7, 1.0f, 1.0f), 120.0, 0.0, e.get());
    for (size_t i = 0; i < d.size(); ++i)
        EXPECT_NEAR (d[i], (i % 2 == 1) ? 1500 : 0, 3) << i + 4;
}

TEST (Reswing, CrossfadesAddNoDiscontinuities)
{
    // A steady tone with pitched hits over it: every move crossfades inside the tone.
    const double bpm = 120.0;
    ClickTrain t = clickTrain (bpm, 36);
    std::vector<float> x (t.signal.size());
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.2f * (float) std::sin (2.0 * 3.14159265358979 * 700.0 * (double) i / kRate);
    for (int pos : t.at)
        place (x, sounds::tone (60, 1800, 15, 0.4f, 1), pos);
    float inStep = 0.0f;
    for (size_t i = 1; i < x.size(); ++i)
        inStep = std::max (inStep, std::abs (x[i] - x[i - 1]));

    sj::Params p = swingParams (1.0f, 3, 1.2f, 1.0f);
    const auto run = runEngine (p, x, x, bpm);
    float outStep = 0.0f;
    for (size_t i = 1; i < run.l.size(); ++i)
        outStep = std::max (outStep, std::abs (run.l[i] - run.l[i - 1]));
    EXPECT_LE (outStep, inStep * 1.05f);
    EXPECT_GT (outStep, inStep * 0.3f) << "the output must carry the signal";
}

// Ghost notes of one pass: the sixteenth each one was played for.
std::vector<int64_t> ghostSixteenths (const std::vector<sj::OnsetEvent>& events)
{
    std::vector<int64_t> ks;
    for (const auto& e : events)
        if (e.ghost)
            ks.push_back (std::lround (4.0 * e.beat));
    return ks;
}

TEST (GhostNotes, NeedAGrainPlayOnlyOnEmptySixteenthsAndRepeatPerPosition)
{
    const double per16th = 6000.0;
    std::vector<float> x ((size_t) (96 * per16th), 0.0f);
    // Bars 0-5: bells only (TON, no grain). Then a hi-hat on every beat of bars 6 and 7.
    for (int k = 0; k < 64; k += 4)
        place (x, sounds::tone (200, 880, 60, 0.4f, 2), (int) (k * per16th));
    std::set<int64_t> hats;
    for (int k = 64; k < 96; k += 4)
    {
        place (x, sounds::noiseBurst (40, 8, 7000, true, 0.6f), (int) (k * per16th));
        hats.insert (k);
    }

    sj::Params p = swingParams (1.0f, 3, 1.0f, 1.0f);
    p.stoka = 1.0f;
    const auto first = runEngine (p, x, x);
    const auto ghosts = ghostSixteenths (first.events);
    ASSERT_FALSE (ghosts.empty());
    for (auto k : ghosts)
    {
        EXPECT_GT (k, 64) << "no ghost before a KLICK or TICK grain exists";
        EXPECT_EQ (hats.count (k), 0u) << "ghost on a sixteenth with a hit: " << k;
    }

    const auto second = runEngine (p, x, x);
    EXPECT_EQ (ghostSixteenths (second.events), ghosts);
    EXPECT_EQ (first.l, second.l);

    // Stopped: no ghosts at all.
    const auto stopped = runEngine (p, x, x, 120.0, kRate, 512, 0.0, false);
    EXPECT_TRUE (ghostSixteenths (stopped.events).empty());
}

TEST (Reswing, KickNeverMovesOrChangesLevel)
{
    std::vector<float> x ((size_t) (3 * kRate), 0.0f);
    // Kicks on the off-beat sixteenths, where the shuffle would move anything else.
    for (int k = 5; k < 22; k += 4)
        place (x, sounds::kick (0.9f), k * 6000);
    sj::Params closed = swingParams (0.0f, 1, 1.0f, 1.0f);
    sj::Params open = swingParams (1.0f, 1, 1.0f, 1.0f);
    const auto ref = runEngine (closed, x, x);
    const auto run = runEngine (open, x, x);
    int kicks = 0;
    for (const auto& e : run.events)
    {
        kicks += (e.kind & sj::kKickMark) ? 1 : 0;
        if (e.kind & sj::kKickMark)
        {
            EXPECT_EQ (e.shift, 0.0f);
        }
    }
    EXPECT_GE (kicks, 4);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR (run.l[i], ref.l[i], 1e-6f) << i;
}

TEST (Reswing, ProcessStillAllocatesNothingWithHitsAndGhosts)
{
    auto e = std::make_unique<sj::Engine>();
    e->prepare (kRate, 5);
    std::vector<float> x ((size_t) (2 * kRate), 0.0f);
    for (int k = 0; k < 30; ++k)
        place (x, sounds::noiseBurst (40, 8, 7000, true, 0.6f, 0.0, (unsigned) k), k * 3000 + 500);
    std::vector<float> r = x;
    sj::Params p = swingParams (1.0f, 3, 1.2f, 1.0f);
    p.stoka = 1.0f;
    size_t allocations = 0;
    {
        AllocationScope scope;
        for (int o = 0; o < (int) x.size(); o += 256)
            e->process (p, 120.0, o / 24000.0, true, x.data() + o, r.data() + o, 256);
        allocations = scope.allocations();
    }
    EXPECT_EQ (allocations, 0u);
    e->readView ([] (const sj::View& v) { EXPECT_NE (v.eventWrite, 0); });
}
// The engine hands the reswing runs of frames and lets it catch up wherever a hit's move, a
// new grain or a ghost decision comes in. Played that way, with moves that crossfade, removed
// hits, a grain and ghosts, it must give what frame by frame gives, to the bit.
TEST (Reswing, RunsWithCatchUpsGiveWhatSingleFramesGive)
{
    const int32_t latSwing = 1920, maxShift = 1536;
    auto byFrame = std::make_unique<sj::Reswing>();
    auto byRun = std::make_unique<sj::Reswing>();
    byFrame->prepare (kRate, latSwing, maxShift);
    byRun->prepare (kRate, latSwing, maxShift);

    const vk::Dna dna = vk::dnaTable (3).dna;
    sj::Reswing::Block block;
    block.dna = &dna;
    block.svang = 1.0f;
    block.amount = 1.0f;
    block.stokaAmount = 1.0f;
    block.samplesPer16th = 2000.0;

    std::mt19937 rng (11);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    vk::DelayLine analysis;
    analysis.prepare ((int) kRate);

    const int frames = 160000;
    std::vector<float> inL ((size_t) frames), inR ((size_t) frames), l1 ((size_t) frames), r1 ((size_t) frames),
        l2 ((size_t) frames), r2 ((size_t) frames);
    for (int i = 0; i < frames; ++i)
    {
        inL[(size_t) i] = noise (rng);
        inR[(size_t) i] = noise (rng);
    }

    int moved = 0, ghosts = 0, done = 0, run = 0;
    auto catchUp = [&] (int upTo) { // byRun plays frames done .. upTo - 1 in uneven runs
        while (done < upTo)
        {
            const int n = std::min ({ upTo - done, sj::Reswing::kMaxRun, 1 + (run++ * 37) % sj::Reswing::kMaxRun });
            byRun->processRun (inL.data() + done, inR.data() + done, done, n, l2.data() + done, r2.data() + done);
            done += n;
        }
    };
    for (int i = 0; i < frames; ++i)
    {
        analysis.write (inL[(size_t) i]);
        const double inBeat = i / (4.0 * block.samplesPer16th);
        if (i % 2900 == 1000) // a hit seen 20 ms ago, off its grid line by a varying amount
        {
            catchUp (i);
            sj::Reswing::Hit hit;
            hit.pos = i - 960;
            hit.beat = hit.pos / (4.0 * block.samplesPer16th);
            hit.sixteenth = (int64_t) std::floor (0.5 + 4.0 * hit.beat);
            hit.peak = (i / 2900) % 4 == 3 ? 0.01f : 0.5f; // every fourth a weak one
            hit.averageLevel = 0.3f;
            hit.windowPeak = 0.5f;
            hit.preLevel = 0.01f;
            const auto a = byFrame->planMove (hit, block, 7, i);
            const auto b = byRun->planMove (hit, block, 7, i);
            ASSERT_EQ (a.samples, b.samples);
            moved += a.samples != 0.0f ? 1 : 0;
            if (i == 1000)
            {
                byFrame->captureGrain (analysis, 3000, 2880);
                byRun->captureGrain (analysis, 3000, 2880);
            }
        }
        if (byFrame->ghostDecisionDue (inBeat))
        {
            catchUp (i);
            float s1 = 0.0f, s2 = 0.0f;
            const bool a = byFrame->scheduleGhost (block, inBeat, -1000.0, 7, i, s1);
            ASSERT_EQ (a, byRun->scheduleGhost (block, inBeat, -1000.0, 7, i, s2)) << i;
            ghosts += a ? 1 : 0;
        }
        processOne (*byFrame, inL[(size_t) i], inR[(size_t) i], i, l1[(size_t) i], r1[(size_t) i]);
    }
    catchUp (frames);
    EXPECT_GT (moved, 10);
    EXPECT_GT (ghosts, 3);
    for (int i = 0; i < frames; ++i)
    {
        ASSERT_EQ (l1[(size_t) i], l2[(size_t) i]) << "frame " << i;
        ASSERT_EQ (r1[(size_t) i], r2[(size_t) i]) << "frame " << i;
    }
}

} // namespace

namespace
{
TEST (Reswing, WeakHitsAreRemovedOnlyWhereThePositionSaysAndTheSameEachPass)
{
    // Loud hats on the beats, quiet ones on the sixteenths after them (909 RAK: ghost weights
    // below 0.05 there, so weak hits may go).
    const double per16th = 6000.0;
    std::vector<float> x ((size_t) (68 * per16th), 0.0f);
    std::vector<int> quiet;
    for (int k = 4; k < 64; ++k)
    {
        if (k % 4 == 0)
            place (x, sounds::noiseBurst (30, 6, 7000, true, 0.8f, 0.0, (unsigned) k), (int) (k * per16th));
        else if (k % 4 == 1)
        {
            place (x, sounds::noiseBurst (30, 6, 7000, true, 0.08f, 0.0, (unsigned) k), (int) (k * per16th));
            quiet.push_back (k);
        }
    }
    sj::Params keep = swingParams (1.0f, 0, 1.0f, 1.0f);
    sj::Params remove = keep;
    remove.stoka = 1.0f;
    const auto ref = runEngine (keep, x, x);
    const auto run = runEngine (remove, x, x);
    const auto again = runEngine (remove, x, x);
    EXPECT_EQ (run.l, again.l);

    auto peakNear = [] (const std::vector<float>& y, int at) {
        float p = 0.0f;
        for (int i = at + 2400; i < at + 2400 + 1500; ++i)
            p = std::max (p, std::abs (y[(size_t) i]));
        return p;
    };
    int removed = 0;
    for (int k : quiet)
    {
        const int at = (int) (k * per16th);
        const float ratio = peakNear (run.l, at) / peakNear (ref.l, at);
        const bool drawn = vk::unitRandom (sj::Engine::kSeed, k, vk::salt::weakHit) < 0.3f;
        // A hit counts as weak by its envelope at detection, so not every drawn one goes;
        // but none goes where the position's draw says no.
        // (Contrast scales the removal, so a held-down hit may keep part of its level.)
        if (ratio < 0.9f)
        {
            EXPECT_TRUE (drawn) << "sixteenth " << k << " was held down against its draw";
            ++removed;
        }
    }
    EXPECT_GT (removed, 0) << "the fixture should include removed hits";
}
} // namespace
