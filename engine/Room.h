#pragma once

#include "../family/Float4.h"
#include "../family/RunDelay.h"

#include <cstdint>

namespace sj
{
// A small room whose first stage is five combs tuned to a chord, so its tail rings as a tone.
class Room
{
public:
    static constexpr int kChordNotes[5][5] {
        { 0, 3, 7, 12, 15 }, { 0, 3, 7, 10, 14 }, { 0, 5, 7, 12, 17 }, { 0, 7, 12, 19, 24 }, { 0, 12, 24, 12, 0 }
    };

    void prepare (double sampleRate);

    /// Per block: tuning from ackord and tonart, size and damping from storlek and rummorker.
    void tuneRoom (int ackord, int tonart, float storlek, float rummorker) noexcept;

    /// One frame. input = the frost send and echo taps already scaled by the valve.
    void process (float input, float& outL, float& outR) noexcept { processRun (&input, &outL, &outR, 1); }

    /// process() for n frames: in[i] in, outL[i] and outR[i] out.
    void processRun (const float* in, float* outL, float* outR, int n) noexcept;

    float combDelay (int i) const noexcept { return combDelays[i]; }
    bool asleep() const noexcept { return sleeping; }

private:
    // Frames the room handles between two writes of its lines, at most.
    static constexpr int kChunk = 64;

    /// n <= maxRun frames, all awake.
    void awakeRun (const float* in, float* outL, float* outR, int n) noexcept;

    double sampleRate = 48000.0;
    // The delays hold while the tuning does: every comb and line reads a run of frames at once.
    vk::RunDelay combs[5], lines[4];
    vk::RunDelay::Tap combTaps[5], lineTaps[4];
    int maxRun = 1;
    float combDelays[5] {};
    vk::Float4 combDamp4 {}, lineDamp {};
    float combDamp4th = 0.0f;
    float combFeedback = 0.86f, lineFeedback = 0.6f, damping = 0.15f;
    int64_t silence = 0;
    bool sleeping = false;
    // The settings the delays and gains hold, once tuned since prepare.
    struct Tuning
    {
        int ackord = 0, tonart = 0;
        float storlek = 0.0f, rummorker = 0.0f;
    };
    Tuning tuning;
    bool tuned = false;
};
} // namespace sj
