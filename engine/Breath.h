#pragma once

#include "../family/Svf.h"
#include "../family/SvfPair.h"

#include <cmath>
#include <cstdint>

namespace sj
{
// A low-pass and a high-pass per channel whose cutoffs follow the phrase: dark and full at
// the turn of the phrase, bright and thin in its middle.
class Breath
{
public:
    static constexpr float kOff = 0.001f;
    static constexpr float kLowK = 1.25f;
    static constexpr float kHighK = 1.0f / 0.7f;

    void prepare (double sampleRate);

    /// One frame in place. depth = breathStage x filter; at kOff or below nothing is touched.
    void process (float& l, float& r, double outBeat, float depth, int frasBars) noexcept;

    /// process() for n <= kMaxRun frames in place, beats[i] the outBeat of frame i.
    static constexpr int kMaxRun = vk::SvfPair::kMaxRun;
    void processRun (float* l, float* r, const double* beats, int n, float depth, int frasBars) noexcept;

    /// processRun is planRun, then filters().processRun (l, r, n, retunes, count) unless the
    /// count is -1: the filters can then share a loop with another pair. planRun works out
    /// the run's retunings into out (kMaxRetunes at most) and returns their count, or -1
    /// when the depth leaves the filters off. A run retunes every 16 frames, and at its first
    /// frame after a pause.
    static constexpr int kMaxRetunes = kMaxRun / 16 + 2;
    int planRun (const double* beats, int n, float depth, int frasBars, vk::SvfPair::Retune* out) noexcept;
    vk::SvfPair& filters() noexcept { return sections; }

    float lowCutoff() const noexcept { return lowHz; }
    float highCutoff() const noexcept { return highHz; }

private:
    void update (double outBeat, float depth, int frasBars) noexcept;
    // The two sections' coefficients and cutoffs at one position of the phrase.
    struct Tuning
    {
        vk::Svf low, high;
        float lowHz = 20000.0f, highHz = 30.0f;
    };
    /// out[u] for outBeats[u], u < count.
    void tunings (const double* outBeats, int count, float depth, int frasBars, Tuning* out) const noexcept;

    double sampleRate = 48000.0;
    vk::SvfPair sections;
    int32_t frames = 0;
    bool active = false; // coefficients are current for a running filter
    float lowHz = 20000.0f, highHz = 30.0f;
};
inline void Breath::process (float& l, float& r, double outBeat, float z, int frasBars) noexcept
{
    if (z <= kOff)
    {
        active = false;
        return;
    }
    // Counted modulo 16, so hours of running never overflow it.
    frames = (frames + 1) & 15;
    // Also on the first frame after a pause: stale or never-set coefficients would mute it.
    if (frames == 0 || ! active)
        update (outBeat, z, frasBars);
    active = true;

    sections.process (l, r);
}
} // namespace sj
