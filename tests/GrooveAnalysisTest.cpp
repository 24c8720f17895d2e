/*
 * Checks that sj::analyseGroove recovers a loop's bar count, tempo, hit count and 16-slot timing,
 * accent and ghost-chance tables. Most cases synthesise loops from Note lists with render, using
 * known levels and offsets, and analyse them at kRate. Other cases check that scaled audio with
 * NaN spots gives the same groove, and that unusable input fails with a reason while the template
 * stays at its defaults. When the sample files are installed, real loops are read through
 * libsndfile, mixed to mono and checked for a plausible result.
 */
#include "engine/GrooveAnalysis.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

struct Note
{
    // The fractional part is the timing offset, so 5.16 is slot 5 played 0.16 of a sixteenth late.
    double sixteenths; // from the loop's start; wraps around its end
    float level;
};

// Noise bursts with a 12 ms decay, seeded per note so no two hits are the same; with `bed`, a
// held bass and pad under them, as most loops have.
std::vector<float> render (const std::vector<Note>& notes, int bars, double bpm, bool bed)
{
    // Frames per sixteenth: a quarter note lasts 60/bpm s and a sixteenth a quarter of that, so at
    // 120 BPM this is 0.125 s, 6000 frames.
    const double sixteenth = 15.0 / bpm * kRate;
    // Sixteen sixteenths per bar, so two bars at 120 BPM give 192000 frames.
    const auto frames = (int64_t) std::llround (16.0 * bars * sixteenth);
    std::vector<float> out ((size_t) frames, 0.0f);
    // A fixed start makes every run render the same audio, and carrying the state from note to
    // note gives each burst different noise.
    uint32_t seed = 12345;
    for (const auto& note : notes)
    {
        const auto start = (int64_t) std::llround (note.sixteenths * sixteenth);
        // Each burst lasts 60 ms (2880 frames), five decay times, by which point the envelope is
        // below exp(-5), under 1%.
        for (int64_t i = 0; i < (int64_t) (0.06 * kRate); ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits of the state, divided by 2^23, lie in [0, 2); subtracting 1 gives
            // noise in [-1, 1).
            const float noise = (float) (seed >> 8) / 8388608.0f - 1.0f;
            const float env = std::exp (-(float) i / (0.012f * (float) kRate));
            // The index wraps modulo the loop length, and the added frames keep it non-negative
            // for early hits (an offset of -0.04 on slot 0), so such a hit lands at the loop's
            // end, as in looped playback.
            auto& s = out[(size_t) (((start + i) % frames + frames) % frames)];
            s += 0.5f * note.level * env * noise;
        }
    }
    // Whole cycles per loop, or the seam would click like a hit.
    auto cycles = [&] (double hz) { return 2.0 * kPi * std::round (hz * (double) frames / kRate) / (double) frames; };
    // The bed is a 55 Hz sine at 0.4 and a 440 Hz sine at 0.3, steady over the whole loop, so it
    // adds level but no onsets; the test still expects exactly one hit per note.
    if (bed)
        for (int64_t i = 0; i < frames; ++i)
            out[(size_t) i] += (float) (0.4 * std::sin (cycles (55.0) * (double) i) + 0.3 * std::sin (cycles (440.0) * (double) i));
    return out;
}

// Every synthesised loop is rendered at kRate, so the rate is fixed here.
sj::GrooveResult analyse (const std::vector<float>& loop)
{
    return sj::analyseGroove (loop.data(), (int64_t) loop.size(), kRate);
}

// One table row: one bar's 16 sixteenth slots, repeated for every bar of a loop at the given
// tempo.
struct KnownGroove
{
    const char* name;
    int bars;
    double bpm;
    // Per-slot offset in sixteenths, added to the slot's position in every bar.
    float timing[16];
    float level[16]; // 0: not played
    float jitter;    // alternately added and taken away bar by bar, so the mean stays put
    bool bed;
};

// gtest calls this to name the parameter in failure output instead of dumping its bytes.
void PrintTo (const KnownGroove& g, std::ostream* os)
{
    *os << g.name;
}

class GrooveOfASynthesisedLoop : public ::testing::TestWithParam<KnownGroove>
{
};

