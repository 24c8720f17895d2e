#include "Breath.h"

#include "../family/Exp2.h"
#include "../family/SinPi.h"

#include <algorithm>
#include <cmath>

namespace sj
{
void Breath::prepare (double sr)
{
    sampleRate = sr;
    sections.reset();
    active = false;
}

// Eight retunings at a time, in the lanes of vectors: the sine, the powers and the tangents
// come from series, since library calls one retuning after another cost about half of what
// the filters themselves cost.
VK_ALSO_AVX2
void Breath::tunings (const double* outBeats, int count, float z, int frasBars, Tuning* out) const noexcept
{
    const double beatsPerPhrase = std::max (frasBars, 1) * 4.0;
    const auto rate = (float) sampleRate;
    for (int u0 = 0; u0 < count; u0 += 8)
    {
        const int lanes = std::min (8, count - u0);
        vk::Float8 phase {};
        for (int u = 0; u < lanes; ++u)
        {
            const double x = outBeats[u0 + u] / beatsPerPhrase;
            phase[u] = (float) (x - std::floor (x));
        }
        // 0.5 - 0.5 cos (2 pi x) = sin^2 (pi x), and sin (pi x) = sin (pi (0.5 - |x - 0.5|)).
        const vk::Float8 s = vk::sinPiHalf (0.5f - vk::abs (phase - 0.5f));
        const vk::Float8 y = s * s;
        const vk::Float8 lowHz = 20000.0f * vk::exp2Near (-5.0f * z * (1.0f - y));
        const vk::Float8 highHz = 30.0f * vk::exp2Near (3.0f * z * y);
        // Both channels share the cutoffs: one tangent each.
        const vk::Float8 lowest = vk::Float8 {} + 10.0f, highest = vk::Float8 {} + 0.45f * rate;
        const vk::Float8 gLow = vk::tanPi (vk::min (vk::max (lowHz, lowest), highest) / rate);
        const vk::Float8 gHigh = vk::tanPi (vk::min (vk::max (highHz, lowest), highest) / rate);
        for (int u = 0; u < lanes; ++u)
        {
            Tuning& tuning = out[u0 + u];
            tuning.lowHz = lowHz[u];
            tuning.highHz = highHz[u];
            tuning.low.setG (gLow[u], kLowK);
            tuning.high.setG (gHigh[u], kHighK);
        }
    }
}

void Breath::update (double outBeat, float z, int frasBars) noexcept
{
    Tuning tuning;
    tunings (&outBeat, 1, z, frasBars, &tuning);
    lowHz = tuning.lowHz;
    highHz = tuning.highHz;
    sections.setLow (tuning.low);
    sections.setHigh (tuning.high);
}

// The cutoffs follow the song position alone: the run's retunings are worked out first, so
// their tangents and powers stay off the filters' chain of dependent steps.
VK_ALSO_AVX2
int Breath::planRun (const double* beats, int n, float z, int frasBars, vk::SvfPair::Retune* retunes) noexcept
{
    if (z <= kOff)
    {
        active = false;
        return -1;
    }
    int count = 0;
    for (int t = 0, f = frames, on = active; t < n; ++t)
    {
        f = (f + 1) & 15;
        if (f == 0 || ! on)
            retunes[count++].frame = t;
        on = true;
    }
    frames = (frames + n) & 15;
    double at[kMaxRetunes] {};
    Tuning tuned[kMaxRetunes];
    for (int u = 0; u < count; ++u)
        at[u] = beats[retunes[u].frame];
    tunings (at, count, z, frasBars, tuned);
    for (int u = 0; u < count; ++u)
    {
        retunes[u].low = tuned[u].low;
        retunes[u].high = tuned[u].high;
    }
    if (count > 0)
    {
        lowHz = tuned[count - 1].lowHz;
        highHz = tuned[count - 1].highHz;
    }
    active = true;
    return count;
}

VK_ALSO_AVX2
void Breath::processRun (float* l, float* r, const double* beats, int n, float z, int frasBars) noexcept
{
    vk::SvfPair::Retune retunes[kMaxRetunes];
    const int count = planRun (beats, n, z, frasBars, retunes);
    if (count >= 0)
        sections.processRun (l, r, n, retunes, count);
}
} // namespace sj
