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

} // namespace sj
