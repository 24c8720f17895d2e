/*
 * Builds the host-visible parameter layout. Three formatters turn a float value into display text,
 * and three local helpers wrap float, bool and choice parameters with version-1 ids and UTF-8
 * names. createLayout adds every parameter in host order: the first 32 in the order
 * ParamCache::ids expects, then the five the processor reads on its own (guldmin and the four feed
 * controls). Float parameters take a range, step and default in their own units. Choice parameters
 * take their default as an index into their text list.
 */
#include "Layout.h"

#include <cmath>

namespace sj
{
// Rounds to a whole percent, so 0.35 shows as "35 %" and the 1.2 top of svang shows as "120 %".
// The length limit is ignored.
juce::String percentText (float value, int) { return juce::String ((int) std::lround (100.0f * value)) + " %"; }
// Used for slingakanal, whose range 1..4 with step 1 only holds whole numbers.
juce::String integerText (float value, int) { return juce::String ((int) std::lround (value)); }
// Always one decimal, so the 0 dB default of "ut" shows as "0.0 dB".
juce::String decibelText (float value, int) { return juce::String (value, 1) + " dB"; }

namespace
{
    using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
    using TextFn = juce::String (*) (float, int);

    // A step of 0 gives a continuous range. The default is given in the parameter's own units, not
    // normalised.
    void addFloat (Layout& layout, const char* id, const char* name, float lo, float hi, float step,
                   float def, TextFn text)
    {
        // Without a text function the framework's own value display is kept.
        auto attributes = juce::AudioParameterFloatAttributes();
        if (text != nullptr)
            attributes = attributes.withStringFromValueFunction (text);
        // Every id is registered as version 1. Names go through fromUTF8 because several carry
        // non-ASCII letters such as "ä" and "Å".
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 },
                                                                 juce::String::fromUTF8 (name),
                                                                 juce::NormalisableRange<float> (lo, hi, step),
                                                                 def, attributes));
    }

    void addBool (Layout& layout, const char* id, const char* name, bool def)
    {
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 },
                                                                juce::String::fromUTF8 (name), def));
    }

    // The order of choices is the stored index, and def indexes into it. Reordering a list changes
    // what saved sessions and presets mean.
    void addChoice (Layout& layout, const char* id, const char* name, std::initializer_list<const char*> choices,
                    int def)
    {
        juce::StringArray texts;
        for (auto* c : choices)
            texts.add (juce::String::fromUTF8 (c));
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 },
                                                                  juce::String::fromUTF8 (name), texts, def));
    }
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    Layout l;
    const TextFn pct = percentText;

    // spjall, like most floats, is a 0..1 amount shown as a percent.
    addFloat (l, "spjall", "SPJALL", 0, 1, 0, 0.6f, pct);
    // The default 3 is "BERUSAD GUNG". "EGEN" is index 7; the preset rows and the dice only
    // produce 0..6.
    addChoice (l, "dna", "Groove-DNA",
               { "909 RAK", "909 SHUFFLE", "SLAPP SAMPLER", "BERUSAD GUNG", "MIKROHUS", "ROMINIMAL", "DETROIT", "EGEN" }, 3);
    // Sväng alone runs past 1, up to 1.2 (120 %). Presets clamp their jitter to the same 1.2.
    addFloat (l, "svang", "Sväng", 0, 1.2f, 0, 0.8f, pct);
    addFloat (l, "mangd", "Mängd", 0, 1, 0, 0.6f, pct);
    addFloat (l, "stoka", "Stöka", 0, 1, 0, 0.3f, pct);
    addFloat (l, "kanslighet", "Känslighet", 0, 1, 0, 0.6f, pct);
    addFloat (l, "band", "Band", 0, 1, 0, 0.3f, pct);
    addFloat (l, "tonhojd", "Tonhöjd", 0, 1, 0, 0.3f, pct);
    addFloat (l, "tid", "Tid", 0, 1, 0, 0.3f, pct);
    addFloat (l, "filter", "Filter", 0, 1, 0, 0.25f, pct);
    addChoice (l, "fras", "Fras", { "4 TAKTER", "8 TAKTER", "16 TAKTER" }, 1);
    addFloat (l, "kast", "Kast", 0, 1, 0, 0.35f, pct);
    addChoice (l, "kasttid", "Kast-tid", { "1/8 PUNKT", "3/16", "1/4", "3/8", "1/8" }, 0);
    // Feedback stops at 0.9, and preset jitter is clamped to that limit.
    addFloat (l, "aterkoppling", "Återkoppling", 0, 0.9f, 0, 0.55f, pct);
    addFloat (l, "kastmorker", "Kast-mörker", 0, 1, 0, 0.5f, pct);
    addBool (l, "kast_klick", "Kasta KLICK", false);
    addBool (l, "kast_tick", "Kasta TICK", false);
    addBool (l, "kast_rost", "Kasta RÖST", true);
    addBool (l, "kast_ton", "Kasta TON", true);
    addBool (l, "kast_brus", "Kasta BRUS", false);
    addFloat (l, "rum", "Rum", 0, 1, 0, 0.25f, pct);
    addFloat (l, "storlek", "Storlek", 0, 1, 0, 0.6f, pct);
    addFloat (l, "rummorker", "Rum-mörker", 0, 1, 0, 0.5f, pct);
    addChoice (l, "ackord", "Ackord", { "MOLL", "MOLL7", "SUS", "KVINT", "OKTAV" }, 1);
    // The default 9 is "A"; presets derive their key from the slot instead.
    addChoice (l, "tonart", "Tonart", { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, 9);
    addBool (l, "avfrost", "Avfrost", false);
    addChoice (l, "frostlangd", "Frostlängd", { "1/16", "1/8", "1/4" }, 1);
    addFloat (l, "isbildning", "Isbildning", 0, 1, 0, 0.15f, pct);
    addFloat (l, "slinga", "Slinga", 0, 1, 0, 0.5f, pct);
    // A float with step 1 rather than a choice, so its raw value is the channel number 1..4
    // itself.
    addFloat (l, "slingakanal", "Slinga-kanal", 1, 4, 1, 1, integerText);
    addFloat (l, "mix", "Mix", 0, 1, 0, 1, pct);
    // Output gain in dB, -24..+6 in 0.1 dB steps, default 0.
    addFloat (l, "ut", "Ut", -24, 6, 0.1f, 0, decibelText);
    // Read only in prepareToPlay, as an index clamped to 0..2 into sj::guldMinutes.
    addChoice (l, "guldmin", "ZAZO-minuter", { "5 MIN", "10 MIN", "20 MIN" }, 1);
    // The feed level defaults to 0, so a loaded feed plays silently until it is raised.
    addFloat (l, "matning", "Matning", 0, 1, 0, 0, pct);
    // Indices line up with FeedPlayer::kChanges { 16, 32, 64, 0 }; "AV" (index 3) maps to 0 bars.
    addChoice (l, "byte", "Byte", { "16 TAKTER", "32 TAKTER", "64 TAKTER", "AV" }, 1);
    // Indices line up with FeedPlayer::kFades { 4, 8, 16 }.
    addChoice (l, "overgang", "Övergång", { "4 TAKTER", "8 TAKTER", "16 TAKTER" }, 1);
    addFloat (l, "variation", "Variation", 0, 1, 0, 0.35f, pct);
    return l;
}
} // namespace sj
