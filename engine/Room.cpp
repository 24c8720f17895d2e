#include "Room.h"

#include <algorithm>
#include <cmath>

namespace sj
{
namespace
{
    int pow2Above (int n)
    {
        int len = 1;
        while (len <= n)
            len <<= 1;
        return len;
    }
} // namespace

void Room::prepare (double sr)
{
    sampleRate = sr;
    combBank.prepare (pow2Above ((int) (sr / 40.0) + 11) - 4);
    comb4.prepare (pow2Above ((int) (sr / 40.0) + 11) - 4);
    lineBank.prepare (pow2Above ((int) (0.25 * sr) + 3) - 4);
    combDamp4 = lineDamp = vk::Float4 {};
    combDamp4th = 0.0f;
}

void Room::tuneRoom (int ackord, int tonart, float storlek, float rummorker) noexcept
{
    const int* notes = kChordNotes[std::clamp (ackord, 0, 4)];
    for (int i = 0; i < 5; ++i)
    {
        const int note = 48 + tonart + notes[i];
        const double f = 440.0 * std::exp2 ((note - 69) / 12.0);
        combDelays[i] = (float) std::min (sampleRate / f, (double) (comb4.getMask() - 4));
    }
    combDelays4 = vk::Float4 { combDelays[0], combDelays[1], combDelays[2], combDelays[3] };
    combFeedback = 0.11f * storlek + 0.86f;
    lineFeedback = 0.33f * storlek + 0.6f;
    damping = 0.75f * rummorker + 0.15f;
    const double ms[4] { 29.7, 37.1, 41.3, 53.9 };
    for (int j = 0; j < 4; ++j)
        lineDelays[j] = (float) std::min (ms[j] * sampleRate / 1000.0 * (1.4 * storlek + 0.6),
                                          (double) (lineBank.getMask() - 4));
}

// The frame of process() with the settings and filter states in locals: the lines' float
// stores could alias members, which would otherwise be read again after every write.
VK_ALSO_AVX2
void Room::processRun (const float* in, float* outL, float* outR, int n) noexcept
{
    const float keep = 1.0f - damping, combGain = combFeedback, lineGain = lineFeedback;
    const vk::Float4 combAt = combDelays4, lineAt = lineDelays;
    const float comb4At = combDelays[4];
    const auto sleepAfter = (int64_t) (6.0 * sampleRate);
    vk::Float4 damp = combDamp4, lineState = lineDamp;
    float damp4 = combDamp4th;
    int64_t quiet = silence;
    bool asleep = sleeping;
    for (int i = 0; i < n; ++i)
    {
        const float a = in[i];
        const float level = std::abs (a);
        asleep = level < 1e-9f && quiet > sleepAfter;
        if (asleep)
        {
            outL[i] = outR[i] = 0.0f;
            continue;
        }
        quiet = level < 1e-6f ? quiet + 1 : 0;

        const vk::Float4 r = combBank.read (combAt);
        const float r4 = comb4.read (comb4At);
        damp += keep * (r - damp);
        damp4 += keep * (r4 - damp4);
        combBank.write (damp * combGain + a);
        comb4.write (damp4 * combGain + a);
        float sum = 0.0f;
        sum += r[0];
        sum += r[1];
        sum += r[2];
        sum += r[3];
        sum += r4;
        sum *= 0.2f;

        const vk::Float4 q = lineBank.read (lineAt);
        const float h = 0.5f * (q[0] + q[1] + q[2] + q[3]);
        lineState += keep * ((q - h) - lineState);
        const float send = 0.3f * a;
        lineBank.write (lineState * lineGain + vk::Float4 { sum, sum, send, send });

        outL[i] = 0.7f * (0.5f * (q[0] + q[2]) + 0.3f * sum);
        outR[i] = 0.7f * (0.5f * (q[1] + q[3]) + 0.3f * sum);
    }
    combDamp4 = damp;
    lineDamp = lineState;
    combDamp4th = damp4;
    silence = quiet;
    sleeping = asleep;
}
} // namespace sj