TEST_P (GrooveOfASynthesisedLoop, IsRecoveredWithinAHundredthAndKeepsTheAccentOrder)
{
    const auto& g = GetParam();
    std::vector<Note> notes;
    for (int bar = 0; bar < g.bars; ++bar)
        for (int slot = 0; slot < 16; ++slot)
            if (g.level[slot] > 0.0f)
            {
                // Jitter is used only for even bar counts, so the +/- pairs cancel exactly. Odd
                // counts get none.
                const float wobble = g.bars % 2 == 0 ? (bar % 2 == 0 ? g.jitter : -g.jitter) : 0.0f;
                // Bar 1, slot 2, timing 0.1 and jitter 0.03 give 16 + 2 + 0.1 - 0.03 = 18.07
                // sixteenths.
                notes.push_back ({ 16.0 * bar + slot + g.timing[slot] + wobble, g.level[slot] });
            }

    const auto r = analyse (render (notes, g.bars, g.bpm, g.bed));
    // The other fields mean nothing after a failure, so the test stops here.
    ASSERT_TRUE (r.ok) << r.error;
    EXPECT_EQ (r.bars, g.bars);
    EXPECT_NEAR (r.bpm, g.bpm, 0.01);
    // Every rendered note must be counted once, with or without the bed.
    EXPECT_EQ (r.hits, (int) notes.size());

    float softestPlayed = 1.0f;
    for (int i = 0; i < 16; ++i)
    {
        if (g.level[i] > 0.0f)
        {
            // The recovered offset is checked against the mean offset, which the jitter does not
            // move.
            EXPECT_NEAR (r.dna.timing[i], g.timing[i], 0.01) << "slot " << i;
            // A slot at half the loudest level or less (6 dB down) must score an accent below 0.9.
            if (g.level[i] <= 0.5f * *std::max_element (g.level, g.level + 16))
            {
                EXPECT_LT (r.dna.accent[i], 0.9f) << "6 dB under the loudest still counts as strong, slot " << i;
            }
            softestPlayed = std::min (softestPlayed, r.dna.accent[i]);
        }
        else
        {
            EXPECT_EQ (r.dna.timing[i], 0.0f) << "slot " << i;
        }
        // Every slot, played or not, must have an accent in (0, 1] and a ghost chance in [0,
        // 0.16].
        EXPECT_GT (r.dna.accent[i], 0.0f) << "slot " << i;
        EXPECT_LE (r.dna.accent[i], 1.0f) << "slot " << i;
        EXPECT_GE (r.dna.ghostChance[i], 0.0f) << "slot " << i;
        EXPECT_LE (r.dna.ghostChance[i], 0.16f) << "slot " << i;
        for (int j = 0; j < 16; ++j)
        {
            // Accent order is checked only where one level is more than 20% above the other: 0.25
            // against 0.2 is checked, but 0.3 against 0.25 is not, since 0.3 is not above 1.2 ×
            // 0.25.
            if (g.level[i] > 1.2f * g.level[j] && g.level[j] > 0.0f)
            {
                EXPECT_GT (r.dna.accent[i], r.dna.accent[j]) << "slots " << i << ", " << j;
            }
        }
    }
    // max_element returns the first of equal accents.
    const int strongest = (int) (std::max_element (r.dna.accent, r.dna.accent + 16) - r.dna.accent);
    // Accents are scaled so the strongest is exactly 1.
    EXPECT_EQ (r.dna.accent[strongest], 1.0f);
    // Rows with two loudest slots (1 at slots 0 and 8) pass with either slot.
    EXPECT_EQ (g.level[strongest], *std::max_element (g.level, g.level + 16));
    for (int i = 0; i < 16; ++i)
    {
        if (g.level[i] == 0.0f)
        {
            // An empty slot may not score above the softest played slot.
            EXPECT_LE (r.dna.accent[i], softestPlayed) << "an empty slot stands out, slot " << i;
        }
    }
}

