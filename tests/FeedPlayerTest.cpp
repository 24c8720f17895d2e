/*
 * Tests a player that mixes loops from a published bank into the host's audio, reading each loop
 * at the host's quarter-note position and moving between loops on bar boundaries with a crossfade.
 * `Host` drives the player one beat-long block at a time, and `play` turns the player's published
 * atomics (`feedShownCurrent`, `feedShownNext`) and the output level into a bar-by-bar record of
 * transitions. Every test publishes a bank, or leaves it null, before calling `process`. Later
 * tests check the loop chooser, that the audio path allocates nothing and takes no lock, and that
 * banks are freed off the audio thread. The loader tests read real FLAC files from a fixed sample
 * folder on disk.
 */
#include "AllocationCounter.h"
#include "processor/FeedLoader.h"
#include "processor/FeedPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using sj::FeedBank;
using sj::FeedLoop;
using sj::FeedPlayer;

// Change-length choices, passed to `process` as a float. The schedule cases show `kByte32`
// changing every 32 bars, `kByte16` every 16, and `kByteAv` only after `requestChange`.
constexpr int kByte16 = 0, kByte32 = 1, kByteAv = 3;
// Fade-length choices in bars, passed as the next float. `kFade8` runs from bar 24 to bar 32 and
// `kFade4` from 41 to 45; `kFade16` with 16-bar changes is cut to 8.
constexpr int kFade4 = 0, kFade8 = 1, kFade16 = 2;

// Sixteen frames of the same value on both channels. `trait1` is what `chooseFeedNext` measures
// distance by, so only the chooser tests set it.
std::shared_ptr<FeedLoop> constantLoop (float v, float trait1 = 0.0f)
{
    auto l = std::make_shared<FeedLoop>();
    l->left.assign (16, v);
    l->right.assign (16, v);
    l->trait1 = trait1;
    return l;
}

// Takes the vector by value, so the pointers can be moved into the bank rather than copied.
std::shared_ptr<FeedBank> bankOf (std::vector<std::shared_ptr<FeedLoop>> loops)
{
    auto b = std::make_shared<FeedBank>();
    for (auto& l : loops)
        b->loops.push_back (std::move (l));
    return b;
}

// A host at 240 BPM and 1 kHz: one bar is 1000 frames, one beat-long block 250.
struct Host
{
    // At 240 BPM a beat lasts a quarter second, which is 250 frames at 1000 Hz, and a four-beat
    // bar is 1000 frames.
    static constexpr double kRate = 1000.0, kBpm = 240.0;
    static constexpr int kBeat = 250;

    FeedPlayer player;
    int byteChoice = kByte32, overgang = kFade8;
    float matning = 1.0f;

    // `prepare` must come before any `process` call, so the constructor does it.
    Host() { player.prepare (kRate); }

    // One beat from quarter note q; returns the mean of its last half.
    float beat (double q, bool playing = true)
    {
        // Zeroed, so with `matning` 1 the output is the loop alone. The same buffer is passed as
        // both channels.
        float buf[kBeat] = {};
        // Arguments in order: tempo, position in quarter notes, whether the host plays, left,
        // right, frame count, blend amount, change choice, fade choice and a last value the tests
        // leave at zero.
        player.process (kBpm, q, playing, buf, buf, kBeat, matning, (float) byteChoice, (float) overgang, 0.0f);
        float sum = 0.0f;
        for (int i = kBeat / 2; i < kBeat; ++i)
            sum += buf[i];
        // Averages frames 125 to 249, which skips the frames at the start of the block where a
        // bass switch is still settling.
        return sum / (kBeat / 2);
    }
};

// What happened, bar by bar: where a transition began, where its loop was fully in, and where
// the bass on the output changed (the two loops are silence and DC 1, so the level shows the
// bass: their treble dies within a few frames).
struct Schedule
{
    // Bar indices in the order they were seen. A transition starting at bar 24 and fully in at 32
    // adds 24 to `starts` and 32 to `fullIn`.
    std::vector<int> starts, fullIn, bassSwitches;
};

Schedule play (Host& h, int bars, const std::vector<int>& pressAt = {})
{
    Schedule s;
    // Stays negative until after the first bar, so the first bar's initial loop is never counted
    // as a change.
    int shownCurrent = -2;
    float lastLevel = 0.0f;
    for (int bar = 0; bar < bars; ++bar)
    {
        float level = 0.0f;
        for (int b = 0; b < 4; ++b)
        {
            // Presses land only on the first beat of a listed bar, before that beat is processed.
            if (b == 0 && std::find (pressAt.begin(), pressAt.end(), bar) != pressAt.end())
                h.player.requestChange();
            const int wasNext = h.player.feedShownNext.load();
            level = h.beat (4.0 * bar + b);
            // A start counts only when `feedShownNext` goes from -1 to a loop during a bar's first
            // beat. This means a transition beginning off a bar line would not be recorded.
            if (b == 0 && wasNext < 0 && h.player.feedShownNext.load() >= 0)
                s.starts.push_back (bar);
        }
        // Read at the end of the bar: a new current loop means the incoming loop finished fading
        // in during this bar.
        if (shownCurrent >= 0 && h.player.feedShownCurrent.load() != shownCurrent)
            s.fullIn.push_back (bar);
        shownCurrent = h.player.feedShownCurrent.load();
        // The level is from the bar's last beat. Since the loops are 0 and 1, a jump of more than
        // 0.5 can only be the bass moving from one loop to the other.
        if (bar > 0 && std::abs (level - lastLevel) > 0.5f)
            s.bassSwitches.push_back (bar);
        lastLevel = level;
    }
    return s;
}

