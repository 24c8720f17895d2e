/*
 * Checks the factory preset table and how the processor applies presets, steps back through its
 * undo history and randomizes sections. Whole parameter states are captured as maps from parameter
 * id to raw value, so a state before and after applyPreset, randomize or undo compares with a
 * single equality. The preset tests pin generated values, names and categories, reset-versus-kept
 * behaviour, out-of-range indices, the 24-deep undo history and host notification. The randomize
 * tests check that each section moves only its own ids, stays inside each range and the given
 * musical limits, and is fully undone.
 */
#include "processor/Presets.h"
#include "processor/Randomize.h"
#include "processor/SpjallProcessor.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
using Values = std::map<juce::String, float>;

// Captures every ranged parameter by id, reading the raw value in the parameter's own units from
// the tree rather than the normalised host value. The list comes from the base-class call,
// qualified because SpjallProcessor's own getParameters returns the tree used for raw reads.
// Parameters that are not ranged are left out. A std::map keeps ids sorted, so two captures
// compare equal only if every id and value match exactly.
Values rawValues (SpjallProcessor& p)
{
    Values v;
    for (auto* param : p.juce::AudioProcessor::getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (param))
            v[r->getParameterID()] = p.getParameters().getRawParameterValue (r->getParameterID())->load();
    return v;
}

// Finds the id by linear search in the preset's (id, value) pairs. The index is not range-checked,
// so callers pass 0..47. A missing id records a non-fatal failure and returns -1, so the caller's
// comparison also fails without stopping the remaining cases.
float presetValue (int index, const char* id)
{
    for (const auto& [key, value] : sj::presets()[(size_t) index].values)
        if (key == id)
            return value;
    ADD_FAILURE() << "preset " << index << " sets no " << id;
    return -1.0f;
}

// One preset index and the ids with the values that preset must carry.
struct PresetCase
{
    int index;
    std::vector<std::pair<const char*, float>> expected;
};

TEST (Presets, GeneratedValuesMatchToSixDecimals)
{
    // Preset 0 is listed whole, its 22 pairs matching the count checked at the end; the other
    // presets are spot checks.
    const std::vector<PresetCase> cases {
        { 0,
          { { "dna", 3 },          { "spjall", 0.535013f }, { "svang", 0.850805f },       { "mangd", 0.683251f },
            { "stoka", 0.537924f }, { "band", 0.431044f },   { "tonhojd", 0.324810f },    { "tid", 0.362757f },
            { "filter", 0.303329f }, { "kast", 0.300058f },  { "aterkoppling", 0.579423f }, { "rum", 0.161868f },
            { "storlek", 0.449675f }, { "kasttid", 0 },      { "ackord", 1 },             { "tonart", 9 },
            { "isbildning", 0.224955f }, { "kast_klick", 0 }, { "kast_tick", 0 },          { "kast_rost", 1 },
            { "kast_ton", 1 },      { "kast_brus", 0 } } },
        { 1, { { "svang", 1.037686f }, { "tonart", 2 } } },
        { 35, { { "kasttid", 0 }, { "tonart", 0 }, { "dna", 2 } } },
        { 47, { { "dna", 6 }, { "kasttid", 1 }, { "tonart", 8 }, { "spjall", 0.702558f }, { "isbildning", 0.162559f } } },
    };
    // The tolerance 5e-7 is half a unit in the sixth decimal, so each value must round to the
    // listed one: 0.535013 accepts 0.5350125 up to 0.5350135.
    for (const auto& c : cases)
        for (const auto& [id, value] : c.expected)
            EXPECT_NEAR (presetValue (c.index, id), value, 5e-7f) << "preset " << c.index << " " << id;
    EXPECT_EQ (sj::presets()[0].values.size(), 22u);
}

TEST (Presets, NamesAndCategoriesInListOrder)
{
    // Eight presets per category in list order, so index i belongs to categories[i / 8]: index 13
    // gives 13 / 8 = 1, DUB, and index 47 gives 5, HELA LÅTEN.
    const char* categories[6] = { "SNETT", "DUB", "MIKROHUS", "MINIMAL 2005", "TRUMBUSS", "HELA LÅTEN" };
    const char* names[48] = { "Svajig Golvbrunn", "Berusad Spjall", "Efter Sju", "Gungande Rör", "Lös Mutter",
                              "Kvart Över Fem", "Frankfurtluft", "Mjuk Packning", "Kondens", "Ånga I Taket",
                              "Kanal Ett", "Rimfrost", "Djupt Vatten", "Ekot Av Ekot", "Kokpunkt", "Grå Dimma",
                              "Mikrometer", "Glitterdroppe", "Hackig Kran", "Tunn Spricka", "Fonemfrost",
                              "Klickande Spjall", "Små Steg", "Pincett", "Plastikrör", "Minuspol", "Torr Is",
                              "Klickfilter", "Tunn Tråd", "Skelett", "Klinisk", "Berlin Öst", "Sampler-Lim",
                              "Sväng I Sumpen", "Hats Bakåt", "Kicken Står", "Snubbel", "Bakfylla", "Rytmrör",
                              "Tung Tvåa", "Andas Ut", "Hela Natten", "Varm Master", "Rundad Kant", "Morgonljus",
                              "Långa Fraser", "Mjuk Landning", "Sista Låten" };
    ASSERT_EQ (sj::presets().size(), 48u);
    for (int i = 0; i < 48; ++i)
    {
        // The literals hold å and ö as UTF-8 bytes, hence fromUTF8 on both sides of the
        // comparison.
        EXPECT_EQ (sj::presets()[(size_t) i].name, juce::String::fromUTF8 (names[i])) << i;
        EXPECT_EQ (sj::presets()[(size_t) i].category, juce::String::fromUTF8 (categories[i / 8])) << i;
    }
}

