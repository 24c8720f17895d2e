#pragma once

#include "../family/DelayLine.h"
#include "../family/FloorInt.h"
#include "../family/Hash.h"

#include <algorithm>
#include <cmath>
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

    /// process() for n frames, beats[i] the outBeat of frame i (never falling, as within a block).
    void processRun (bool hold, int lengthChoice, float autoAmount, const double* beats, double samplesPer16th,
                     uint32_t seed, float* l, float* r, int n) noexcept;

    int32_t state() const noexcept { return frostState; }
    float mix() const noexcept { return frostMix; }
    int32_t loopFrames() const noexcept { return loopLength; }

private:
    void startLoop (int32_t length, bool automatic, int32_t autoFrames) noexcept;
    void startMelt (int32_t frames) noexcept;
    static bool autoFreezeDue (int64_t sixteenth, float autoAmount, uint32_t seed) noexcept;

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
// Always inlined: a frame then rounds in the build (see VK_ALSO_AVX2) of the run that calls it.
[[gnu::always_inline]] inline void Frost::process (bool hold, int lengthChoice, float autoAmount, double beat, double d, uint32_t seed,
                     float& l, float& r) noexcept
{
    if (frostState == idle || frostState == armed)
    {
        lineL.write (l);
        lineR.write (r);
        ++frostCount;
    }

    const float o = kLengthBeats[std::clamp (lengthChoice, 0, 2)];
    // o is 1/4, 1/2 or 1: dividing by it and multiplying by its inverse give the same double.
    const int64_t cell = vk::floorToInt64 (beat * (1.0 / o));

    // Automatic freezes fall on the bar's fifteenth sixteenth in every fourth bar.
    const int64_t t = vk::floorToInt64 (4.0 * beat);
    if (t != lastSixteenth)
    {
        lastSixteenth = t;
        if (frostState == idle && autoFreezeDue (t, autoAmount, seed))
        {
            startLoop ((int32_t) d, true, (int32_t) (2.0 * d));
            lastCell = cell;
        }
    }

    if (frostState == idle)
    {
        if (! hold)
        {
            lastCell = cell;
            return;
        }
        frostState = armed;
    }

    if (frostState == armed)
    {
        if (! hold)
        {
            frostState = idle;
            return;
        }
        if (cell == lastCell || lastCell == std::numeric_limits<int64_t>::min())
        {
            lastCell = cell;
            return;
        }
        // A grid line was crossed: the cell that just ended is the piece.
        startLoop ((int32_t) (4.0f * o * d), false, 0);
        lastCell = cell;
    }

    float rate = 1.0f, dry = 1.0f;
    if (frostState == frozen)
    {
        lastCell = cell;
        bool playFrozen;
        if (autoFreeze)
        {
            --autoLeft;
            playFrozen = autoLeft > 0;
            if (! playFrozen)
                startMelt ((int32_t) d);
        }
        else
        {
            playFrozen = hold;
            if (! playFrozen)
                startMelt ((int32_t) (4.0 * d));
        }
        if (playFrozen)
        {
            frostMix = std::min (1.0f, frostMix + fadeInStep);
            dry = 1.0f - frostMix;
        }
    }

    if (frostState == melting)
    {
        const int32_t before = meltLeft;
        meltLeft = before - 1;
        const float p = 1.0f - (float) before / (float) std::max (meltTotal, 1);
        frostMix = 1.0f - p;
        rate = 1.0f - 0.5f * p;
        dry = 1.0f - frostMix;
        if (before <= 1)
        {
            frostState = idle;
            autoFreeze = false;
            frostMix = 0.0f;
            return; // dry gain 1: the live samples pass unchanged
        }
    }

    phase += rate;
    const auto len = (float) loopLength;
    if (phase >= len)
        phase -= len;
    const float back = (float) (frostCount - loopStart) - phase;
    const float e = std::min (1.0f, std::min (len - phase, phase) / edgeFrames);
    l = lineL.read (back) * e * frostMix + dry * l;
    r = lineR.read (back) * e * frostMix + dry * r;
}
// Automatic freezes fall on the bar's fifteenth sixteenth in every fourth bar.
inline bool Frost::autoFreezeDue (int64_t t, float autoAmount, uint32_t seed) noexcept
{
    const int64_t bar = (int64_t) std::floor ((double) t / 16.0);
    return ((t % 16) + 16) % 16 == 14 && ((bar % 4) + 4) % 4 == 3
           && 1.4f * autoAmount > vk::unitRandom (seed, bar, vk::salt::autoFreeze);
}
} // namespace sj