// 97 BPM over 4 bars also fits 5, 6 and 7 bars at 121, 146 and 170 BPM; 3 bars at 120 also
// fits 4 bars at 160; quarter notes over 8 s sit as well on 3 or 5 bars as on 4.
INSTANTIATE_TEST_SUITE_P (
    Table, GrooveOfASynthesisedLoop,
    ::testing::Values (
        KnownGroove { "TwoBarsSwungAt120",
                      2,
                      120.0,
                      { 0, 0.16f, 0, 0.16f, 0, 0.16f, 0, 0.16f, 0, 0.16f, 0, 0.16f, 0, 0.16f, 0, 0.16f },
                      { 1, 0.2f, 0.5f, 0.25f, 0.8f, 0.2f, 0.5f, 0.3f, 0.9f, 0.2f, 0.5f, 0.25f, 0.8f, 0.2f, 0.5f, 0.35f },
                      0.0f,
                      false },
        KnownGroove { "OneBarAt97WithAnEarlyDownbeat",
                      1,
                      97.0,
                      { -0.04f, 0, 0.08f, 0, -0.03f, 0, 0.12f, 0.2f, 0, 0, 0.05f, 0, 0.02f, 0, -0.1f, 0 },
                      { 1, 0, 0.4f, 0, 0.7f, 0, 0.4f, 0.15f, 0.9f, 0, 0.4f, 0, 0.7f, 0, 0.4f, 0 },
                      0.0f,
                      true },
        KnownGroove { "FourBarsAt97OverABassAndPad",
                      4,
                      97.0,
                      { 0, 0, 0.1f, 0, 0, 0, 0.1f, 0, 0, 0, 0.1f, 0, 0, 0, 0.1f, -0.06f },
                      { 1, 0, 0.45f, 0, 0.8f, 0, 0.45f, 0, 1, 0, 0.45f, 0, 0.8f, 0, 0.45f, 0.2f },
                      0.03f,
                      true },
        KnownGroove { "ThreeBarsAt120",
                      3,
                      120.0,
                      { 0, 0.1f, 0, 0.1f, 0, 0.1f, 0, 0.1f, 0, 0.1f, 0, 0.1f, 0, 0.1f, 0, 0.1f },
                      { 1, 0.3f, 0.6f, 0.3f, 0.9f, 0.3f, 0.6f, 0.3f, 1, 0.3f, 0.6f, 0.3f, 0.9f, 0.3f, 0.6f, 0.3f },
                      0.0f,
                      false },
        KnownGroove { "FourOnTheFloorOverFourBars",
                      4,
                      120.0,
                      { 0, 0, 0, 0, 0.05f, 0, 0, 0, 0, 0, 0, 0, 0.05f, 0, 0, 0 },
                      { 1, 0, 0, 0, 0.7f, 0, 0, 0, 1, 0, 0, 0, 0.7f, 0, 0, 0 },
                      0.0f,
                      false },
        KnownGroove { "EightBarsAt168",
                      8,
                      168.0,
                      { 0, 0, 0.22f, 0, 0, 0, 0.22f, 0, 0, 0, 0.22f, 0, 0, 0, 0.22f, 0 },
                      { 1, 0, 0.5f, 0, 0.9f, 0, 0.5f, 0, 1, 0, 0.5f, 0, 0.9f, 0, 0.5f, 0 },
                      0.02f,
                      false }),
    [] (const ::testing::TestParamInfo<KnownGroove>& info) { return std::string (info.param.name); });

// Each bar has full-level hits on every beat, a soft hit on slot 6 and, in even bars only, a
// strong hit on slot 10. Steady strong slots must get no ghost chance; soft or irregular slots get
// at least 0.05.
TEST (GrooveAnalysis, GhostWeightGoesToSoftAndIrregularSlotsButNotToSteadyStrongOnes)
{
    std::vector<Note> notes;
    for (int bar = 0; bar < 4; ++bar)
    {
        for (int slot : { 0, 4, 8, 12 })
            notes.push_back ({ 16.0 * bar + slot, 1.0f });
        notes.push_back ({ 16.0 * bar + 6, 0.08f }); // soft in every bar
        if (bar % 2 == 0)
            notes.push_back ({ 16.0 * bar + 10, 0.9f }); // strong in every other bar
    }
    const auto r = analyse (render (notes, 4, 120.0, false));
    ASSERT_TRUE (r.ok) << r.error;

    EXPECT_EQ (r.dna.ghostChance[0], 0.0f);
    EXPECT_EQ (r.dna.ghostChance[4], 0.0f);
    EXPECT_GE (r.dna.ghostChance[6], 0.05f);
    EXPECT_GE (r.dna.ghostChance[10], 0.05f);
    // Left empty by the player: a little weight, but not enough to spare weak hits there.
    EXPECT_GT (r.dna.ghostChance[3], 0.0f);
    EXPECT_LT (r.dna.ghostChance[3], 0.05f);
}

