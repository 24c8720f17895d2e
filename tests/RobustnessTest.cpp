// The processor as hosts really drive it: any block partition, any rate, hostile samples and
// long runs at full feedback.
#include "DrumBus.h"
#include "FakePlayHead.h"
#include "link/LinkRing.h"
#include "processor/SpjallProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace
{
using Stereo = StereoSignal;

// Every section working: hits reswung with ghosts, tape and breathing at full depth, every
// hit kind thrown at full feedback, the largest room, automatic freezes, the link ring fed.
void openEverything (SpjallProcessor& p)
{
    for (auto [id, value] : { std::pair { "spjall", 1.0f }, { "mangd", 1.0f }, { "stoka", 1.0f }, { "band", 1.0f },
                              { "tonhojd", 1.0f }, { "tid", 1.0f }, { "filter", 1.0f }, { "kast", 1.0f },
                              { "aterkoppling", 0.9f }, { "kast_klick", 1.0f }, { "kast_tick", 1.0f },
                              { "kast_rost", 1.0f }, { "kast_ton", 1.0f }, { "kast_brus", 1.0f }, { "rum", 1.0f },
                              { "storlek", 1.0f }, { "isbildning", 1.0f }, { "slinga", 1.0f }, { "mix", 1.0f } })
        p.setParam (id, value);
}

// One bar of off-beat clicks as the feed, mixed in at half.
void playFeed (SpjallProcessor& p, double bpm, double rate)
{
    auto loop = std::make_shared<sj::FeedLoop>();
    const int frames = (int) (4.0 * 60.0 / bpm * rate);
    loop->left.assign ((size_t) frames, 0.0f);
    for (int b = 0; b < 8; ++b)
        loop->left[(size_t) ((2 * b + 1) * frames / 16)] = 0.6f;
    loop->right = loop->left;
    loop->bars = 1;
    auto bank = std::make_shared<sj::FeedBank>();
    bank->loops.push_back (loop);
    p.getFeed().publish (bank, juce::StringArray ("loop.wav"));
    p.setParam ("matning", 0.5f);
}

// What the display saw over a run: proof that the sections under test were busy.
struct Seen
{
    bool thrown = false, ghost = false, frozen = false, sending = false;
    std::vector<sj::OnsetEvent> events;
};

// Runs `in` through processBlock in blocks of nextSize() frames (stereo, or the left side alone
// on a mono bus). The play head states the transport at every block start, or only in the
// first block as LV2 hosts do when nothing changes; the processor holds it from there.
Stereo render (SpjallProcessor& p, const Stereo& in, double bpm, double startPpq, double rate,
               const std::function<int()>& nextSize, bool positionEveryBlock, Seen* seen = nullptr)
{
    FakePlayHead head;
    p.setPlayHead (&head);
    Stereo out = in;
    const int channels = p.getTotalNumOutputChannels();
    const int total = (int) in.l.size();
    juce::MidiBuffer midi;
    int lastWrite = 0;
    for (int done = 0; done < total;)
    {
        const int n = std::min (nextSize(), total - done);
        if (positionEveryBlock || done == 0)
            head.info = position (bpm, startPpq + done * bpm / 60.0 / rate, true);
        else
            head.info.reset();
        float* ch[2] = { out.l.data() + done, out.r.data() + done };
        juce::AudioBuffer<float> block (ch, channels, n);
        p.processBlock (block, midi);
        if (seen != nullptr)
            p.getEngine().readView ([&] (const sj::View& v) {
                for (int w = lastWrite; w != v.eventWrite; w = (w + 1) % sj::kNumViewEvents)
                {
                    seen->thrown |= v.events[w].thrown != 0;
                    seen->ghost |= v.events[w].ghost != 0;
                    seen->events.push_back (v.events[w]);
                }
                lastWrite = v.eventWrite;
                seen->frozen |= v.frostState == sj::Frost::frozen;
                seen->sending |= v.slingaActive;
            });
        done += n;
    }
    p.setPlayHead (nullptr);
    return out;
}

std::unique_ptr<SpjallProcessor> preparedProcessor (double rate, int maxBlock, int channels = 2)
{
    auto p = std::make_unique<SpjallProcessor>();
    if (channels == 1)
    {
        auto layout = p->getBusesLayout();
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
        p->setBusesLayout (layout);
    }
    p->setRateAndBufferSizeDetails (rate, maxBlock);
    p->prepareToPlay (rate, maxBlock);
    return p;
}

int firstDifference (const Stereo& a, const Stereo& b, int channels)
{
    for (size_t i = 0; i < a.l.size(); ++i)
        if (a.l[i] != b.l[i] || (channels > 1 && a.r[i] != b.r[i]))
            return (int) i;
    return -1;
}

// Block partitions a host may use.
struct Partition
{
    const char* name;
    std::function<std::function<int()>()> make; // a fresh size source per run
};

std::function<int()> fixed (int n)
{
    return [n] { return n; };
}

const Partition partitions[] = {
    { "1", [] { return fixed (1); } },
    { "7", [] { return fixed (7); } },
    { "64", [] { return fixed (64); } },
    { "333", [] { return fixed (333); } },
    { "2049", [] { return fixed (2049); } },
    { "8192", [] { return fixed (8192); } },
    { "random 1..8192", [] { return std::function<int()> ([rng = std::mt19937 (7)]() mutable {
          return std::uniform_int_distribution<int> (1, 8192) (rng); }); } },
    { "random 1..16 and 8192", [] { return std::function<int()> ([rng = std::mt19937 (9)]() mutable {
          return rng() % 4 == 0 ? 8192 : 1 + (int) (rng() % 16); }); } },
};

// 2^-14 beats per frame at 48 kHz: every position is exact in binary, so no partition can
// round a position differently, and every sixteenth (4096 frames) falls exactly on a frame.
constexpr double kExactBpm = 60.0 * 48000.0 / 16384.0;

struct BlockRow
{
    const char* name;
    double bpm;
    bool positionEveryBlock;
    int channels;
};

void PrintTo (const BlockRow& r, std::ostream* os) { *os << r.name; }

class BlockSizes : public ::testing::TestWithParam<BlockRow>
{
};

// Starting in bar 3 puts an automatic freeze (bar 3, sixteenth 14) inside the run.
//
// With exact positions the output must be bit for bit the same. At 120 BPM a position such as
// 12.0625 + 0.25 k lands exactly on a frame, and ppq + i x (bpm / 60 / rate) rounds it to either
// side of the line depending on where the block began, so a decision taken there may come one
// frame later. Seen so far only in ghost notes (floor (4 beat - 0.25)): such a ghost may move
// by that one frame, and the output must be identical up to the first one that did.
TEST_P (BlockSizes, AnyPartitionGivesTheOutputOfOneFixedSize)
{
    const BlockRow row = GetParam();
    const double rate = 48000.0, startPpq = 12.0;
    const double beatsPerFrame = row.bpm / 60.0 / rate;
    const int frames = (int) (4.5 * rate);
    const Stereo in = drumBus (frames, row.bpm, rate);

    auto run = [&] (const std::function<int()>& sizes, Seen& seen) {
        auto p = preparedProcessor (rate, 8192, row.channels);
        openEverything (*p);
        playFeed (*p, row.bpm, rate);
        return render (*p, in, row.bpm, startPpq, rate, sizes, row.positionEveryBlock, &seen);
    };
    // A ghost's event beat is its deciding frame's inBeat less a sixteenth's quarter.
    auto ghostFrame = [&] (const sj::OnsetEvent& e) {
        return (int) std::lround (((double) e.beat + 0.0625 - startPpq) / beatsPerFrame);
    };
    auto onGhostLine = [&] (int frame) {
        const double x = 4.0 * (startPpq + frame * beatsPerFrame) - 0.25;
        return std::abs (x - std::round (x)) < 1e-9;
    };

    Seen seen;
    const Stereo reference = run (fixed (512), seen);
    EXPECT_TRUE (seen.thrown && seen.ghost && seen.frozen && seen.sending)
        << "thrown " << seen.thrown << " ghost " << seen.ghost << " frozen " << seen.frozen << " sending " << seen.sending;

    for (const auto& partition : partitions)
    {
        Seen other;
        const Stereo out = run (partition.make(), other);
        ASSERT_EQ (other.events.size(), seen.events.size()) << "blocks of " << partition.name;
        int firstMove = -1;
        for (size_t i = 0; i < seen.events.size(); ++i)
        {
            const sj::OnsetEvent &a = seen.events[i], &b = other.events[i];
            if (std::memcmp (&a, &b, sizeof (a)) == 0)
                continue;
            const int fa = ghostFrame (a), fb = ghostFrame (b);
            const bool movedOffItsLine = a.ghost && b.ghost && a.shift == b.shift && a.kind == b.kind
                                         && std::abs (fa - fb) == 1 && onGhostLine (std::min (fa, fb));
            EXPECT_TRUE (movedOffItsLine && row.bpm != kExactBpm)
                << "blocks of " << partition.name << ": event " << i << " at frame " << fa << " became " << fb;
            if (firstMove < 0)
                firstMove = std::min (fa, fb);
        }
        const int firstDiff = firstDifference (reference, out, row.channels);
        if (firstMove < 0)
            EXPECT_EQ (firstDiff, -1) << "blocks of " << partition.name;
        else
            EXPECT_TRUE (firstDiff == -1 || firstDiff >= firstMove)
                << "blocks of " << partition.name << ": output differs at " << firstDiff << ", first ghost moved at "
                << firstMove;
    }
}

INSTANTIATE_TEST_SUITE_P (Transports, BlockSizes,
                          ::testing::Values (BlockRow { "exact tempo, position every block", kExactBpm, true, 2 },
                                             BlockRow { "exact tempo, position once", kExactBpm, false, 2 },
                                             BlockRow { "exact tempo, mono", kExactBpm, true, 1 },
                                             BlockRow { "120 BPM, position every block", 120.0, true, 2 },
                                             BlockRow { "120 BPM, position once", 120.0, false, 2 }),
                          [] (const auto& info) {
                              std::string s = info.param.name;
                              for (auto& c : s)
                                  if (! std::isalnum ((unsigned char) c))
                                      c = '_';
                              return s;
                          });
} // namespace

