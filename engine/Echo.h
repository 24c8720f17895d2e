#pragma once

#include "../family/DelayLine.h"
#include "../family/Random.h"
#include "../family/Svf4.h"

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
    /// The same as process (inL, inR, now, s, nextWobble(), outL, outR).
    void process (float inL, float inR, int64_t now, const Settings& s, float& outL, float& outR) noexcept;

    /// The frame's tap wobble in samples (1 + 0.6 ms x the wobble oscillator, which it
    /// advances). It does not depend on the audio, so the engine computes it ahead.
    float nextWobble() noexcept;
    /// nextWobble() for n frames into out[0..n); n <= kMaxRun.
    static constexpr int kMaxRun = 128;
    void nextWobbles (float* out, int n) noexcept;
    void process (float inL, float inR, int64_t now, const Settings& s, float wobble, float& outL,
                  float& outR) noexcept;

    const vk::SmoothRandom& wobbleOscillator() const noexcept { return wobble; }

private:
    struct Gate
    {
        int64_t start = 0, end = 0;
    };

    void setTaps (const Settings& s) noexcept;

    double sampleRate = 48000.0;
    vk::DelayLine lineL, lineR;
    // The feedback path of both channels, left in lane 0 and right in lane 1.
    vk::Svf4 dark, high;
    vk::Float4 z1 {}, z2 {}, z3 {};
    float tone3k = 1.0f, tone15k = 1.0f;

    // Tap times without the wobble, for the tempo and choice they were computed for.
    double tapBpm = 0.0;
    int tapChoice = -1;
    float tapL = 0.0f, tapR = 0.0f;
    float wobbleSamples = 0.0f; // 0.6 ms
    vk::SmoothRandom wobble;
    Gate gates[kMaxGates];
    int numGates = 0;
    float smoother = 0.0f;

    // The last frames' send sources and smoother, for late gates.
    std::vector<float> pastL, pastR, pastS;
    int64_t written = 0; // frames written into the lines since prepare
    int64_t slotFrame = INT64_MIN; // the frame whose history slot is `slot`
    size_t slot = 0;
};
} // namespace sj
