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

} // namespace sj