namespace
{
uint64_t ringCount (int channel)
{
    std::ifstream in (vk::LinkRing::defaultPath(), std::ios::binary);
    in.seekg (channel * vk::LinkRing::kChannelBytes + 8);
    uint64_t count = 0;
    in.read (reinterpret_cast<char*> (&count), sizeof (count));
    return count;
}

struct RateRow
{
    double rate;
    int latency;             // 40 ms + 10 ms, each rounded to frames, + 64
    uint64_t recorderFrames; // five minutes, whole 1024-frame blocks
};

void PrintTo (const RateRow& r, std::ostream* os) { *os << r.rate << " Hz"; }

class SampleRates : public ::testing::TestWithParam<RateRow>
{
};

// One second of a click through the dry path while the ring is fed at full send.
TEST_P (SampleRates, LatencyRingStepAndRecorderFollowTheRate)
{
    const RateRow row = GetParam();
    auto p = std::make_unique<SpjallProcessor>();
    p->setParam ("guldmin", 0.0f);
    p->setParam ("spjall", 1.0f);
    p->setParam ("slinga", 1.0f);
    p->setParam ("slingakanal", 4.0f);
    p->setParam ("mix", 0.0f);
    p->setRateAndBufferSizeDetails (row.rate, 512);
    p->prepareToPlay (row.rate, 512);

    EXPECT_EQ (p->getLatencySamples(), row.latency);
    const auto& recorder = p->getEngine().recorder;
    EXPECT_EQ (recorder.capacity, row.recorderFrames);
    EXPECT_EQ (recorder.sampleRate, row.rate);
    EXPECT_EQ (std::lround ((double) recorder.capacity / row.rate / 60.0), 5);

    const int frames = (int) row.rate;
    const int clickAt = 1000;
    Stereo in { std::vector<float> ((size_t) frames, 0.0f), std::vector<float> ((size_t) frames, 0.0f) };
    in.l[clickAt] = in.r[clickAt] = 0.5f;
    const uint64_t ringBefore = ringCount (3);
    const double bpm = 120.0, startPpq = 8.0;
    const Stereo out = render (*p, in, bpm, startPpq, row.rate, fixed (512), true);

    // The dry path and the limiter's look-ahead together are the reported latency less the
    // read-after-write frame.
    int peak = 0;
    for (int i = 0; i < frames; ++i)
        if (std::abs (out.l[(size_t) i]) > std::abs (out.l[(size_t) peak]))
            peak = i;
    EXPECT_EQ (peak, clickAt + row.latency - 1);
    EXPECT_NEAR (out.l[(size_t) peak], 0.5f, 0.05f);

    // The ring runs at 48 kHz whatever the host's rate.
    EXPECT_NEAR ((double) (ringCount (3) - ringBefore), 48000.0, 1.0);
    EXPECT_EQ (recorder.written.load(), (uint64_t) frames);

    // The display's beat is that of the sample leaving the engine, before the limiter.
    float beat = 0.0f;
    p->getEngine().readView ([&] (const sj::View& v) { beat = v.beat; });
    EXPECT_NEAR (beat, startPpq + (frames - (row.latency - 64)) * bpm / 60.0 / row.rate, 1e-5);
}

INSTANTIATE_TEST_SUITE_P (HostRates, SampleRates,
                          ::testing::Values (RateRow { 22050.0, 1167, 6614016 }, RateRow { 32000.0, 1664, 9600000 },
                                             RateRow { 44100.0, 2269, 13229056 }, RateRow { 48000.0, 2464, 14399488 },
                                             RateRow { 88200.0, 4474, 26459136 }, RateRow { 96000.0, 4864, 28800000 },
                                             RateRow { 176400.0, 8884, 52919296 }, RateRow { 192000.0, 9664, 57600000 }),
                          [] (const auto& info) { return std::to_string ((int) info.param.rate); });
} // namespace