TEST (GrooveAnalysis, HugeValuesAndStrayNaNsGiveTheSameGrooveAsTheCleanLoop)
{
    std::vector<Note> notes;
    // Hits fall on even sixteenths over two bars. Those at 2 mod 4 are 0.12 late; every eighth
    // sixteenth is at full level and the rest at 0.4.
    for (int i = 0; i < 32; i += 2)
        notes.push_back ({ (double) i + (i % 4 == 2 ? 0.12 : 0.0), i % 8 == 0 ? 1.0f : 0.4f });
    const auto clean = render (notes, 2, 124.0, false);
    auto dirty = clean;
    // Peaks near 0.5 become about 5e29, still finite, though squaring them would exceed the float
    // range.
    for (auto& s : dirty)
        s *= 1.0e30f;
    // Between hits, where a decoder glitch would do no harm to the groove.
    const int64_t quiet = (int64_t) (1.7 * 15.0 / 124.0 * kRate);
    // A sixteenth at 124 BPM is about 5806 frames, so the first NaN falls 1.7 sixteenths in (about
    // 9870 frames). It lies after the 60 ms burst at 0 and before the hit at 2.12. Each later step
    // of two sixteenths (11612 frames) keeps that phase.
    for (int64_t i = quiet; i < (int64_t) dirty.size(); i += (int64_t) (30.0 / 124.0 * kRate))
        dirty[(size_t) i] = std::numeric_limits<float>::quiet_NaN();

    // The dirty result must match the clean one to 0.002 sixteenths in timing and 0.01 in accent.
    const auto a = analyse (clean), b = analyse (dirty);
    ASSERT_TRUE (a.ok) << a.error;
    ASSERT_TRUE (b.ok) << b.error;
    EXPECT_EQ (a.bars, b.bars);
    EXPECT_EQ (a.hits, b.hits);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_NEAR (a.dna.timing[i], b.dna.timing[i], 0.002) << "slot " << i;
        EXPECT_NEAR (a.dna.accent[i], b.dna.accent[i], 0.01) << "slot " << i;
    }
}

// One input that must be rejected, with a fragment of the error text expected.
struct Unusable
{
    const char* name;
    std::vector<float> loop;
    const char* reason; // part of the error text
};

std::vector<Unusable> unusableLoops()
{
    const auto twoSeconds = (size_t) (2.0 * kRate);
    std::vector<Unusable> cases;
    cases.push_back ({ "Empty", {}, "no audio" });
    cases.push_back ({ "Silent", std::vector<float> (twoSeconds, 0.0f), "silent" });
    cases.push_back ({ "AllNaN", std::vector<float> (twoSeconds, std::numeric_limits<float>::quiet_NaN()), "silent" });
    cases.push_back ({ "AllInfinite", std::vector<float> (twoSeconds, std::numeric_limits<float>::infinity()), "silent" });
    cases.push_back ({ "TwoHits", render ({ { 0, 1.0f }, { 8, 0.8f } }, 1, 120.0, false), "too few hits" });
    // At 480 BPM one bar is 0.5 s (24000 frames), which must fail as too short.
    cases.push_back ({ "OneBeatLong", render ({ { 0, 1 }, { 1, 0.5f }, { 2, 0.7f }, { 3, 0.5f } }, 1, 480.0, false), "shorter" });
    // Seventy seconds of constant level must be rejected for its length before anything else.
    cases.push_back ({ "SeventySecondsLong", std::vector<float> ((size_t) (70.0 * kRate), 0.1f), "longer" });
    // Sixteenths at 120 BPM cut a quarter of a beat after the second bar: no bar count at any
    // dance tempo puts the hits on its grid.
    std::vector<Note> notes;
    // 34 sixteenths over three bars at 120 BPM; the cut keeps all 32 notes of the first two bars
    // plus notes 32 and 33.
    for (int i = 0; i < 34; ++i)
        notes.push_back ({ (double) i, i % 4 == 0 ? 1.0f : 0.5f });
    auto cut = render (notes, 3, 120.0, false);
    // Two bars at 120 BPM last 4 s; 2.3 sixteenths of 0.125 s each add 0.2875 s, giving 205800
    // frames.
    cut.resize ((size_t) ((2.0 * 2.0 + 0.125 * 2.3) * kRate));
    cases.push_back ({ "CutOffTheBarLine", cut, "whole number of bars" });
    return cases;
}

TEST (GrooveAnalysis, UnusableLoopsFailWithAReasonAndNoTemplate)
{
    for (const auto& c : unusableLoops())
    {
        SCOPED_TRACE (c.name);
        // An empty vector passes a null pointer with a count of zero.
        const auto r = sj::analyseGroove (c.loop.empty() ? nullptr : c.loop.data(), (int64_t) c.loop.size(), kRate);
        EXPECT_FALSE (r.ok);
        EXPECT_NE (std::string (r.error).find (c.reason), std::string::npos) << r.error;
        EXPECT_EQ (r.bars, 0);
        // A default Dna is the reference: a failure must leave the template exactly at its
        // defaults.
        const vk::Dna untouched;
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_EQ (r.dna.timing[i], untouched.timing[i]);
            EXPECT_EQ (r.dna.accent[i], untouched.accent[i]);
            EXPECT_EQ (r.dna.ghostChance[i], untouched.ghostChance[i]);
        }
    }
    // A NaN sample rate must fail even with non-silent audio.
    EXPECT_FALSE (sj::analyseGroove (std::vector<float> (1000, 0.5f).data(), 1000, std::nan ("")).ok);
}

