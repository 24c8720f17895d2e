/*
 * Generates the 48 built-in presets from six category rows. Each of the eight slots in a row seeds
 * its own xorshift generator from hashes of the row and slot indices, so the jitter is the same on
 * every run. Continuous values are drawn around the row's base within ±amplitude and clamped to
 * [0, limit]. Choices and switches are derived from the row and slot. presets() builds the list
 * once; isKeptByPresets names the parameters preset loading leaves alone.
 */
#include "Presets.h"

#include "family/Hash.h"

#include <array>
#include <cstdint>

namespace sj
{
namespace
{
    struct BaseRow
    {
        const char* category;
        int dna;
        // spjall svang mangd stoka band tonhojd tid filter kast aterkoppling rum storlek
        std::array<float, 12> values;
        // Choice indices into the kasttid and ackord lists of the layout.
        int kasttid, ackord;
        std::array<int, 5> switches; // KLICK TICK RÖST TON BRUS
        float isbildning;
        std::array<const char*, 8> names;
    };

    // Exactly six rows of eight names make kNumPresets (48). generate() loops over both counts
    // with fixed literals.
    const BaseRow rows[6] = {
        { "SNETT", 3, { 0.60f, 0.95f, 0.70f, 0.45f, 0.40f, 0.35f, 0.40f, 0.30f, 0.30f, 0.50f, 0.20f, 0.50f }, 0, 1,
          { 0, 0, 1, 1, 0 }, 0.20f,
          { "Svajig Golvbrunn", "Berusad Spjall", "Efter Sju", "Gungande Rör", "Lös Mutter", "Kvart Över Fem",
            "Frankfurtluft", "Mjuk Packning" } },
        { "DUB", 6, { 0.80f, 0.60f, 0.40f, 0.20f, 0.35f, 0.30f, 0.20f, 0.40f, 0.55f, 0.72f, 0.55f, 0.80f }, 0, 0,
          { 0, 0, 1, 1, 1 }, 0.10f,
          { "Kondens", "Ånga I Taket", "Kanal Ett", "Rimfrost", "Djupt Vatten", "Ekot Av Ekot", "Kokpunkt",
            "Grå Dimma" } },
        { "MIKROHUS", 4, { 0.55f, 0.75f, 0.65f, 0.50f, 0.25f, 0.20f, 0.25f, 0.20f, 0.25f, 0.45f, 0.15f, 0.40f }, 1, 2,
          { 1, 0, 1, 0, 0 }, 0.25f,
          { "Mikrometer", "Glitterdroppe", "Hackig Kran", "Tunn Spricka", "Fonemfrost", "Klickande Spjall",
            "Små Steg", "Pincett" } },
        { "MINIMAL 2005", 1, { 0.50f, 0.70f, 0.55f, 0.30f, 0.20f, 0.15f, 0.20f, 0.35f, 0.30f, 0.50f, 0.20f, 0.50f }, 2,
          3, { 0, 1, 1, 1, 0 }, 0.30f,
          { "Plastikrör", "Minuspol", "Torr Is", "Klickfilter", "Tunn Tråd", "Skelett", "Klinisk", "Berlin Öst" } },
        { "TRUMBUSS", 2, { 0.45f, 0.85f, 0.75f, 0.55f, 0.30f, 0.10f, 0.30f, 0.15f, 0.12f, 0.35f, 0.08f, 0.30f }, 4, 0,
          { 1, 0, 0, 0, 0 }, 0.10f,
          { "Sampler-Lim", "Sväng I Sumpen", "Hats Bakåt", "Kicken Står", "Snubbel", "Bakfylla", "Rytmrör",
            "Tung Tvåa" } },
        { "HELA LÅTEN", 5, { 0.65f, 0.60f, 0.40f, 0.25f, 0.35f, 0.25f, 0.35f, 0.45f, 0.25f, 0.50f, 0.25f, 0.60f }, 0,
          1, { 0, 0, 1, 1, 0 }, 0.20f,
          { "Andas Ut", "Hela Natten", "Varm Master", "Rundad Kant", "Morgonljus", "Långa Fraser", "Mjuk Landning",
            "Sista Låten" } },
    };

    // The jittered continuous parameters in draw order: id, index into BaseRow::values,
    // amplitude and upper limit.
    struct Draw
    {
        const char* id;
        int column;
        float amplitude, limit;
    };

