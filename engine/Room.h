#pragma once

#include "../family/DelayLine.h"
#include "../family/LaneDelay.h"

#include <cmath>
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

    /// process() for n frames: in[i] in, outL[i] and outR[i] out.
    void processRun (const float* in, float* outL, float* outR, int n) noexcept;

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
inline void Room::process (float a, float& outL, float& outR) noexcept
{
    const float level = std::abs (a);
    sleeping = level < 1e-9f && silence > (int64_t) (6.0 * sampleRate);
    if (sleeping)
    {
        outL = outR = 0.0f;
        return;
    }
    silence = level < 1e-6f ? silence + 1 : 0;

    const float keep = 1.0f - damping;
    const vk::Float4 r = combBank.read (combDelays4);
    const float r4 = comb4.read (combDelays[4]);
    combDamp4 += keep * (r - combDamp4);
    combDamp4th += keep * (r4 - combDamp4th);
    combBank.write (combDamp4 * combFeedback + a);
    comb4.write (combDamp4th * combFeedback + a);
    float sum = 0.0f;
    sum += r[0];
    sum += r[1];
    sum += r[2];
    sum += r[3];
    sum += r4;
    sum *= 0.2f;

    const vk::Float4 q = lineBank.read (lineDelays);
    const float h = 0.5f * (q[0] + q[1] + q[2] + q[3]);
    lineDamp += keep * ((q - h) - lineDamp);
    const float send = 0.3f * a;
    lineBank.write (lineDamp * lineFeedback + vk::Float4 { sum, sum, send, send });

    outL = 0.7f * (0.5f * (q[0] + q[2]) + 0.3f * sum);
    outR = 0.7f * (0.5f * (q[1] + q[3]) + 0.3f * sum);
}
} // namespace sj
