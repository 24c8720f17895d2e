/*
 * Reads a flat array of raw parameter values, in a fixed order, into a Params snapshot in engine
 * units, and maps a hit kind to its throw-box parameter id.
 */
#include "Params.h"

#include <algorithm>
#include <cmath>

namespace sj
{
Params paramsFromRaw (const float* raw) noexcept
{
    Params p;
    int i = 0;
    // Each reader takes the next value and advances i, so the order of the assignments below must
    // match the raw array's order.
    auto f = [&] { return raw[i++]; };
    auto n = [&] { return (int32_t) raw[i++]; };
    auto b = [&] { return raw[i++] > 0.5f; };

    p.spjall = f();
    p.dna = n();
    p.svang = f();
    p.mangd = f();
    p.stoka = f();
    p.kanslighet = f();
    p.band = f();
    p.tonhojd = f();
    p.tid = f();
    p.filter = f();
    // The choice index is clamped to 0..2, so raw 2 gives 16 bars.
    p.fras = frasBars[(size_t) std::clamp (n(), 0, 2)];
    p.kast = f();
    p.kasttid = n();
    p.aterkoppling = f();
    p.kastmorker = f();
    for (auto& box : p.kastBox)
        box = b();
    p.rum = f();
    p.storlek = f();
    p.rummorker = f();
    p.ackord = n();
    p.tonart = n();
    p.avfrost = b();
    p.frostlangd = n();
    p.isbildning = f();
    p.slinga = f();
    // Raw 1..4 becomes 0..3; for example, 3.0 gives 2.
    p.slingakanal = std::clamp ((int32_t) std::lround (f()) - 1, 0, 3);
    p.mix = f();
    const float db = f();
    // Converts dB to linear gain, so -6 dB gives about 0.5; -100 dB or below gives silence.
    p.ut = db > -100.0f ? std::pow (10.0f, 0.05f * db) : 0.0f;
    return p;
}

const char* kastBoxId (int kind) noexcept
{
    static const char* const ids[] { "kast_klick", "kast_tick", "kast_rost", "kast_ton", "kast_brus" };
    return ids[std::clamp (kind, 0, 4)];
}
} // namespace sj