namespace
{
bool allFinite (const Stereo& s, size_t from = 0)
{
    for (size_t i = from; i < s.l.size(); ++i)
        if (! std::isfinite (s.l[i]) || ! std::isfinite (s.r[i]))
            return false;
    return true;
}

double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (to - from));
}

struct Section
{
    const char* name;
    std::vector<std::pair<const char*, float>> params;
    bool holdFreezeFromBurst; // the frozen piece is the cell the burst falls in
    bool burstInFeed;         // the feed's loop carries the burst, the host input is clean
};

const Section sections[] = {
    { "echo at full feedback",
      { { "spjall", 1.0f }, { "kast", 1.0f }, { "aterkoppling", 0.9f }, { "kast_klick", 1.0f }, { "kast_tick", 1.0f },
        { "kast_rost", 1.0f }, { "kast_ton", 1.0f }, { "kast_brus", 1.0f }, { "rum", 0.0f } },
      false, false },
    { "largest room", { { "spjall", 1.0f }, { "kast", 0.0f }, { "rum", 1.0f }, { "storlek", 1.0f } }, false, false },
    { "tape at full depth",
      { { "spjall", 1.0f }, { "kast", 0.0f }, { "rum", 0.0f }, { "band", 1.0f }, { "tonhojd", 1.0f }, { "tid", 1.0f } },
      false, false },
    { "freeze held over the burst", { { "spjall", 0.5f }, { "isbildning", 0.0f } }, true, false },
    { "feed loop with the burst", { { "spjall", 1.0f } }, false, true },
};

