#include "Breath.h"

#include <algorithm>
#include <cmath>

namespace sj
{
void Breath::prepare (double sr)
{
    sampleRate = sr;
    filters.reset();
    active = false;
}

Breath::Tuning Breath::tuningAt (double outBeat, float z, int frasBars) const noexcept
{
    Tuning tuning;
    const double x = outBeat / (std::max (frasBars, 1) * 4.0);
    const double y = 0.5 - 0.5 * std::cos (2.0 * 3.14159265358979 * (x - std::floor (x)));
    tuning.lowHz = (float) (20000.0 * std::exp2 (-5.0 * z * (1.0 - y)));
    tuning.highHz = (float) (30.0 * std::exp2 (3.0 * z * y));
    // Both channels share the cutoffs: one tangent each.
    tuning.low.setClamped (tuning.lowHz, sampleRate, kLowK);
    tuning.high.setClamped (tuning.highHz, sampleRate, kHighK);
    return tuning;
}

void Breath::update (double outBeat, float z, int frasBars) noexcept
{
    const Tuning tuning = tuningAt (outBeat, z, frasBars);
    lowHz = tuning.lowHz;
    highHz = tuning.highHz;
    filters.setLow (tuning.low);
    filters.setHigh (tuning.high);
}

// The cutoffs follow the song position alone: the run's retunings are worked out first, so
// their tangents and powers stay off the filters' chain of dependent steps.
VK_ALSO_AVX2
void Breath::processRun (float* l, float* r, const double* beats, int n, float z, int frasBars) noexcept
{
    if (z <= kOff)
    {
        active = false;
        return;
    }
    vk::SvfPair::Retune retunes[kMaxRun / 16 + 2];
    int count = 0;
    for (int t = 0, f = frames, on = active; t < n; ++t)
    {
        f = (f + 1) & 15;
        if (f == 0 || ! on)
            retunes[count++].frame = t;
        on = true;
    }
    frames = (frames + n) & 15;
    for (int u = 0; u < count; ++u)
    {
        const Tuning tuning = tuningAt (beats[retunes[u].frame], z, frasBars);
        retunes[u].low = tuning.low;
        retunes[u].high = tuning.high;
        lowHz = tuning.lowHz;
        highHz = tuning.highHz;
    }
    filters.processRun (l, r, n, retunes, count);
    active = true;
}
} // namespace sj
