#pragma once

#include "../family/DelayLine.h"
#include "../family/Random.h"

#include <cstdint>
#include <limits>

namespace sj
{
// Wow, flutter, pitch drift and per-bar time motion: one modulated delay per channel
// around latTape. With nothing to move it is a plain delay of latTape - 1 frames.
class Tape
{
public:
    static constexpr uint32_t kWowSeed = 0x131A3869u;
    static constexpr uint32_t kDriftSeed = 0x792F333Bu;
    static constexpr double kWowHz = 0.31;
    static constexpr double kDriftHz = 0.11;
    static constexpr double kFlutterHz = 7.3;
    static constexpr float kMaxMs = 8.5f;

    struct Depths
    {
        float band = 0.0f, tonhojd = 0.0f, tid = 0.0f; // each already 0..1
        float breathStage = 0.0f;
    };

    void prepare (double sampleRate, int32_t latTape);

    /// One frame in place; outBeat is the position of the sample leaving the engine.
    /// The same as apply (l, r, modulate (outBeat, depths, seed)).
    void process (float& l, float& r, double outBeat, const Depths& depths, uint32_t seed) noexcept;

    /// The frame's delay modulation in ms (advances the oscillators). It does not depend on
    /// the audio, so the engine computes a run of frames ahead, off the audio's critical path.
    float modulate (double outBeat, const Depths& depths, uint32_t seed) noexcept;

    /// modulate() for n <= kMaxRun frames at once, into ms[0..n); outBeats is monotonic within
    /// a run (the song position of consecutive frames).
    static constexpr int kMaxRun = 128;
    void modulateRun (const double* outBeats, int n, const Depths& depths, uint32_t seed, float* ms) noexcept;

    /// The frame's audio through the delay, moved by a modulation from modulate().
    void apply (float& l, float& r, float ms) noexcept;

    /// apply() for n <= kMaxRun frames in place, ms[i] the modulation of frame i.
    void applyRun (float* l, float* r, const float* ms, int n) noexcept;

    float lastModulationMs() const noexcept { return modulationMs; }

private:
    double sampleRate = 48000.0;
    float msToSamples = 48.0f;
    int32_t latTape = 480;
    vk::DelayLine lineL, lineR;
    vk::SmoothRandom wow, drift;
    float flutterPhase = 0.0f, flutterStep = 0.0f;
    float barValue = 0.0f;
    int64_t barIndex = std::numeric_limits<int64_t>::min();
    float modulationMs = 0.0f;
};
inline void Tape::apply (float& l, float& r, float ms) noexcept
{
    lineL.write (l);
    lineR.write (r);
    const float delay = (float) latTape + ms * msToSamples;
    l = lineL.read (delay);
    r = lineR.read (delay);
}
} // namespace sj