void PrintTo (const Section& s, std::ostream* os) { *os << s.name; }

class NonFinite : public ::testing::TestWithParam<Section>
{
};

// A burst of NaN or infinity counts as silence: the output is finite throughout and is exactly
// what the same run with zeros in the burst's place gives, so no echo, room, tape, freeze or
// filter state keeps anything of it.
TEST_P (NonFinite, BurstActsAsSilenceAndLeavesNothingBehind)
{
    const Section& section = GetParam();
    const double rate = 48000.0, bpm = 120.0;
    const int frames = (int) (4.0 * rate);
    // 100 ms from just before beat 4, so the frozen piece (an eighth) holds it.
    const int burstAt = 23000, burstLength = 4800;
    const Stereo clean = drumBus (frames, bpm, rate);

    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::pair<const char*, std::function<float (int)>> kinds[] = {
        { "NaN", [=] (int) { return nan; } },
        { "+inf", [=] (int) { return inf; } },
        { "-inf", [=] (int) { return -inf; } },
        { "mixed", [=] (int i) { return i % 3 == 0 ? nan : i % 3 == 1 ? inf : -inf; } },
    };

    auto run = [&] (const std::function<float (int)>* burst) {
        auto p = preparedProcessor (rate, 512);
        for (const auto& [id, value] : section.params)
            p->setParam (id, value);
        Stereo in = clean;
        if (section.burstInFeed)
        {
            // A one-bar loop at the input's tempo, carrying the burst at the same offset.
            auto loop = std::make_shared<sj::FeedLoop>();
            const int loopFrames = (int) (4.0 * 60.0 / bpm * rate);
            loop->left.assign (clean.l.begin(), clean.l.begin() + loopFrames);
            loop->right.assign (clean.r.begin(), clean.r.begin() + loopFrames);
            // Silent frames either side: the loop is read with interpolation, so a burst sample
            // would otherwise also reach its neighbours' reads.
            for (int i = -2; i < burstLength + 2; ++i)
                loop->left[(size_t) (burstAt + i)] = loop->right[(size_t) (burstAt + i)]
                    = burst != nullptr && i >= 0 && i < burstLength ? (*burst) (i) : 0.0f;
            loop->bars = 1;
            auto bank = std::make_shared<sj::FeedBank>();
            bank->loops.push_back (loop);
            p->getFeed().publish (bank, juce::StringArray ("loop.wav"));
            p->setParam ("matning", 1.0f);
        }
        else
        {
            for (int i = 0; i < burstLength; ++i)
                in.l[(size_t) (burstAt + i)] = in.r[(size_t) (burstAt + i)] = burst != nullptr ? (*burst) (i) : 0.0f;
        }
        if (! section.holdFreezeFromBurst)
            return render (*p, in, bpm, 0.0, rate, fixed (512), true);

        const int split = burstAt / 512 * 512;
        Stereo first { { in.l.begin(), in.l.begin() + split }, { in.r.begin(), in.r.begin() + split } };
        Stereo rest { { in.l.begin() + split, in.l.end() }, { in.r.begin() + split, in.r.end() } };
        first = render (*p, first, bpm, 0.0, rate, fixed (512), true);
        p->setParam ("avfrost", 1.0f);
        Seen seen;
        rest = render (*p, rest, bpm, split * bpm / 60.0 / rate, rate, fixed (512), true, &seen);
        EXPECT_TRUE (seen.frozen);
        first.l.insert (first.l.end(), rest.l.begin(), rest.l.end());
        first.r.insert (first.r.end(), rest.r.begin(), rest.r.end());
        return first;
    };

    const Stereo silenced = run (nullptr);
    EXPECT_GT (rms (silenced.l, (size_t) frames - 24000, (size_t) frames), 0.01);
    for (const auto& [kind, burst] : kinds)
    {
        const Stereo out = run (&burst);
        EXPECT_TRUE (allFinite (out)) << kind;
        EXPECT_EQ (firstDifference (out, silenced, 2), -1) << kind;
    }
}

