#include "Frost.h"

#include "../family/Float4.h"
#include "../family/FloorInt.h"
#include "../family/Hash.h"

#include <algorithm>
#include <cmath>

namespace sj
{
void Frost::prepare (double sr)
{
    sampleRate = sr;
    lineL.prepare ((int) (2.5 * sr));
    lineR.prepare ((int) (2.5 * sr));
    frostState = idle;
    frostMix = 0.0f;
    fadeInStep = (float) (1.0 / (0.003 * sr));
    edgeFrames = (float) (0.002 * sr);
}

void Frost::startLoop (int32_t length, bool automatic, int32_t autoFrames) noexcept
{
    autoFreeze = automatic;
    loopLength = std::clamp (length, 64, lineL.getMask() - 64);
    loopStart = frostCount - loopLength;
    phase = 0.0f;
    autoLeft = autoFrames;
    frostState = frozen;
}

void Frost::startMelt (int32_t frames) noexcept
{
    meltLeft = meltTotal = frames;
    frostState = melting;
}

// Most of the time nothing is frozen or held: the live samples pass untouched and only go
// into the lines, and the grid position matters only where a sixteenth may start an automatic
// freeze. Such stretches are written at once; every other frame goes through process().
VK_ALSO_AVX2
void Frost::processRun (bool hold, int lengthChoice, float autoAmount, const double* beats, double d,
                        uint32_t seed, float* l, float* r, int n) noexcept
{
    for (int j = 0; j < n;)
    {
        if (frostState != idle || hold)
        {
            process (hold, lengthChoice, autoAmount, beats[j], d, seed, l[j], r[j]);
            ++j;
            continue;
        }
        int k = j;
        // The position only grows within a block: when the stretch's first and last frames
        // lie in the sixteenth already seen, so does every frame between.
        if (vk::floorToInt64 (4.0 * beats[j]) == lastSixteenth && vk::floorToInt64 (4.0 * beats[n - 1]) == lastSixteenth)
            k = n;
        for (; k < n; ++k)
        {
            const int64_t t = vk::floorToInt64 (4.0 * beats[k]);
            if (t != lastSixteenth)
            {
                if (autoFreezeDue (t, autoAmount, seed))
                    break;
                lastSixteenth = t;
            }
        }
        if (k > j)
        {
            lineL.writeRun (l + j, k - j);
            lineR.writeRun (r + j, k - j);
            frostCount += k - j;
            const float o = kLengthBeats[std::clamp (lengthChoice, 0, 2)];
            lastCell = vk::floorToInt64 (beats[k - 1] * (1.0 / o));
        }
        if (k < n) // a freeze is due at frame k: process() starts it
        {
            process (hold, lengthChoice, autoAmount, beats[k], d, seed, l[k], r[k]);
            ++k;
        }
        j = k;
    }
}
} // namespace sj
