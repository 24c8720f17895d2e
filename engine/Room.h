#pragma once

#include "../family/DelayLine.h"
#include "../family/LaneDelay.h"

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
    void process (float input, float& outL, float& outR) noexcept;

    float combDelay (int i) const noexcept { return combDelays[i]; }
    bool asleep() const noexcept { return sleeping; }

private:
    double sampleRate = 48000.0;
    // Combs 0..3 are the lanes of one bank, comb 4 a line of the same length; the four room
    // lines are one bank. Every lane computes what a single DelayLine would.
    vk::LaneDelay combBank, lineBank;
    vk::DelayLine comb4;
    float combDelays[5] {};
    vk::Float4 combDelays4 {}, lineDelays {};
    vk::Float4 combDamp4 {}, lineDamp {};
    float combDamp4th = 0.0f;
    float combFeedback = 0.86f, lineFeedback = 0.6f, damping = 0.15f;
    int64_t silence = 0;
    bool sleeping = false;
};
} // namespace sj