INSTANTIATE_TEST_SUITE_P (FeedbackPaths, NonFinite, ::testing::ValuesIn (sections), [] (const auto& info) {
    std::string s = info.param.name;
    for (auto& c : s)
        if (! std::isalnum ((unsigned char) c))
            c = '_';
    return s;
});

// Finite but absurd levels (up to the largest float) must not overflow any state into infinity.
TEST (NonFinite, AbsurdLevelsLeaveTheOutputFiniteAndItRecovers)
{
    const double rate = 48000.0, bpm = 120.0;
    const int frames = (int) (12.0 * rate);
    const Stereo clean = drumBus (frames, bpm, rate);
    auto run = [&] (bool burst) {
        auto p = preparedProcessor (rate, 512);
        openEverything (*p);
        p->setParam ("isbildning", 0.0f);
        Stereo in = clean;
        if (burst)
            for (int i = 0; i < 4800; ++i)
                in.l[(size_t) (24000 + i)] = in.r[(size_t) (24000 + i)]
                    = (i % 2 == 0 ? 1.0f : -1.0f) * (i % 3 == 0 ? std::numeric_limits<float>::max() : 1e30f);
        return render (*p, in, bpm, 0.0, rate, fixed (512), true);
    };
    const Stereo reference = run (false), out = run (true);
    ASSERT_TRUE (allFinite (out));
    float peak = 0.0f;
    for (size_t i = 0; i < out.l.size(); ++i)
        peak = std::max ({ peak, std::abs (out.l[i]), std::abs (out.r[i]) });
    EXPECT_LE (peak, sj::Limiter::kCeiling);
    // The last two seconds are back at the clean run's level.
    const size_t from = (size_t) frames - 96000;
    const double level = rms (out.l, from, (size_t) frames), cleanLevel = rms (reference.l, from, (size_t) frames);
    EXPECT_GT (level, 0.5 * cleanLevel);
    EXPECT_LT (level, 2.0 * cleanLevel);
}
} // namespace

