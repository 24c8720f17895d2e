#pragma once

#include <cmath>

namespace vk
{
/// Time-constant form: tau in seconds.
inline float onePoleTau (double tauSeconds, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-1.0 / (tauSeconds * sampleRate)));
}

/// Cutoff form: f in Hz.
inline float onePoleCutoff (double f, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-2.0 * 3.14159265358979323846 * f / sampleRate));
}

inline void smooth (float& y, float x, float c) noexcept { y += (x - y) * c; }

// Attack/release follower; the coefficients live with the owner, the state here.
struct Follower
{
    float attack = 1.0f, release = 1.0f;
    float y = 0.0f;

    void set (double attackSeconds, double releaseSeconds, double sampleRate) noexcept
    {
        attack = onePoleTau (attackSeconds, sampleRate);
        release = onePoleTau (releaseSeconds, sampleRate);
        y = 0.0f;
    }

    float process (float x) noexcept
    {
        // Both coefficients in hand first: the choice then compiles to a mask, not a branch
        // on the audio's level, which no branch predictor can guess.
        const float up = attack, down = release;
        y += (x - y) * (x > y ? up : down);
        return y;
    }
};
} // namespace vk