struct ScheduleCase
{
    const char* name;
    int byteChoice, overgang;
    std::vector<int> starts, fullIn, bassSwitches;
};

class FeedSchedule : public ::testing::TestWithParam<ScheduleCase>
{
};

// Two loops, silence and DC 1, are played for 100 bars with no presses, so every change comes from
// the change length alone.
TEST_P (FeedSchedule, TransitionsEndOnTheChangeBoundaryWithTheBassSwitchedHalfway)
{
    const auto& c = GetParam();
    Host h;
    h.byteChoice = c.byteChoice;
    h.overgang = c.overgang;
    h.player.publish (bankOf ({ constantLoop (0.0f), constantLoop (1.0f) }), {});
    const auto s = play (h, 100);
    EXPECT_EQ (s.starts, c.starts);
    EXPECT_EQ (s.fullIn, c.fullIn);
    EXPECT_EQ (s.bassSwitches, c.bassSwitches);
}

// Worked numbers for the first case: 32-bar changes with an 8-bar fade start at 32 − 8 = 24,
// switch the bass at 24 + 4 = 28, and are fully in at 32. In the 16-bar case, starts at 8 rather
// than 0 show the 16-bar fade shortened to 8, with the bass switching at 12.
INSTANTIATE_TEST_SUITE_P (
    ChangeAndFadeLengths, FeedSchedule,
    ::testing::Values (ScheduleCase { "Every32BarsOver8", kByte32, kFade8, { 24, 56, 88 }, { 32, 64, 96 }, { 28, 60, 92 } },
                       ScheduleCase { "Every16BarsOver16ShortenedTo8", kByte16, kFade16, { 8, 24, 40, 56, 72, 88 },
                                      { 16, 32, 48, 64, 80, 96 }, { 12, 28, 44, 60, 76, 92 } },
                       ScheduleCase { "AvNeverChanges", kByteAv, kFade8, {}, {}, {} }),
    [] (const auto& info) { return std::string (info.param.name); });

// A press at bar 41 starts the transition in that same bar. A 4-bar fade then switches the bass at
// 43 and is fully in at 45.
TEST (FeedPlayer, AvChangesOnlyWhenAskedAtTheNextBar)
{
    Host h;
    h.byteChoice = kByteAv;
    h.overgang = kFade4;
    h.player.publish (bankOf ({ constantLoop (0.0f), constantLoop (1.0f) }), {});
    const auto s = play (h, 60, { 41 });
    EXPECT_EQ (s.starts, std::vector<int> ({ 41 }));
    EXPECT_EQ (s.fullIn, std::vector<int> ({ 45 }));
    EXPECT_EQ (s.bassSwitches, std::vector<int> ({ 43 }));
}

// The transition runs from bar 10 to bar 18. The presses at 12 and 15 fall inside it and add no
// second start.
TEST (FeedPlayer, ChangeRequestedDuringATransitionIsDropped)
{
    Host h;
    h.byteChoice = kByteAv;
    h.overgang = kFade8;
    h.player.publish (bankOf ({ constantLoop (0.0f), constantLoop (1.0f) }), {});
    const auto s = play (h, 40, { 10, 12, 15 });
    EXPECT_EQ (s.starts, std::vector<int> ({ 10 }));
    EXPECT_EQ (s.fullIn, std::vector<int> ({ 18 }));
}

// A press every fifth bar is ignored because there is no other loop to go to. The output stays at
// 0.7 with no next loop and zero fade.
TEST (FeedPlayer, SingleLoopNeverFadesAndPublishesNoNextSound)
{
    Host h;
    h.byteChoice = kByte16;
    h.player.publish (bankOf ({ constantLoop (0.7f) }), {});
    for (int bar = 0; bar < 80; ++bar)
    {
        if (bar % 5 == 0)
            h.player.requestChange();
        for (int b = 0; b < 4; ++b)
        {
            ASSERT_NEAR (h.beat (4.0 * bar + b), 0.7f, 1.0e-5f);
            ASSERT_EQ (h.player.feedShownCurrent.load(), 0);
            ASSERT_EQ (h.player.feedShownNext.load(), -1);
            ASSERT_EQ (h.player.feedShownFade.load(), 0.0f);
        }
    }
}

