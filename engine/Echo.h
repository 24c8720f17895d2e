#pragma once

#include "../family/DelayLine.h"
#include "../family/Random.h"
#include "../family/Svf.h"

#include <cstdint>
#include <vector>

namespace sj
{
constexpr float kastBeats[5] { 0.75f, 0.75f, 1.0f, 1.5f, 0.5f };
constexpr float kastBeatsR[5] { 0.75f, 0.5f, 1.0f, 1.5f, 0.5f };

// The tempo-synced stereo dub echo that single hits are thrown into.
class Echo
{
public:
    static constexpr int kMaxGates = 32;
    static constexpr uint32_t kWobbleSeed = 0x027ED50Bu;
    static constexpr double kWobbleHz = 0.2;

    struct Settings
    {
        int kasttid = 0;
        float aterkoppling = 0.55f;
        double bpm = 120.0;
    };

    /// historyFrames: how far back a late throw may reach (the longest classification delay).
    void prepare (double sampleRate, int historyFrames);

    /// Per block: the feedback's dark low-pass from kastmorker 0..1.
    void setDarkness (float kastmorker) noexcept;

    /// Opens a gate over [start, end) in sample-counter time. A gate that should already be
    /// open is caught up: what the send would have carried since `start` is written into the
    /// lines now, before any repeat of it is read. False when the gate list is full.
    bool openGate (int64_t start, int64_t end, int64_t now) noexcept;

    /// One frame: the send from the frost output in, the raw taps out.
    void process (float inL, float inR, int64_t now, const Settings& s, float& outL, float& outR) noexcept;

    const vk::SmoothRandom& wobbleOscillator() const noexcept { return wobble; }

private:
    struct Gate
    {
        int64_t start = 0, end = 0;
    };

    double sampleRate = 48000.0;
    vk::DelayLine lineL, lineR;
    vk::Svf darkL, darkR, highL, highR;
    float z1L = 0, z2L = 0, z3L = 0, z1R = 0, z2R = 0, z3R = 0;
    float tone3k = 1.0f, tone15k = 1.0f;
    vk::SmoothRandom wobble;
    Gate gates[kMaxGates];
    int numGates = 0;
    float smoother = 0.0f;

    // The last frames' send sources and smoother, for late gates.
    std::vector<float> pastL, pastR, pastS;
    int64_t written = 0; // frames written into the lines since prepare
};
} // namespace sj
