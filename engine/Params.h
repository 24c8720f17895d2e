#pragma once

#include <array>
#include <cstdint>

namespace sj
{
constexpr int kNumEngineParams = 32;

constexpr std::array<int, 3> frasBars { 4, 8, 16 };
constexpr std::array<int, 3> guldMinutes { 5, 10, 20 };

// Per-block snapshot of the engine parameters in engine units. Filled once per block;
// the engine never reads the parameter tree itself.
struct Params
{
    float spjall = 0.6f;
    int32_t dna = 3;
    float svang = 0.8f;
    float mangd = 0.6f;
    float stoka = 0.3f;
    float kanslighet = 0.6f;
    float band = 0.3f;
    float tonhojd = 0.3f;
    float tid = 0.3f;
    float filter = 0.25f;
    int32_t fras = 8;          // bars
    float kast = 0.35f;
    int32_t kasttid = 0;
    float aterkoppling = 0.55f;
    float kastmorker = 0.5f;
    bool kastBox[5] { false, false, true, true, false }; // KLICK, TICK, RÖST, TON, BRUS
    float rum = 0.25f;
    float storlek = 0.6f;
    float rummorker = 0.5f;
    int32_t ackord = 1;
    int32_t tonart = 9;
    bool avfrost = false;
    int32_t frostlangd = 1;
    float isbildning = 0.15f;
    float slinga = 0.5f;
    int32_t slingakanal = 0;   // 0..3
    float mix = 1.0f;
    float ut = 1.0f;           // linear gain
};

/// Converts the 32 raw parameter values (each in its parameter's own units, in snapshot
/// field order) into engine units: choices truncated, booleans > 0.5, "ut" from dB.
Params paramsFromRaw (const float* raw) noexcept;

/// The parameter id of the throw box for hit kind 0..4 (clamped).
const char* kastBoxId (int kind) noexcept;
} // namespace sj
