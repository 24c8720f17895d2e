#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sj
{
// 64-frame look-ahead peak limiter: the floor guarantee that no sample leaves above -0.3 dBFS.
class Limiter
{
public:
    static constexpr int kLookahead = 64;
    static constexpr float kCeiling = 0.96605086f;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    /// Stores the pair and replaces it with the pair from 64 frames ago, limited.
    void process (float& l, float& r) noexcept
    {
        const float p = std::max (std::abs (l), std::abs (r));
        // Both outcomes computed and one picked: whether a frame brings a new peak is the
        // audio's business, and a branch on it is mispredicted often.
        const bool peak = envelope <= p;
        // Counted down to 1 and held there (any count at or below 1 decays alike), so long
        // silence without a new peak never runs it past the integer's range.
        const int32_t held = hold > 2 ? hold - 1 : 1;
        const float decayed = held <= 1 ? envelope * envelopeDecay : envelope;
        envelope = peak ? p : decayed;
        hold = peak ? kLookahead : held;

        const float target = envelope > kCeiling ? kCeiling / envelope : 1.0f;
        gain += (target - gain) * (target < gain ? fallCoeff : riseCoeff);

        const float oldL = ringL[index], oldR = ringR[index];
        ringL[index] = l;
        ringR[index] = r;
        index = (index + 1) & (kLookahead - 1);

        l = clampCeiling (oldL * gain);
        r = clampCeiling (oldR * gain);
    }

private:
    static float clampCeiling (float x) noexcept
    {
        return x > kCeiling ? kCeiling : x < -kCeiling ? -kCeiling : x;
    }

    float ringL[kLookahead] {}, ringR[kLookahead] {};
    int32_t index = 0;
    float envelope = 0.0f;
    int32_t hold = 0;
    float gain = 1.0f;
    float envelopeDecay = 1.0f; // per frame once the hold has run out (4 ms)
    float fallCoeff = 1.0f;     // 0.4 ms
    float riseCoeff = 1.0f;     // 250 ms
};
} // namespace sj
