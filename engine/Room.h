#pragma once

#include "../family/DelayLine.h"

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
    vk::DelayLine combs[5], lines[4];
    float combDelays[5] {}, lineDelays[4] {};
    float combDamp[5] {}, lineDamp[4] {};
    float combFeedback = 0.86f, lineFeedback = 0.6f, damping = 0.15f;
    int64_t silence = 0;
    bool sleeping = false;
};
} // namespace sj