    // Order matters: each draw advances the shared generator, so reordering or inserting an entry
    // changes every later value in every preset.
    const Draw draws[] = {
        { "spjall", 0, 0.08f, 1.0f },       { "svang", 1, 0.1f, 1.2f },  { "mangd", 2, 0.1f, 1.0f },
        { "stoka", 3, 0.1f, 1.0f },         { "band", 4, 0.1f, 1.0f },   { "tonhojd", 5, 0.1f, 1.0f },
        { "tid", 6, 0.1f, 1.0f },           { "filter", 7, 0.1f, 1.0f }, { "kast", 8, 0.08f, 1.0f },
        { "aterkoppling", 9, 0.08f, 0.9f }, { "rum", 10, 0.06f, 1.0f },  { "storlek", 11, 0.1f, 1.0f },
    };

    struct Generator
    {
        uint32_t s;

        // One xorshift step (shifts 13, 17, 5), then a uniform value around base. For example,
        // svang in SNETT has base 0.95 and amplitude 0.1, giving 0.85..1.05, which stays under its
        // 1.2 limit.
        float draw (float base, float amplitude, float limit) noexcept
        {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            // The top 24 bits fit a float exactly, so u lies in [0, 1) and never reaches 1.
            const float u = (float) (s >> 8) * (1.0f / 16777216.0f);
            const float v = base + (2.0f * u - 1.0f) * amplitude;
            // Clamped to [0, limit]: a base 0.12 with amplitude 0.1 can draw 0.02..0.22, while a
            // base at 0 with the same amplitude would floor to 0 half the time.
            return v < 0.0f ? 0.0f : (v < limit ? v : limit);
        }
    };

    std::vector<Preset> generate()
    {
        static const char* const switchIds[5] = { "kast_klick", "kast_tick", "kast_rost", "kast_ton", "kast_brus" };
        std::vector<Preset> all;
        all.reserve (kNumPresets);
        for (uint32_t r = 0; r < 6; ++r)
        {
            const BaseRow& row = rows[r];
            const uint32_t rowHash = vk::hashMix (32327u, r);
            for (uint32_t j = 0; j < 8; ++j)
            {
                // The "| 1u" keeps the state nonzero; a xorshift state of 0 would stay 0 and draw
                // the same value forever.
                Generator g { vk::hashFinalise (vk::hashMix (rowHash, j) ^ 0xA511E9B3u) | 1u };
                Preset p;
                p.category = juce::String::fromUTF8 (row.category);
                p.name = juce::String::fromUTF8 (row.names[j]);
                auto add = [&p] (const char* id, float v) { p.values.emplace_back (id, v); };

                // Slot 7 moves the groove one step on, wrapping at 7: SNETT's 3 becomes 4, and
                // DUB's 6 becomes 0. "EGEN" (7) is never reached.
                add ("dna", (float) (j == 7 ? (row.dna + 1) % 7 : row.dna));
                for (const auto& d : draws)
                    add (d.id, g.draw (row.values[(size_t) d.column], d.amplitude, d.limit));
                // Slots 3 and 7 move the throw time one choice on, wrapping at 5: TRUMBUSS's 4
                // becomes 0.
                add ("kasttid", (float) ((row.kasttid + (j % 4 == 3 ? 1 : 0)) % 5));
                add ("ackord", (float) row.ackord);
                // Key steps by five semitones per slot from "A": slot 0 gives 9, slot 1 gives 2
                // ("D"), slot 2 gives 7 ("G") and slot 3 gives 0 ("C").
                add ("tonart", (float) ((5 * j + 9) % 12));
                // Drawn after the twelve table entries, so isbildning takes the generator's
                // thirteenth step.
                add ("isbildning", g.draw (row.isbildning, 0.08f, 1.0f));
                for (int k = 0; k < 5; ++k)
                    add (switchIds[k], (float) row.switches[(size_t) k]);
                all.push_back (std::move (p));
            }
        }
        return all;
    }
} // namespace

// A function-local static, so the list is built once, on the first call, and later calls return
// the same vector.
const std::vector<Preset>& presets()
{
    static const std::vector<Preset> all = generate();
    return all;
}

// Output, loop, feed and time-limit parameters plus avfrost. applyPreset skips these when it
// resets everything else to defaults, so switching presets keeps the user's mix and feed.
bool isKeptByPresets (const juce::String& id)
{
    static const juce::StringArray keep { "ut",     "mix",     "slinga",   "slingakanal", "guldmin",
                                          "avfrost", "matning", "byte",     "overgang",    "variation" };
    return keep.contains (id);
}
} // namespace sj
