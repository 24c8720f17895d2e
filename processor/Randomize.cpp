#include "Randomize.h"

namespace sj
{
namespace
{
    // A continuous range, or the choices lo..hi when whole.
    struct Range
    {
        const char* id;
        float lo, hi;
        bool whole = false;
    };

    // Ranges stay clear of the extremes: no valve shut, no runaway echo beside a big room,
    // no groove so loose it falls apart. Everything lies inside the parameter's own range.
    const std::vector<Range>& sectionRanges (const juce::String& section)
    {
        static const std::vector<Range> svang { { "svang", 0.4f, 1.0f }, { "mangd", 0.3f, 0.85f },
                                                { "stoka", 0.1f, 0.6f }, { "kanslighet", 0.4f, 0.8f } };
        static const std::vector<Range> andning { { "band", 0.1f, 0.5f },   { "tonhojd", 0.05f, 0.45f },
                                                  { "tid", 0.1f, 0.5f },    { "filter", 0.1f, 0.5f },
                                                  { "fras", 0, 2, true } };
        static const std::vector<Range> kast { { "kast", 0.1f, 0.5f },
                                               { "kasttid", 0, 4, true },
                                               { "aterkoppling", 0.3f, 0.72f },
                                               { "kastmorker", 0.3f, 0.7f } };
        static const std::vector<Range> rum { { "rum", 0.05f, 0.4f },
                                              { "storlek", 0.2f, 0.8f },
                                              { "rummorker", 0.3f, 0.7f },
                                              { "ackord", 0, 4, true } };
        static const std::vector<Range> frost { { "frostlangd", 0, 2, true }, { "isbildning", 0.05f, 0.35f } };
        // "AV" is left out: a die that stops the changes would look like it broke the feed.
        static const std::vector<Range> matning { { "byte", 0, 2, true },
                                                  { "overgang", 0, 2, true },
                                                  { "variation", 0.1f, 0.8f } };
        static const std::vector<Range> whole { { "spjall", 0.35f, 0.85f }, { "dna", 0, 6, true }, { "tonart", 0, 11, true } };
        static const std::vector<Range> none;

        if (section == "svang") return svang;
        if (section == "andning") return andning;
        if (section == "kast") return kast;
        if (section == "rum") return rum;
        if (section == "frost") return frost;
        if (section == "matning") return matning;
        if (section == "allt") return whole;
        return none;
    }

    const juce::StringArray& alltSections()
    {
        // The feed's own die stays out of "allt": the feed is part of the mix the user set up.
        static const juce::StringArray s { "svang", "andning", "kast", "rum", "frost" };
        return s;
    }

    const char* const throwSwitches[5] = { "kast_klick", "kast_tick", "kast_rost", "kast_ton", "kast_brus" };

    void drawSection (const juce::String& section, juce::Random& random, std::vector<std::pair<juce::String, float>>& out)
    {
        for (const auto& r : sectionRanges (section))
        {
            const float v = r.whole ? (float) ((int) r.lo + random.nextInt ((int) r.hi - (int) r.lo + 1))
                                    : r.lo + (r.hi - r.lo) * random.nextFloat();
            out.emplace_back (r.id, v);
        }
        if (section == "kast")
        {
            // At least one kind of hit is thrown, or the die would silence the section.
            bool any = false;
            float on[5];
            for (auto& s : on)
                any |= (s = random.nextFloat() < 0.4f ? 1.0f : 0.0f) > 0.0f;
            if (! any)
                on[2 + random.nextInt (2)] = 1.0f; // RÖST or TON
            for (int k = 0; k < 5; ++k)
                out.emplace_back (throwSwitches[k], on[k]);
        }
    }
} // namespace

std::vector<std::pair<juce::String, float>> randomValues (const juce::String& section, juce::Random& random)
{
    std::vector<std::pair<juce::String, float>> out;
    if (section == "allt")
        for (const auto& s : alltSections())
            drawSection (s, random, out);
    drawSection (section, random, out);
    return out;
}

juce::StringArray randomizedIds (const juce::String& section)
{
    juce::StringArray ids;
    juce::Random fixed (1);
    for (const auto& v : randomValues (section, fixed))
        ids.add (v.first);
    return ids;
}
} // namespace sj