// Debian's sonic-pi-samples. The amen and the breakbeat are one bar; on the longer loops the
// other counts in range (3 or 5 bars over 8 s, 5 to 7 over the tabla's 10.7 s) leave the hits
// far off their grid. The tempo is what the bar count makes of the length.
struct RealLoop
{
    const char* file;
    int bars;
    double bpm;
    double maxTiming; // the sequenced breakbeat sits on the grid; played loops may lean
};

void PrintTo (const RealLoop& c, std::ostream* os)
{
    *os << c.file;
}

class GrooveOfARealLoop : public ::testing::TestWithParam<RealLoop>
{
};

// Returns an empty vector if the file cannot be opened, and sets rate only on success. Channels
// are averaged into one, and the result is trimmed to the frames actually read.
std::vector<float> readMono (const std::string& path, double& rate)
{
    SF_INFO info {};
    SNDFILE* f = sf_open (path.c_str(), SFM_READ, &info);
    if (f == nullptr)
        return {};
    // Interleaved holds frames × channels samples, all channels of frame i together.
    std::vector<float> interleaved ((size_t) (info.frames * info.channels)), mono ((size_t) info.frames);
    const sf_count_t got = sf_readf_float (f, interleaved.data(), info.frames);
    sf_close (f);
    mono.resize ((size_t) got);
    for (sf_count_t i = 0; i < got; ++i)
    {
        float sum = 0.0f;
        for (int c = 0; c < info.channels; ++c)
            sum += interleaved[(size_t) (i * info.channels + c)];
        mono[(size_t) i] = sum / (float) info.channels;
    }
    rate = info.samplerate;
    return mono;
}

TEST_P (GrooveOfARealLoop, ReadsAPlausibleBarCountTempoAndGroove)
{
    const auto& c = GetParam();
    const std::string path = std::string ("/usr/share/sonic-pi/samples/") + c.file;
    // Without the file the case is skipped, not failed.
    if (!std::ifstream (path).good())
        GTEST_SKIP() << path << " is missing; install Debian's sonic-pi-samples";
    double rate = 0.0;
    const auto mono = readMono (path, rate);
    ASSERT_FALSE (mono.empty()) << "libsndfile could not read " << path;

    const auto r = sj::analyseGroove (mono.data(), (int64_t) mono.size(), rate);
    // A bar count of 0 marks a loop that must be rejected; only a non-empty error is required.
    if (c.bars == 0)
    {
        EXPECT_FALSE (r.ok);
        EXPECT_STRNE (r.error, "");
        return;
    }
    ASSERT_TRUE (r.ok) << r.error;
    EXPECT_EQ (r.bars, c.bars);
    EXPECT_NEAR (r.bpm, c.bpm, 0.1);
    // Requires at least four hits per bar, one per quarter of a bar.
    EXPECT_GE (r.hits, 4 * r.bars) << "fewer hits than beats";
    for (int i = 0; i < 16; ++i)
        EXPECT_LE (std::abs (r.dna.timing[i]), c.maxTiming) << "slot " << i;
}

INSTANTIATE_TEST_SUITE_P (SonicPi, GrooveOfARealLoop,
                          ::testing::Values (RealLoop { "loop_amen.flac", 1, 136.88, 0.3 },
                                             RealLoop { "loop_breakbeat.flac", 1, 126.0, 0.02 },
                                             RealLoop { "loop_amen_full.flac", 4, 140.0, 0.3 },
                                             RealLoop { "loop_compus.flac", 4, 148.0, 0.3 },
                                             RealLoop { "loop_garzul.flac", 4, 120.0, 0.35 },
                                             RealLoop { "loop_mika.flac", 4, 120.0, 0.3 },
                                             RealLoop { "loop_safari.flac", 4, 119.92, 0.3 },
                                             RealLoop { "loop_tabla.flac", 4, 89.94, 0.3 },
                                             // Half a bar at 136 BPM: no whole number of bars.
                                             RealLoop { "loop_industrial.flac", 0, 0.0, 0.0 }),
                          [] (const ::testing::TestParamInfo<RealLoop>& info) {
                              std::string name = info.param.file;
                              // Drops the five-character prefix and the extension, then the
                              // underscores: "loop_amen_full.flac" becomes "amenfull".
                              name = name.substr (5, name.find ('.') - 5);
                              name.erase (std::remove (name.begin(), name.end(), '_'), name.end());
                              return name;
                          });
} // namespace
