/*
 * Resolves the engine parameter ids to the tree's raw atomic values once on the message thread. On
 * each audio block it reads them in that fixed order into a float array and hands the array to
 * paramsFromRaw for conversion.
 */
#include "ParamCache.h"

namespace sj
{
const std::array<const char*, kNumEngineParams> ParamCache::ids {
    "spjall", "dna", "svang", "mangd", "stoka", "kanslighet", "band", "tonhojd", "tid", "filter", "fras",
    "kast", "kasttid", "aterkoppling", "kastmorker", "kast_klick", "kast_tick", "kast_rost", "kast_ton",
    "kast_brus", "rum", "storlek", "rummorker", "ackord", "tonart", "avfrost", "frostlangd", "isbildning",
    "slinga", "slingakanal", "mix", "ut"
};

void ParamCache::init (juce::AudioProcessorValueTreeState& tree)
{
    raw.clear();
    for (auto* id : ids)
    {
        auto* p = tree.getRawParameterValue (id);
        jassert (p != nullptr);
        raw.push_back (p);
    }
}

void ParamCache::read (Params& out) const noexcept
{
    float values[kNumEngineParams] {};
    // The bound on raw.size() means a cache whose init was never called yields all-zero raw values
    // instead of reading past the vector.
    for (size_t i = 0; i < raw.size() && i < (size_t) kNumEngineParams; ++i)
        values[i] = raw[i]->load (std::memory_order_relaxed);
    out = paramsFromRaw (values);
}
} // namespace sj