// The beat at bar 24 starts the 32-bar transition. The block at quarter 122 (bar 30.5) leaves 32 −
// 30.5 = 1.5 bars, and the fade is (30.5 − 24) / 8 = 0.8125 through.
TEST (FeedPlayer, PublishesBarsLeftToTheBoundaryAndForAvOnlyDuringATransition)
{
    Host h;
    h.byteChoice = kByte32;
    h.player.publish (bankOf ({ constantLoop (0.0f), constantLoop (1.0f) }), {});
    h.beat (4.0 * 24);
    h.beat (4.0 * 30 + 2);
    EXPECT_FLOAT_EQ (h.player.feedShownBars.load(), 1.5f);
    EXPECT_FLOAT_EQ (h.player.feedShownFade.load(), 0.8125f);

    // The fade choice is still `kFade8`. With no transition, Av publishes -1. A press then starts
    // a transition at 41 that ends at 49, leaving 6 bars at bar 43.
    h.byteChoice = kByteAv;
    h.beat (4.0 * 40);
    EXPECT_EQ (h.player.feedShownBars.load(), -1.0f);
    h.player.requestChange();
    h.beat (4.0 * 41);
    h.beat (4.0 * 43);
    EXPECT_FLOAT_EQ (h.player.feedShownBars.load(), 6.0f);
}

// A host cycling over bars 4..24 would otherwise hold a transition begun at 20 before its
// start for ever, and with it every later change.
TEST (FeedPlayer, JumpBackBeforeARunningTransitionDropsIt)
{
    Host h;
    h.byteChoice = kByteAv;
    h.player.publish (bankOf ({ constantLoop (0.0f), constantLoop (1.0f) }), {});
    // After bar 19 the press makes the bar-20 beat start a transition toward the other of the two
    // loops.
    h.beat (4.0 * 19);
    const int current = h.player.feedShownCurrent.load();
    h.player.requestChange();
    h.beat (4.0 * 20);
    ASSERT_EQ (h.player.feedShownNext.load(), 1 - current);

    // Jumping back to bar 4, before the transition began, drops it. A fresh press at bar 5 can
    // then start a new one.
    h.beat (4.0 * 4);
    EXPECT_EQ (h.player.feedShownNext.load(), -1);
    EXPECT_EQ (h.player.feedShownCurrent.load(), current);
    h.player.requestChange();
    h.beat (4.0 * 5);
    EXPECT_EQ (h.player.feedShownNext.load(), 1 - current);
}

// A bank that loses the incoming loop mid-transition: the transition is dropped, and the end
// of its fade never makes the missing loop current.
TEST (FeedPlayer, SmallerBankDuringATransitionKeepsPlayingTheCurrentLoop)
{
    // A 4-bar fade with a press every 6 bars lets each transition finish before the next press.
    Host h;
    h.byteChoice = kByteAv;
    h.overgang = kFade4;
    h.player.publish (bankOf ({ constantLoop (0.1f), constantLoop (0.2f), constantLoop (0.3f) }), {});
    int bar = 0, current = -1;
    // Steps until a transition heads to a loop with a higher index than the current one, so a bank
    // of `current + 1` loops leaves that target out of range.
    for (; bar < 200; bar += 6)
    {
        h.player.requestChange();
        h.beat (4.0 * bar);
        current = h.player.feedShownCurrent.load();
        if (h.player.feedShownNext.load() > current)
            break;
    }
    ASSERT_LT (bar, 200) << "no transition to a higher index";

    std::vector<std::shared_ptr<FeedLoop>> loops;
    for (int k = 0; k <= current; ++k)
        loops.push_back (constantLoop (0.9f));
    // Every loop in the new bank is 0.9, so hearing 0.9 shows the current index still playing from
    // the new bank.
    h.player.publish (bankOf (loops), {});
    // Starts at beat 1, since beat 0 of this bar was already processed, and runs about eight bars.
    // This is well past where a 4-bar fade would have ended.
    for (int b = 1; b < 4 * 8; ++b)
    {
        ASSERT_NEAR (h.beat (4.0 * bar + b), 0.9f, 1.0e-5f);
        ASSERT_EQ (h.player.feedShownCurrent.load(), current);
        ASSERT_EQ (h.player.feedShownNext.load(), -1);
    }
}

// The expected output is input × (1 − matning) + loop × matning; for example, 0.3 × 0.5 + 0.8 ×
// 0.5 = 0.55.
struct MixCase
{
    float matning;
    bool mono;
    // With 0.0001 a plain blend would give 0.30005. Expecting exactly 0.3 means a matning that
    // small leaves the input as it is.
    float expected; // input 0.3, loop 0.8
};

class FeedMix : public ::testing::TestWithParam<MixCase>
{
};

