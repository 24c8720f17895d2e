#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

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

/// x > y ? a : b, chosen with a mask instead of a branch: a follower's comparison follows the
/// audio, which no branch predictor can guess.
inline float pickAbove (float x, float y, float a, float b) noexcept
{
    uint32_t ai, bi;
    std::memcpy (&ai, &a, sizeof ai);
    std::memcpy (&bi, &b, sizeof bi);
    const uint32_t mask = 0u - (uint32_t) (x > y);
    const uint32_t picked = (ai & mask) | (bi & ~mask);
    float out;
    std::memcpy (&out, &picked, sizeof out);
    return out;
}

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
        y += (x - y) * pickAbove (x, y, attack, release);
        return y;
    }
};
} // namespace vk
