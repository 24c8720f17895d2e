/*
 * Checks the parameter layout and how its values reach the engine. A stub processor owns a value
 * tree built from sj::createLayout, and the tests check what a host sees: order, IDs, names, value
 * texts, ranges and defaults. They also check that sj::ParamCache::ids matches the leading
 * parameters. A separate test feeds a raw array straight to sj::paramsFromRaw, with no tree, to
 * check truncation, clamping and the dB-to-gain conversion.
 */
#include "processor/Layout.h"
#include "processor/ParamCache.h"

#include <gtest/gtest.h>

namespace
{
// Each test gets a fresh processor and value tree, so values changed in one test never carry into
// another.
struct Fixture : public ::testing::Test
{
    // A minimal AudioProcessor with no buses, editor or programs. It exists because the value tree
    // needs an owning processor, and its parameter list is what the tests read as the host's view.
    struct Host : juce::AudioProcessor
    {
        Host() : juce::AudioProcessor (BusesProperties()) {}
        const juce::String getName() const override { return "host"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override { return 0; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
    };

    Host host;
    // Declared after host, so the host already exists when the tree adds the layout's parameters
    // to it. No undo manager is attached.
    juce::AudioProcessorValueTreeState tree { host, nullptr, "SPJALL", sj::createLayout() };

    // The id must exist in the layout, because the pointer from getParameter is dereferenced
    // without a check.
    juce::RangedAudioParameter& param (const char* id) { return *tree.getParameter (id); }
    // Converts a value in the parameter's own units to 0..1 and then to display text, the route a
    // host takes. Values out of range are therefore clamped before formatting.
    juce::String text (const char* id, float value)
    {
        auto& p = param (id);
        return p.getText (p.convertTo0to1 (value), 64);
    }
};

TEST_F (Fixture, PublishesThirtySevenParametersInHostOrderWithSwedishNames)
{
    const auto& ps = host.getParameters();
    // The count is exact, so adding or removing a parameter means updating this number and the
    // expected table below.
    ASSERT_EQ (ps.size(), 37);
    const char* expected[][2] = {
        { "spjall", "SPJALL" }, { "dna", "Groove-DNA" }, { "svang", "Sväng" }, { "mangd", "Mängd" },
        { "stoka", "Stöka" }, { "kanslighet", "Känslighet" }, { "band", "Band" }, { "tonhojd", "Tonhöjd" },
        { "tid", "Tid" }, { "filter", "Filter" }, { "fras", "Fras" }, { "kast", "Kast" }, { "kasttid", "Kast-tid" },
        { "aterkoppling", "Återkoppling" }, { "kastmorker", "Kast-mörker" }, { "kast_klick", "Kasta KLICK" },
        { "kast_tick", "Kasta TICK" }, { "kast_rost", "Kasta RÖST" }, { "kast_ton", "Kasta TON" },
        { "kast_brus", "Kasta BRUS" }, { "rum", "Rum" }, { "storlek", "Storlek" }, { "rummorker", "Rum-mörker" },
        { "ackord", "Ackord" }, { "tonart", "Tonart" }, { "avfrost", "Avfrost" }, { "frostlangd", "Frostlängd" },
        { "isbildning", "Isbildning" }, { "slinga", "Slinga" }, { "slingakanal", "Slinga-kanal" }, { "mix", "Mix" },
        { "ut", "Ut" }, { "guldmin", "ZAZO-minuter" }, { "matning", "Matning" }, { "byte", "Byte" },
        { "overgang", "Övergång" }, { "variation", "Variation" }
    };
    // Hosts address parameters by index, so each position must hold the expected ID and name, with
    // version hint 1 and an empty label.
    for (int i = 0; i < 37; ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (ps[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), expected[i][0]) << i;
        // Several display names contain non-ASCII letters, so the expected text is decoded as
        // UTF-8 before comparing.
        EXPECT_EQ (p->getName (64), juce::String::fromUTF8 (expected[i][1])) << i;
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_TRUE (p->getLabel().isEmpty());
    }
    // The engine snapshot reads the first 32 in that same order.
    for (size_t i = 0; i < sj::ParamCache::ids.size(); ++i)
        EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (ps[(int) i])->getParameterID(), sj::ParamCache::ids[i]);
}

TEST_F (Fixture, ValueTextsFollowTheirFunctions)
{
    struct Row
    {
        const char* id;
        float value;
        const char* text;
    };
    // Some rows probe conversion limits. "aterkoppling" at 5.0 shows "90 %" because text() clamps
    // it to the 0.9 maximum, and "slingakanal" at 2.4 snaps to the whole step "2".
    for (auto r : { Row { "svang", 1.2f, "120 %" }, Row { "spjall", 0.6f, "60 %" }, Row { "aterkoppling", 0.9f, "90 %" },
                    Row { "aterkoppling", 5.0f, "90 %" }, Row { "ut", -3.5f, "-3.5 dB" }, Row { "ut", 0.0f, "0.0 dB" },
                    Row { "ut", 6.0f, "6.0 dB" }, Row { "slingakanal", 3.0f, "3" }, Row { "slingakanal", 2.4f, "2" },
                    Row { "dna", 3.0f, "BERUSAD GUNG" }, Row { "byte", 3.0f, "AV" }, Row { "kasttid", 0.0f, "1/8 PUNKT" } })
        EXPECT_EQ (text (r.id, r.value), juce::String::fromUTF8 (r.text)) << r.id << " " << r.value;
}

// Range ends come from the NormalisableRange. Defaults come from the tree's raw value, which is in
// parameter units rather than 0..1.
TEST_F (Fixture, RangesStepsAndDefaultsHoldInTheParametersOwnUnits)
{
    struct Row
    {
        const char* id;
        float lo, hi, def;
    };
    for (auto r : { Row { "spjall", 0, 1, 0.6f }, Row { "svang", 0, 1.2f, 0.8f }, Row { "aterkoppling", 0, 0.9f, 0.55f },
                    Row { "slingakanal", 1, 4, 1 }, Row { "ut", -24, 6, 0 }, Row { "dna", 0, 7, 3 }, Row { "tonart", 0, 11, 9 },
                    Row { "byte", 0, 3, 1 }, Row { "kast_rost", 0, 1, 1 }, Row { "kast_klick", 0, 1, 0 }, Row { "matning", 0, 1, 0 } })
    {
        auto& p = param (r.id);
        EXPECT_FLOAT_EQ (p.getNormalisableRange().start, r.lo) << r.id;
        EXPECT_FLOAT_EQ (p.getNormalisableRange().end, r.hi) << r.id;
        // No value has been set yet, so the raw value is still the default.
        EXPECT_FLOAT_EQ (tree.getRawParameterValue (r.id)->load(), r.def) << r.id;
    }
    // "ut" snaps to 0.1 dB and "slingakanal" to whole channels.
    EXPECT_NEAR (param ("ut").convertFrom0to1 (param ("ut").convertTo0to1 (-3.46f)), -3.5f, 1e-4f);
    // Each probe, including 3.5 exactly halfway, must come back as a whole channel inside 1..4.
    // The test does not fix which way halfway rounds.
    for (float v : { 1.4f, 2.6f, 3.5f, 4.9f })
    {
        const float snapped = param ("slingakanal").convertFrom0to1 (param ("slingakanal").convertTo0to1 (v));
        EXPECT_EQ (snapped, std::round (snapped));
        EXPECT_GE (snapped, 1.0f);
        EXPECT_LE (snapped, 4.0f);
    }
}

TEST (Params, RawValuesConvertToEngineUnits)
{
    // Zero-initialised, so every index not set below reaches paramsFromRaw as 0.
    float raw[sj::kNumEngineParams] {};
    raw[0] = 0.7f;   // spjall
    raw[1] = 5.9f;   // dna truncates
    raw[10] = 2.0f;  // fras choice 2 -> 16 bars
    raw[15] = 0.6f;  // kast_klick
    raw[16] = 0.4f;  // kast_tick
    raw[29] = 4.4f;  // slingakanal 4 -> channel 3
    raw[31] = -6.0f; // ut dB
    // raw is indexed in engine order, matching the order the snapshot reads.
    sj::Params p = sj::paramsFromRaw (raw);
    EXPECT_FLOAT_EQ (p.spjall, 0.7f);
    EXPECT_EQ (p.dna, 5);
    EXPECT_EQ (p.fras, 16);
    // Box values become booleans, with 0.6 giving true and 0.4 giving false.
    EXPECT_TRUE (p.kastBox[0]);
    EXPECT_FALSE (p.kastBox[1]);
    EXPECT_EQ (p.slingakanal, 3);
    // -6 dB becomes linear gain 10^(-6/20) ≈ 0.501187.
    EXPECT_NEAR (p.ut, 0.501187f, 1e-5f);

    struct Row
    {
        float kanal;
        int32_t channel;
    };
    // The raw channel is one-based and becomes a zero-based index clamped to 0..3, so 0 and 1 both
    // give 0, and 7 gives 3.
    for (auto r : { Row { 0.0f, 0 }, Row { 1.0f, 0 }, Row { 2.0f, 1 }, Row { 3.0f, 2 }, Row { 4.0f, 3 }, Row { 7.0f, 3 } })
    {
        raw[29] = r.kanal;
        EXPECT_EQ (sj::paramsFromRaw (raw).slingakanal, r.channel) << r.kanal;
    }
    // Phrase choices outside the list clamp to its ends: 9 gives 16 bars and -1 gives 4.
    raw[10] = 9.0f;
    EXPECT_EQ (sj::paramsFromRaw (raw).fras, 16);
    raw[10] = -1.0f;
    EXPECT_EQ (sj::paramsFromRaw (raw).fras, 4);
    // -24 dB gives ≈ 0.0630957, while -200 dB must come out as exactly zero, not as a tiny gain.
    raw[31] = -24.0f;
    EXPECT_NEAR (sj::paramsFromRaw (raw).ut, 0.0630957f, 1e-6f);
    raw[31] = -200.0f;
    EXPECT_EQ (sj::paramsFromRaw (raw).ut, 0.0f);
    // kastBoxId turns a box index into its parameter ID, and an index past the last box, such as
    // 9, returns the last one.
    EXPECT_STREQ (sj::kastBoxId (2), "kast_rost");
    EXPECT_STREQ (sj::kastBoxId (9), "kast_brus");
}
} // namespace