TEST_P (FeedMix, BlendsTheLoopIntoTheInputByMatning)
{
    const auto c = GetParam();
    FeedPlayer p;
    p.prepare (48000.0);
    p.publish (bankOf ({ constantLoop (0.8f) }), {});
    std::vector<float> l (256, 0.3f), r (256, 0.3f);
    // The loop is constant, so the position and tempo do not matter here. In the mono case the
    // left buffer is passed twice.
    p.process (120.0, 3.0, true, l.data(), c.mono ? l.data() : r.data(), 256, c.matning, 0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_FLOAT_EQ (l[(size_t) i], c.expected);
        if (! c.mono)
        {
            ASSERT_FLOAT_EQ (r[(size_t) i], c.expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Matning, FeedMix,
                          ::testing::Values (MixCase { 1.0f, false, 0.8f }, MixCase { 0.5f, false, 0.55f },
                                             MixCase { 0.0001f, false, 0.3f }, MixCase { 0.0f, false, 0.3f },
                                             // One channel takes both lines, one after the other.
                                             MixCase { 0.5f, true, 0.675f }));

TEST (FeedPlayer, StoppedHostPassesTheInputUntouched)
{
    Host h;
    h.player.publish (bankOf ({ constantLoop (0.8f) }), {});
    float buf[64];
    std::fill (buf, buf + 64, 0.25f);
    // `playing` is false, so even with matning 1 the 0.8 loop must not reach the buffer.
    h.player.process (120.0, 17.0, false, buf, buf, 64, 1.0f, 0.0f, 0.0f, 0.0f);
    for (const float x : buf)
        ASSERT_EQ (x, 0.25f);
}

TEST (FeedPlayer, EmptyOrMissingBankLeavesTheBufferAndPublishesNoSound)
{
    Host h;
    // First a player that was never given a bank, then an empty bank. Neither may touch the buffer
    // or show a current loop.
    for (const auto& bank : { std::shared_ptr<FeedBank>(), bankOf ({}) })
    {
        if (bank != nullptr)
            h.player.publish (bank, {});
        float buf[32];
        std::fill (buf, buf + 32, 0.25f);
        h.player.process (120.0, 0.0, true, buf, buf, 32, 1.0f, 0.0f, 0.0f, 0.0f);
        EXPECT_EQ (buf[31], 0.25f);
        EXPECT_EQ (h.player.feedShownCurrent.load(), -1);
    }
}

struct PhaseCase
{
    double quarter, phase;
};

class FeedPhase : public ::testing::TestWithParam<PhaseCase>
{
};

// The 800-frame ramp is two bars, or eight quarters, long. The loop is read at (position mod 8) /
// 8 of its length, whatever the sample rate; for example, quarter 9 gives 1/8 = frame 100 = 0.125,
// and quarter −1 wraps to 7/8.
TEST_P (FeedPhase, TwoBarLoopIsReadAtThePositionsShareOfEightBeats)
{
    auto loop = std::make_shared<FeedLoop>();
    loop->bars = 2;
    for (int k = 0; k < 800; ++k)
    {
        loop->left.push_back ((float) k / 800.0f);
        loop->right.push_back (1.0f - (float) k / 800.0f);
    }
    FeedPlayer p;
    p.prepare (48000.0);
    p.publish (bankOf ({ loop }), {});
    float l = 0.0f, r = 0.0f;
    p.process (120.0, GetParam().quarter, true, &l, &r, 1, 1.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_NEAR (l, GetParam().phase, 1.0e-6);
    EXPECT_NEAR (r, 1.0 - GetParam().phase, 1.0e-6);
}

INSTANTIATE_TEST_SUITE_P (Positions, FeedPhase,
                          ::testing::Values (PhaseCase { 9.0, 0.125 }, PhaseCase { 16.0, 0.0 }, PhaseCase { -1.0, 0.875 },
                                             PhaseCase { 8.5, 0.0625 }));

class FeedTempo : public ::testing::TestWithParam<double>
{
};

// The loop's beats are single-frame clicks 1000 frames apart; at any tempo they must land on
// the host's beats.
TEST_P (FeedTempo, LoopHitsLandOnTheHostBeats)
{
    // A 4000-frame loop with clicks at frames 0, 1000, 2000 and 3000, one per beat. It is played
    // at 8 kHz, whatever the tempo.
    constexpr double rate = 8000.0;
    auto loop = std::make_shared<FeedLoop>();
    loop->left.assign (4000, 0.0f);
    for (int b = 0; b < 4; ++b)
        loop->left[(size_t) b * 1000] = 1.0f;
    loop->right = loop->left;
    FeedPlayer p;
    p.prepare (rate);
    p.publish (bankOf ({ loop }), {});

    const double bpm = GetParam();
    const double beatFrames = rate * 60.0 / bpm;
    // Eight host beats; at 90 BPM that is 8 × 5333.3 frames, or 42666.
    const int frames = (int) (8 * beatFrames);
    std::vector<float> l ((size_t) frames, 0.0f), r ((size_t) frames, 0.0f);
    // The start sits on a beat, so host beat b falls at b × beatFrames into the output.
    const double start = 5.0; // quarter notes: the second beat of bar 1
    for (int o = 0; o < frames; o += 512)
    {
        const int n = std::min (512, frames - o);
        // Each 512-frame block is given its own position, converted from frames to quarters. The
        // change choice is Av, so no loop change happens.
        p.process (bpm, start + o * bpm / 60.0 / rate, true, l.data() + o, r.data() + o, n, 1.0f, 3.0f, 0.0f, 0.0f);
    }
    for (int b = 1; b < 8; ++b)
    {
        const double expected = b * beatFrames;
        // The peak is searched within half a beat either side and must lie within one frame of the
        // beat.
        const auto from = (size_t) (expected - beatFrames / 2), to = (size_t) (expected + beatFrames / 2);
        const auto peak = std::max_element (l.begin() + (long) from, l.begin() + (long) to) - l.begin();
        EXPECT_NEAR ((double) peak, expected, 1.0) << "beat " << b;
    }
}

INSTANTIATE_TEST_SUITE_P (Tempos, FeedTempo, ::testing::Values (90.0, 124.0, 171.5));

// Correlates the signal with a sine and a cosine at `hz`. The result is the sinusoid's peak
// amplitude when the window holds whole cycles. With 2000 frames at 8 kHz, 40 Hz gives 10 cycles
// and 1500 Hz gives 375.
double amplitude (const float* x, int n, double hz, double rate)
{
    double s = 0.0, c = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double w = 2.0 * M_PI * hz * i / rate;
        s += x[i] * std::sin (w);
        c += x[i] * std::cos (w);
    }
    return 2.0 / n * std::sqrt (s * s + c * c);
}

// Loop A: 40 Hz bass and 1 kHz treble; loop B: 60 Hz and 1.5 kHz. 16-bar changes over 4 bars
// at 240 BPM and 8 kHz: the transition runs over bars 12..16, the bass switches at 14.
TEST (FeedPlayer, TransitionFadesTheTrebleAtEqualPowerAndSwitchesTheBassOnceHalfway)
{
    constexpr double rate = 8000.0;
    // A bar is one second, so a 2000-frame window is a quarter bar. Each loop is one bar long.
    constexpr int bar = 8000, window = 2000;
    auto make = [] (double bass, double treble) {
        auto l = std::make_shared<FeedLoop>();
        for (int i = 0; i < bar; ++i)
            l->left.push_back ((float) (0.5 * std::sin (2.0 * M_PI * bass * i / rate) + 0.5 * std::sin (2.0 * M_PI * treble * i / rate)));
        l->right = l->left;
        return l;
    };
    FeedPlayer p;
    p.prepare (rate);
    p.publish (bankOf ({ make (40.0, 1000.0), make (60.0, 1500.0) }), {});

    const double freq[2][2] = { { 40.0, 1000.0 }, { 60.0, 1500.0 } };
    int out = -1;
    // Sixty-eight windows cover bars 0 to 17.
    for (int w = 0; w < 17 * bar / window; ++w)
    {
        std::vector<float> l (window, 0.0f), r (window, 0.0f);
        const double barPos = (double) w * window / bar;
        p.process (240.0, 4.0 * barPos, true, l.data(), r.data(), window, 1.0f, (float) kByte16, (float) kFade4, 0.0f);
        // At bar 11, before the transition, the 1 kHz treble shows which loop is playing: full
        // amplitude 0.5 means loop A.
        if (barPos == 11.0)
            out = amplitude (l.data(), window, 1000.0, rate) > 0.25 ? 0 : 1;
        if (barPos < 12.0 || barPos >= 16.0)
            continue;
        ASSERT_GE (out, 0);
        const int in = 1 - out;
        // The fade position at the window's middle, which is 1/8 bar past its start. For example,
        // bar 13.5 gives (13.625 − 12) / 4 = 0.40625.
        const double t = (barPos + 0.125 - 12.0) / 4.0;
        const double trebleOut = amplitude (l.data(), window, freq[out][1], rate);
        const double trebleIn = amplitude (l.data(), window, freq[in][1], rate);
        EXPECT_NEAR (trebleOut, 0.5 * std::cos (t * M_PI / 2.0), 0.02) << "bar " << barPos;
        EXPECT_NEAR (trebleIn, 0.5 * std::sin (t * M_PI / 2.0), 0.02) << "bar " << barPos;
        // Equal power: cos² + sin² keeps the summed treble power at 0.5² = 0.25 throughout the
        // fade.
        EXPECT_NEAR (trebleOut * trebleOut + trebleIn * trebleIn, 0.25, 0.01) << "bar " << barPos;
        // The bass does not fade. It is fully the outgoing loop's before bar 14 and fully the
        // incoming loop's from bar 14 on.
        const bool bassIn = barPos >= 14.0;
        EXPECT_NEAR (amplitude (l.data(), window, freq[out][0], rate), bassIn ? 0.0 : 0.5, 0.02) << "bar " << barPos;
        EXPECT_NEAR (amplitude (l.data(), window, freq[in][0], rate), bassIn ? 0.5 : 0.0, 0.02) << "bar " << barPos;
    }
}

struct ChoiceCase
{
    const char* name;
    // Loop indices of recent picks; -1 marks an empty slot.
    std::array<int32_t, 4> history;
    int32_t expected;
};

class FeedChooser : public ::testing::TestWithParam<ChoiceCase>
{
};

// From loop 0, loops 1, 2 and 3 lie 0.2, 0.5 and 0.9 away; without variation the random term
// stays under 0.1, so the choice is the same for every draw.
TEST_P (FeedChooser, PrefersTheNearestLoopAndCharges08PerHistorySlot)
{
    const auto bank = bankOf ({ constantLoop (0.0f, 0.0f), constantLoop (0.0f, 0.2f), constantLoop (0.0f, 0.5f),
                                constantLoop (0.0f, 0.9f) });
    for (uint32_t counter = 0; counter < 2000; counter += 7)
    {
        // Seeds the random state from the counter, so many different draws are tried.
        uint32_t random = counter;
        ASSERT_EQ (sj::chooseFeedNext (*bank, 0, GetParam().history, 0.0f, random), GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P (
    History, FeedChooser,
    ::testing::Values (ChoiceCase { "Empty", { -1, -1, -1, -1 }, 1 }, ChoiceCase { "NearestOnce", { 1, -1, -1, -1 }, 2 },
                       ChoiceCase { "NearestTwiceStillLosesToTheSecond", { 1, 1, -1, -1 }, 2 },
                       ChoiceCase { "TwoNearestOnce", { 2, 1, -1, -1 }, 3 },
                       ChoiceCase { "EveryOtherTwice", { 1, 2, 1, 2 }, 3 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (FeedPlayer, VariationLetsAFartherLoopWinSometimes)
{
    const auto bank = bankOf ({ constantLoop (0.0f, 0.0f), constantLoop (0.0f, 0.2f), constantLoop (0.0f, 0.5f) });
    const std::array<int32_t, 4> history { -1, -1, -1, -1 };
    int farther[2] = {};
    for (const int v : { 0, 1 })
    {
        // Both variation settings start from the same random value.
        uint32_t random = 30625;
        for (int k = 0; k < 500; ++k)
            farther[v] += sj::chooseFeedNext (*bank, 0, history, (float) v, random) == 2;
    }
    // With no variation, loop 2 at 0.5 never beats loop 1 at 0.2. With full variation it wins in
    // between 10% and 50% of the 500 picks.
    EXPECT_EQ (farther[0], 0);
    EXPECT_GT (farther[1], 50);
    EXPECT_LT (farther[1], 250);
}

TEST (FeedPlayer, ProcessAllocatesNothingAndTakesNoLockThroughATransitionAndANewBank)
{
    Host h;
    h.byteChoice = kByte16;
    h.overgang = kFade4;
    h.player.publish (bankOf ({ constantLoop (0.0f), constantLoop (1.0f), constantLoop (0.5f, 1.0f) }), {});
    // The first block runs outside the counted scope, so only the later playback is measured.
    h.beat (0.0);
    {
        AllocationScope scope;
        for (int beat = 1; beat < 4 * 40; ++beat)
            h.beat (beat);
        h.player.requestChange();
        h.beat (4 * 40);
        EXPECT_EQ (scope.allocations(), 0u);
        EXPECT_EQ (scope.locks(), 0u);
    }
    // The new bank is published outside any scope. Only the audio-side processing that follows is
    // counted.
    h.player.publish (bankOf ({ constantLoop (0.2f) }), {});
    AllocationScope scope;
    for (int beat = 4 * 41; beat < 4 * 50; ++beat)
        h.beat (beat);
    EXPECT_EQ (scope.allocations(), 0u);
    EXPECT_EQ (scope.locks(), 0u);
}

// Banks that poison their samples as they are freed: a block reading one after its release
// would write NaN.
struct Tracked
{
    // Banks created and not yet freed.
    std::atomic<int> alive { 0 };
    std::atomic<int> freedOnAudio { 0 };
    // Set once the audio thread exists; the deleter compares against it.
    std::thread::id audio;

    std::shared_ptr<const FeedBank> make (int loops)
    {
        auto* b = new FeedBank();
        for (int i = 0; i < loops; ++i)
        {
            auto l = std::make_shared<FeedLoop>();
            l->left.assign (512, 0.1f * (float) (i + 1));
            l->right = l->left;
            b->loops.push_back (l);
        }
        ++alive;
        // The deleter runs on whatever thread drops the last reference. It refers to `tracked`, so
        // every bank must be gone before `tracked` is destroyed.
        return std::shared_ptr<const FeedBank> (b, [this] (const FeedBank* dead) {
            if (std::this_thread::get_id() == audio)
                ++freedOnAudio;
            for (auto& l : dead->loops)
            {
                // Poisons the samples before deleting, so a block still reading a freed bank
                // outputs NaN.
                auto& w = const_cast<FeedLoop&> (*l);
                std::fill (w.left.begin(), w.left.end(), std::nanf (""));
                std::fill (w.right.begin(), w.right.end(), std::nanf (""));
            }
            delete dead;
            --alive;
        });
    }
};

TEST (FeedPlayer, BanksSwappedOrClearedDuringPlaybackAreFreedOnlyOffTheAudioThreadAfterItsLastRead)
{
    FeedPlayer p;
    p.prepare (48000.0);
    Tracked tracked;
    std::atomic<bool> run { true }, bad { false };
    std::atomic<size_t> audioAllocations { 0 }, audioLocks { 0 };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        AllocationScope scope;
        float l[64], r[64];
        double q = 0.0;
        while (run.load())
        {
            std::fill (l, l + 64, 0.0f);
            std::fill (r, r + 64, 0.0f);
            // The last value is nonzero here, unlike the other tests.
            p.process (170.0, q, true, l, r, 64, 1.0f, (float) kByte16, (float) kFade4, 0.5f);
            // Advances the position 50 times faster than real time, so bar boundaries and
            // transitions come often.
            q += 64 * 170.0 / 60.0 / 48000.0 * 50.0; // fast forward so transitions happen
            for (int i = 0; i < 64; ++i)
                if (! std::isfinite (l[i]) || ! std::isfinite (r[i]))
                    bad = true;
            ++blocks;
        }
        audioAllocations = scope.allocations();
        audioLocks = scope.locks();
    });
    tracked.audio = audio.get_id();

    // Every third round clears the player, and the others publish banks of 1 to 4 loops. Each
    // round waits for two audio blocks, so the bank is read before it is replaced.
    for (int k = 0; k < 400; ++k)
    {
        if (k % 3 == 2)
            p.clear();
        else
            p.publish (tracked.make (1 + k % 4), {});
        const int seen = blocks.load();
        while (blocks.load() < seen + 2)
            std::this_thread::yield();
    }
    run = false;
    audio.join();
    // The player still holds the last bank after the join. Clearing it here frees it on this
    // thread, so `alive` can reach zero.
    p.clear();

    EXPECT_FALSE (bad.load());
    EXPECT_EQ (tracked.freedOnAudio.load(), 0);
    EXPECT_EQ (tracked.alive.load(), 0);
    EXPECT_EQ (audioAllocations.load(), 0u);
    EXPECT_EQ (audioLocks.load(), 0u);
}

// Loader ------------------------------------------------------------------------------------

const juce::File samples ("/usr/share/sonic-pi/samples");

// Returns 0 when no reader can be created for the file.
double fileRate (const juce::File& f)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (f));
    return reader != nullptr ? reader->sampleRate : 0.0;
}

// The load's end as the status display sees it; the generous bound only keeps a hung
// loader from hanging the test program.
bool finishes (const FeedPlayer& p)
{
    // At most 6000 × 10 ms = 60 seconds.
    for (int k = 0; k < 6000 && p.isLoading(); ++k)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    return ! p.isLoading();
}

struct ScratchFolder
{
    // A fresh name under the temp directory, created on construction and deleted with its contents
    // on destruction.
    juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("feed", "");
    ScratchFolder() { dir.createDirectory(); }
    ~ScratchFolder() { dir.deleteRecursively(); }
};

struct BarsCase
{
    const char* file;
    int bars;
};

class FeedLoaderBars : public ::testing::TestWithParam<BarsCase>
{
};

TEST_P (FeedLoaderBars, RealLoopGetsItsBarCountAtAPlausibleTempo)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto file = samples.getChildFile (GetParam().file);
    const auto loop = sj::decodeFeedLoop (file, formats);
    ASSERT_NE (loop, nullptr);
    EXPECT_EQ (loop->bars, GetParam().bars);
    EXPECT_EQ (loop->left.size(), loop->right.size());
    EXPECT_EQ (loop->displayName, file.getFileNameWithoutExtension());
}

// The expected bar count for each real loop file in the sample folder.
INSTANTIATE_TEST_SUITE_P (SonicPi, FeedLoaderBars,
                          ::testing::Values (BarsCase { "loop_amen.flac", 1 }, BarsCase { "loop_breakbeat.flac", 1 },
                                             BarsCase { "loop_garzul.flac", 4 }, BarsCase { "loop_mika.flac", 4 },
                                             BarsCase { "loop_safari.flac", 4 },
                                             // Half a bar: no hits fit, so the length rule gives 1.
                                             BarsCase { "loop_industrial.flac", 1 }));

struct LengthCase
{
    double seconds;
    int bars;
};

class FeedBarsFromLength : public ::testing::TestWithParam<LengthCase>
{
};

// Picks the bar count that puts bars × 240 / seconds between 85 and 170 BPM. For 2.9 s, one bar
// gives 82.8 (too slow) and two give 165.5. For 0.4 s even one bar gives 600, and 1 is still
// returned.
TEST_P (FeedBarsFromLength, PicksThePowerOfTwoBetween85And170Bpm)
{
    EXPECT_EQ (sj::feedBarsFromLength (GetParam().seconds), GetParam().bars);
}

INSTANTIATE_TEST_SUITE_P (Lengths, FeedBarsFromLength,
                          ::testing::Values (LengthCase { 2.0, 1 }, LengthCase { 2.9, 2 }, LengthCase { 8.0, 4 },
                                             LengthCase { 30.0, 16 }, LengthCase { 0.4, 1 }));

TEST (FeedLoader, LoadsAFolderWithSubFoldersSkippingBrokenAndForeignFiles)
{
    ScratchFolder scratch;
    ASSERT_TRUE (samples.getChildFile ("loop_amen.flac").copyFileTo (scratch.dir.getChildFile ("loop_amen.flac")));
    ASSERT_TRUE (samples.getChildFile ("loop_safari.flac").copyFileTo (scratch.dir.getChildFile ("loop_safari.flac")));
    const auto sub = scratch.dir.getChildFile ("more");
    sub.createDirectory();
    ASSERT_TRUE (samples.getChildFile ("loop_garzul.flac").copyFileTo (sub.getChildFile ("loop_garzul.flac")));
    scratch.dir.getChildFile ("broken.wav").replaceWithText ("RIFF this is not a wave file at all");
    scratch.dir.getChildFile ("notes.txt").replaceWithText ("120 bpm");

    // A single folder path, with a broken WAV and a text file mixed in among three loops.
    const auto bank = sj::loadFeedBank ({ scratch.dir.getFullPathName() }, {});
    ASSERT_EQ (bank->loops.size(), 3u);
    std::vector<juce::String> names;
    for (const auto& l : bank->loops)
    {
        names.push_back (l->displayName);
        // Finds the source file by display name, so each name must be the file name without its
        // extension.
        const double seconds = (double) l->left.size() / fileRate (samples.getChildFile (l->displayName + ".flac"));
        const double bpm = l->bars * 240.0 / seconds;
        EXPECT_GE (bpm, 85.0) << l->displayName;
        EXPECT_LE (bpm, 170.0) << l->displayName;
    }
    // Files directly in the folder come before those in its subfolder.
    EXPECT_EQ (names, std::vector<juce::String> ({ "loop_amen", "loop_safari", "loop_garzul" }));
    // Across the bank, each trait spans exactly 0 to 1.
    for (auto trait : { &FeedLoop::trait1, &FeedLoop::trait2, &FeedLoop::trait3 })
    {
        float lo = 1.0f, hi = 0.0f;
        for (const auto& l : bank->loops)
        {
            lo = std::min (lo, (*l).*trait);
            hi = std::max (hi, (*l).*trait);
        }
        EXPECT_EQ (lo, 0.0f);
        EXPECT_EQ (hi, 1.0f);
    }
}

TEST (FeedLoader, LoadPublishesOnTheWorkerAndAFailedLoadKeepsTheOldBank)
{
    ScratchFolder scratch;
    const auto broken = scratch.dir.getChildFile ("broken.ogg");
    broken.replaceWithText ("OggS but not really");
    FeedPlayer p;
    juce::ThreadPool pool (1);
    auto alive = std::make_shared<int> (1);

    const juce::StringArray good { samples.getChildFile ("loop_amen.flac").getFullPathName(),
                                   samples.getChildFile ("loop_mika.flac").getFullPathName() };
    // Loading runs on the pool, so `isLoading` is already true straight after the call.
    p.load (good, pool, alive);
    EXPECT_TRUE (p.isLoading());
    ASSERT_TRUE (finishes (p));
    ASSERT_EQ (p.numLoops(), 2);
    EXPECT_EQ (p.loopName (1), "loop_mika");
    EXPECT_EQ (p.files(), good);

    // The only file is broken, so the load fails and both the loops and the file list stay as they
    // were.
    p.load ({ broken.getFullPathName() }, pool, alive);
    ASSERT_TRUE (finishes (p));
    EXPECT_EQ (p.numLoops(), 2);
    EXPECT_EQ (p.files(), good);

    p.clear();
    EXPECT_EQ (p.numLoops(), 0);
    EXPECT_TRUE (p.files().isEmpty());
}
} // namespace