namespace
{
// Ten minutes at 48 kHz with everything open, the echo at full feedback and the output gain at
// its top: every sample finite and at or below the ceiling, and, the input being eight bars on a
// loop, the tenth minute as loud as the second: nothing builds up behind the limiter.
TEST (LongRun, TenMinutesWideOpenAtFullFeedbackStayUnderTheCeilingWithoutBuildingUp)
{
    const double rate = 48000.0, bpm = 120.0;
    const int block = 1024;
    const int barFrames = (int) (4.0 * 60.0 / bpm * rate);
    const Stereo bars = drumBus (8 * barFrames, bpm, rate);

    auto p = preparedProcessor (rate, block);
    openEverything (*p);
    p->setParam ("ut", 6.0f);
    FakePlayHead head;
    p->setPlayHead (&head);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    const auto minute = (int64_t) (60.0 * rate);
    const auto loopFrames = (int64_t) bars.l.size();
    float peak = 0.0f;
    int64_t nonFinite = 0;
    double energy[10] {};
    for (int64_t done = 0; done < 10 * minute; done += block)
    {
        for (int i = 0; i < block; ++i)
        {
            const auto k = (size_t) ((done + i) % loopFrames);
            buffer.setSample (0, i, bars.l[k]);
            buffer.setSample (1, i, bars.r[k]);
        }
        head.info = position (bpm, (double) done * bpm / 60.0 / rate, true);
        p->processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
            {
                const float x = buffer.getSample (c, i);
                nonFinite += std::isfinite (x) ? 0 : 1;
                peak = std::max (peak, std::abs (x));
                energy[(done + i) / minute] += (double) x * x;
            }
    }
    p->setPlayHead (nullptr);
    EXPECT_EQ (nonFinite, 0);
    EXPECT_LE (peak, sj::Limiter::kCeiling);
    const double second = std::sqrt (energy[1] / (2.0 * minute)), tenth = std::sqrt (energy[9] / (2.0 * minute));
    EXPECT_GT (second, 0.05);
    EXPECT_NEAR (tenth / second, 1.0, 0.25) << "RMS of minute two " << second << ", of minute ten " << tenth;
}

#if defined(__x86_64__) || defined(__SSE__)
// Denormals are flushed inside every block (FTZ and DAZ, MXCSR bits 15 and 6), so decaying
// tails never slow the recursive filters down, and the caller's mode comes back afterwards.
TEST (Denormals, EveryBlockRunsFlushedAndRestoresTheCallersMode)
{
    struct CsrPlayHead : FakePlayHead
    {
        mutable unsigned seen = 0;
        juce::Optional<PositionInfo> getPosition() const override
        {
            seen = _mm_getcsr();
            return FakePlayHead::getPosition();
        }
    };
    constexpr unsigned kFlush = 0x8040;
    auto p = preparedProcessor (48000.0, 256);
    CsrPlayHead head;
    head.info = position (120.0, 0.0, true);
    p->setPlayHead (&head);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;

    const unsigned saved = _mm_getcsr();
    _mm_setcsr (saved & ~kFlush);
    p->processBlock (buffer, midi);
    const unsigned after = _mm_getcsr();
    _mm_setcsr (saved);
    p->setPlayHead (nullptr);

    EXPECT_EQ (head.seen & kFlush, kFlush);
    EXPECT_EQ (after & kFlush, 0u);
}
#endif
} // namespace

namespace
{
// A host's time:Position is whatever bytes it sent: a tempo or beat that is not a number must not
// reach the engine, whose echo would keep it for good.
TEST (NonFinite, HostTempoOrPositionThatIsNotANumberIsIgnored)
{
    const double rate = 48000.0, bpm = 120.0;
    const int block = 512;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Row
    {
        const char* name;
        std::optional<double> bpm, ppq;
    };
    for (const auto& r : { Row { "NaN tempo", nan, 4.0 }, Row { "infinite tempo", inf, 4.0 },
                           Row { "NaN beat", bpm, nan }, Row { "infinite beat", bpm, -inf } })
    {
        auto p = preparedProcessor (rate, block);
        openEverything (*p);
        FakePlayHead head;
        p->setPlayHead (&head);
        const Stereo drums = drumBus ((int) (3.0 * rate), bpm, rate);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        bool finite = true;
        for (int done = 0; done + block <= (int) drums.l.size(); done += block)
        {
            buffer.copyFrom (0, 0, drums.l.data() + done, block);
            buffer.copyFrom (1, 0, drums.r.data() + done, block);
            const bool bad = done == 24 * block;
            head.info = position (bad ? r.bpm : bpm, bad ? r.ppq : done * bpm / 60.0 / rate, true);
            p->processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    finite = finite && std::isfinite (buffer.getSample (c, i));
        }
        p->setPlayHead (nullptr);
        EXPECT_TRUE (finite) << r.name;
        EXPECT_TRUE (std::isfinite (p->getPosition())) << r.name;
    }
}
} // namespace