TEST (Presets, FreshInstanceStandsOnPresetZeroWithNothingToUndo)
{
    SpjallProcessor p;
    EXPECT_EQ (p.getCurrentPreset(), 0);
    EXPECT_EQ (p.getUndoDepth(), 0);
    // A fresh instance carries preset 0's values, here the spjall 0.535013 from the table above,
    // without having pushed an undo snapshot.
    EXPECT_NEAR (p.getParameters().getRawParameterValue ("spjall")->load(), 0.535013f, 1e-6f);
    p.undo(); // nothing to go back to
    EXPECT_EQ (p.getCurrentPreset(), 0);
}

TEST (Presets, ApplyResetsTheRestAndLeavesTheKeptAlone)
{
    SpjallProcessor p;
    // Parameters that applyPreset resets although the preset does not list them; they are moved
    // away first so the check afterwards shows they were set back to the values listed further
    // down.
    const std::vector<std::pair<const char*, float>> moved { { "kanslighet", 0.1f }, { "fras", 2 },
                                                             { "kastmorker", 0.9f }, { "rummorker", 0.05f },
                                                             { "frostlangd", 0 } };
    // Parameters applyPreset must leave alone; they get unusual values so any reset would show.
    const std::vector<std::pair<const char*, float>> kept { { "ut", -5.5f },   { "mix", 0.4f },      { "slinga", 0.9f },
                                                            { "slingakanal", 3 }, { "guldmin", 2 }, { "avfrost", 1 },
                                                            { "matning", 0.7f }, { "byte", 3 },     { "overgang", 2 },
                                                            { "variation", 0.9f } };
    // Both indices run on one processor, so the second pass starts from the state preset 13 left
    // behind.
    for (int index : { 13, 40 })
    {
        for (const auto& [id, v] : moved)
            p.setParam (id, v);
        for (const auto& [id, v] : kept)
            p.setParam (id, v);
        p.applyPreset (index);
        EXPECT_EQ (p.getCurrentPreset(), index);
        for (const auto& [id, v] : std::vector<std::pair<const char*, float>> {
                 { "kanslighet", 0.6f }, { "fras", 1 }, { "kastmorker", 0.5f }, { "rummorker", 0.5f }, { "frostlangd", 1 } })
            EXPECT_NEAR (p.getParameters().getRawParameterValue (id)->load(), v, 1e-6f) << id;
        for (const auto& [id, v] : kept)
            EXPECT_NEAR (p.getParameters().getRawParameterValue (id)->load(), v, 1e-5f) << id;
        // Finally every value the preset itself lists must be in place.
        for (const auto& [id, v] : sj::presets()[(size_t) index].values)
            EXPECT_NEAR (p.getParameters().getRawParameterValue (id)->load(), v, 1e-6f) << id;
    }
}

TEST (Presets, OutOfRangeIndexChangesNothing)
{
    SpjallProcessor p;
    // This apply pushes one snapshot; -1, 48 (one past the last preset) and 1000 must change no
    // value, push no snapshot and keep the current index at 3.
    p.applyPreset (3);
    const auto before = rawValues (p);
    for (int index : { -1, 48, 1000 })
        p.applyPreset (index);
    EXPECT_EQ (rawValues (p), before);
    EXPECT_EQ (p.getUndoDepth(), 1);
    EXPECT_EQ (p.getCurrentPreset(), 3);
}

