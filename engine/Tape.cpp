#include "Tape.h"

#include "../family/Float4.h"
#include "../family/FloorInt.h"
#include "../family/Hash.h"

#include <algorithm>
#include <cmath>

namespace sj
{
void Tape::prepare (double sr, int32_t newLatTape)
{
    sampleRate = sr;
    msToSamples = (float) (sr / 1000.0);
    latTape = newLatTape;
    lineL.prepare (3 * latTape);
    lineR.prepare (3 * latTape);
    wow.seed (kWowSeed, (float) (kWowHz / sr));
    drift.seed (kDriftSeed, (float) (kDriftHz / sr));
    flutterStep = (float) (kFlutterHz / sr);
}

VK_ALSO_AVX2
float Tape::modulate (double outBeat, const Depths& d, uint32_t seed) noexcept
{
    const double q = outBeat / 4.0;
    const int64_t bar = vk::floorToInt64 (q);
    const auto barFloor = (double) bar;
    if (bar != barIndex)
    {
        barIndex = bar;
        barValue = 2.0f * vk::unitRandom (seed, bar, vk::salt::timeMotion) - 1.0f;
    }
    const float barPhase = (float) (q - barFloor);

    flutterPhase += flutterStep;
    if (flutterPhase >= 1.0f)
        flutterPhase -= 1.0f;
    const float w = wow.tick();
    const float dr = drift.tick();

    const float m = d.breathStage
                    * (4.5f * d.tonhojd * dr + d.band * (0.6f * w + 0.04f * std::sin (6.28318531f * flutterPhase))
                       + 4.0f * d.tid * barValue * std::sin (3.14159265f * barPhase));
    modulationMs = std::clamp (m, -kMaxMs, kMaxMs);
    return modulationMs;
}

VK_ALSO_AVX2
void Tape::apply (float& l, float& r, float ms) noexcept
{
    lineL.write (l);
    lineR.write (r);
    const float delay = (float) latTape + ms * msToSamples;
    l = lineL.read (delay);
    r = lineR.read (delay);
}

void Tape::process (float& l, float& r, double outBeat, const Depths& d, uint32_t seed) noexcept
{
    apply (l, r, modulate (outBeat, d, seed));
}
} // namespace sj
