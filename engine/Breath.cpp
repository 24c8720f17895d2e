#include "Breath.h"

#include <algorithm>
#include <cmath>

namespace sj
{
void Breath::prepare (double sr)
{
    sampleRate = sr;
    low.reset();
    high.reset();
    active = false;
}

void Breath::update (double outBeat, float z, int frasBars) noexcept
{
    const double x = outBeat / (std::max (frasBars, 1) * 4.0);
    const double y = 0.5 - 0.5 * std::cos (2.0 * 3.14159265358979 * (x - std::floor (x)));
    lowHz = (float) (20000.0 * std::exp2 (-5.0 * z * (1.0 - y)));
    highHz = (float) (30.0 * std::exp2 (3.0 * z * y));
    // Both channels share the cutoffs: one tangent each.
    vk::Svf section;
    section.setClamped (lowHz, sampleRate, kLowK);
    low.setAll (section);
    section.setClamped (highHz, sampleRate, kHighK);
    high.setAll (section);
}

} // namespace sj
