#pragma once

#include "../family/DelayLine.h"

#include <cstdint>
#include <limits>

namespace sj
{
// Freezes the last grid cell of the high band and loops it; on release the loop melts back
// into the live signal while its pitch falls.
class Frost
{
public:
    enum State : int32_t
    {
        idle = 0,
        armed = 1,
        frozen = 2,
        melting = 3
    };

    static constexpr float kLengthBeats[3] { 0.25f, 0.5f, 1.0f };

    void prepare (double sampleRate);

    /// One frame in place. hold: the manual control is held; lengthChoice indexes the grid
    /// length (clamped); autoAmount = isbildning x iceStage; beat = outBeat.
    void process (bool hold, int lengthChoice, float autoAmount, double beat, double samplesPer16th,
                  uint32_t seed, float& l, float& r) noexcept;

    int32_t state() const noexcept { return frostState; }
    float mix() const noexcept { return frostMix; }
    int32_t loopFrames() const noexcept { return loopLength; }

private:
    void startLoop (int32_t length, bool automatic, int32_t autoFrames) noexcept;
    void startMelt (int32_t frames) noexcept;

    double sampleRate = 48000.0;
    vk::DelayLine lineL, lineR;
    int64_t frostCount = 0;
    int64_t loopStart = 0;
    int32_t loopLength = 64;
    float phase = 0.0f;
    int32_t frostState = idle;
    float frostMix = 0.0f;
    int32_t meltLeft = 0, meltTotal = 0;
    bool autoFreeze = false;
    int32_t autoLeft = 0;
    int64_t lastSixteenth = std::numeric_limits<int64_t>::min();
    int64_t lastCell = std::numeric_limits<int64_t>::min();
    float fadeInStep = 0.0f, edgeFrames = 96.0f;
};
} // namespace sj