TEST (Presets, UndoKeepsTheNewest24AndReturnsEveryValueExactly)
{
    SpjallProcessor p;
    std::vector<Values> seen;
    // Applies presets (i * 7) % 48, that is 0, 7, 14 and so on, thirty times, storing the state
    // before each apply in seen[i]. Only the newest 24 snapshots are kept, so i = 0..5 are dropped
    // and only i = 29 down to 6 can be restored.
    for (int i = 0; i < 30; ++i)
    {
        seen.push_back (rawValues (p));
        p.applyPreset ((i * 7) % 48);
    }
    EXPECT_EQ (p.getUndoDepth(), 24);
    // Newest last: each undo goes back one preset, down to the oldest kept snapshot.
    for (int i = 29; i >= 6; --i)
    {
        p.undo();
        EXPECT_EQ (rawValues (p), seen[(size_t) i]) << "undo to before preset change " << i;
        // After undoing apply i the current preset is the one applied at i - 1: for i = 29 that is
        // 28 * 7 % 48 = 196 - 192 = 4.
        EXPECT_EQ (p.getCurrentPreset(), i == 0 ? 0 : ((i - 1) * 7) % 48);
    }
    // Twenty-four undos empty the history.
    EXPECT_EQ (p.getUndoDepth(), 0);
}

TEST (Presets, UndoNotifiesTheHost)
{
    // Collects the indices of parameters reported as changed through the standard
    // AudioProcessorListener callback.
    struct Listener : juce::AudioProcessorListener
    {
        std::set<int> changed;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.insert (index); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } listener;
    SpjallProcessor p;
    p.applyPreset (20);
    // Added after applyPreset and removed before the checks, so only the changes made by undo are
    // recorded.
    p.addListener (&listener);
    p.undo();
    p.removeListener (&listener);
    // Preset 20 and preset 0 differ in every jittered value.
    EXPECT_TRUE (listener.changed.count (p.getParameters().getParameter ("spjall")->getParameterIndex()));
    EXPECT_TRUE (listener.changed.count (p.getParameters().getParameter ("dna")->getParameterIndex()));
}

TEST (Randomize, EachDieMovesOnlyItsSectionAndUndoTakesItBack)
{
    // Ids that no randomize section may have in its list.
    const juce::StringArray kept { "ut", "mix", "slinga", "slingakanal", "guldmin", "avfrost", "matning" };
    for (const auto* section : { "svang", "andning", "kast", "rum", "frost", "matning", "allt" })
    {
        // Each section gets a fresh processor, so its starting state and undo depth are its own.
        SpjallProcessor p;
        const auto allowed = sj::randomizedIds (section);
        const auto before = rawValues (p);
        // Starts as the opening state and takes every value that ever differed from it over the
        // twelve rounds.
        Values union_ = before;
        for (int round = 0; round < 12; ++round)
        {
            p.randomize (section);
            const auto now = rawValues (p);
            for (const auto& [id, v] : now)
            {
                // Ids outside the section's list must keep their opening value in every round.
                if (! allowed.contains (id))
                {
                    EXPECT_EQ (v, before.at (id)) << section << " moved " << id;
                }
                const auto range = p.getParameters().getParameter (id)->getNormalisableRange();
                // Raw values are compared against the range's start and end in the same units.
                EXPECT_TRUE (v >= range.start && v <= range.end) << id << " outside its range: " << v;
                if (v != before.at (id))
                    union_[id] = v;
            }
        }
        EXPECT_EQ (p.getUndoDepth(), 12);
        int changed = 0;
        for (const auto& id : allowed)
            changed += union_.at (id) != before.at (id) ? 1 : 0;
        // Over twelve rounds, all but at most one of the section's ids must have moved at least
        // once.
        EXPECT_GE (changed, allowed.size() - 1) << section << ": the die hardly moves its parameters";
        for (const auto& id : kept)
            EXPECT_FALSE (allowed.contains (id)) << section << " would move the kept " << id;
        // Each randomize pushed one snapshot, depth 12, so twelve undos must bring back the
        // opening state exactly.
        for (int i = 0; i < 12; ++i)
            p.undo();
        EXPECT_EQ (rawValues (p), before) << section;
    }
}

TEST (Randomize, UnknownSectionDoesNothing)
{
    SpjallProcessor p;
    const auto before = rawValues (p);
    p.randomize ("nonsense");
    EXPECT_EQ (rawValues (p), before);
    // An unknown section neither changes a value nor pushes a snapshot.
    EXPECT_EQ (p.getUndoDepth(), 0);
}

TEST (Randomize, StaysWithinMusicalLimits)
{
    // Seeded, so the 500 draws are the same on every run.
    juce::Random r (7);
    for (int i = 0; i < 500; ++i)
    {
        Values v;
        // std::map::at throws if randomValues leaves one of the checked ids out, and the test then
        // fails.
        for (const auto& [id, value] : sj::randomValues ("allt", r))
            v[id] = value;
        EXPECT_GE (v.at ("spjall"), 0.35f); // never a shut valve
        EXPECT_LE (v.at ("aterkoppling"), 0.72f);
        EXPECT_LE (v.at ("rum"), 0.4f);
        EXPECT_LT (v.at ("dna"), 7.0f); // EGEN only by loading a loop
        // At least one of the five kast_ switches must be on in every draw.
        EXPECT_GT (v.at ("kast_klick") + v.at ("kast_tick") + v.at ("kast_rost") + v.at ("kast_ton") + v.at ("kast_brus"), 0.0f);
    }
}
} // namespace
