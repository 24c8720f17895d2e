#pragma once

#include "EngineHarness.h"

#include <cmath>
#include <vector>

struct StereoSignal
{
    std::vector<float> l, r;
};

// A drum bus from frame 0 at bpm: kicks on the beats, bright hats on the off-beats, a
// voice-like tone on two and four, the right side a little different from the left.
inline StereoSignal drumBus (int frames, double bpm, double rate = 48000.0)
{
    StereoSignal s { std::vector<float> ((size_t) frames, 0.0f), std::vector<float> ((size_t) frames, 0.0f) };
    const double beat = 60.0 / bpm * rate;
    const auto kick = sounds::kick (0.7f);
    const auto hat = sounds::noiseBurst (40.0, 12.0, 4000.0, true, 0.35f);
    const auto tone = sounds::tone (180.0, 330.0, 60.0, 0.3f);
    for (int b = 0; b * beat < frames; ++b)
    {
        const int at = (int) std::lround (b * beat);
        place (s.l, kick, at);
        place (s.r, kick, at, 0.9f);
        place (s.l, hat, (int) std::lround ((b + 0.5) * beat), 0.8f);
        place (s.r, hat, (int) std::lround ((b + 0.5) * beat));
        if (b % 2 == 1)
        {
            place (s.l, tone, at + 200);
            place (s.r, tone, at + 200, 0.7f);
        }
    }
    return s;
}

