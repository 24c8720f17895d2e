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
    // The flutter phase runs on from where it was; the oscillators above start afresh.
    modulationMs = 0.0f;
}

float Tape::modulate (double outBeat, const Depths& d, uint32_t seed) noexcept
{
    float ms;
    modulateRun (&outBeat, 1, d, seed, &ms);
    return ms;
}

// The oscillators and the bar value step frame by frame; the sines and the mix of a whole
// run follow in one loop without branches, which the compiler turns into vector code.
VK_ALSO_AVX2
void Tape::modulateRun (const double* outBeats, int n, const Depths& d, uint32_t seed, float* ms) noexcept
{
    float barValues[kMaxRun], barPhases[kMaxRun], flutter[kMaxRun];
    float wowFrom[kMaxRun], wowSpan[kMaxRun], wowAt[kMaxRun];
    float driftFrom[kMaxRun], driftSpan[kMaxRun], driftAt[kMaxRun];
    // The position only grows within a block: when a run's first and last frames lie in one
    // bar, so does every frame between, and the bar is looked up once.
    const bool oneBar = n > 0 && vk::floorToInt64 (outBeats[0] / 4.0) == vk::floorToInt64 (outBeats[n - 1] / 4.0);
    if (oneBar)
    {
        const int64_t bar = vk::floorToInt64 (outBeats[0] / 4.0);
        if (bar != barIndex)
        {
            barIndex = bar;
            barValue = 2.0f * vk::unitRandom (seed, bar, vk::salt::timeMotion) - 1.0f;
        }
        for (int j = 0; j < n; ++j)
        {
            barValues[j] = barValue;
            barPhases[j] = (float) (outBeats[j] / 4.0 - (double) bar);
        }
    }
    // The flutter, wow and drift phases step side by side, each exactly as a loop of its own
    // would step it: their chains of additions overlap instead of following one another. A
    // wrap of the wow or drift phase (a new target) is rare; the start and the way to the
    // target are filled in for each stretch of frames between wraps.
    float pf = flutterPhase, pw = wow.phase, pd = drift.phase;
    const float rf = flutterStep, rw = wow.rate, rd = drift.rate;
    int wowStretch = 0, driftStretch = 0;
    const auto fill = [] (const vk::SmoothRandom& osc, float* from, float* span, int begin, int end) __attribute__ ((always_inline)) {
        for (int u = begin; u < end; ++u)
        {
            from[u] = osc.previous;
            span[u] = osc.nextTarget - osc.previous;
        }
    };
    // One frame of an oscillator's stepRun(), with its phase and its stretch kept by the caller.
    const auto step = [&fill] (vk::SmoothRandom& osc, float& p, float rate, float* from, float* span, float* at,
                               int& stretch, int j) __attribute__ ((always_inline)) {
        p += rate;
        if (p >= 1.0f) // frame j starts the next cycle
        {
            fill (osc, from, span, stretch, j);
            p -= 1.0f;
            osc.previous = osc.nextTarget;
            osc.nextTarget = osc.gen.next();
            stretch = j;
        }
        at[j] = p;
    };
    for (int j = 0; j < n; ++j)
    {
        if (! oneBar)
        {
            const double q = outBeats[j] / 4.0;
            const int64_t bar = vk::floorToInt64 (q);
            if (bar != barIndex)
            {
                barIndex = bar;
                barValue = 2.0f * vk::unitRandom (seed, bar, vk::salt::timeMotion) - 1.0f;
            }
            barValues[j] = barValue;
            barPhases[j] = (float) (q - (double) bar);
        }

        pf += rf;
        if (pf >= 1.0f)
            pf -= 1.0f;
        flutter[j] = pf;

        step (wow, pw, rw, wowFrom, wowSpan, wowAt, wowStretch, j);
        step (drift, pd, rd, driftFrom, driftSpan, driftAt, driftStretch, j);
    }
    fill (wow, wowFrom, wowSpan, wowStretch, n);
    fill (drift, driftFrom, driftSpan, driftStretch, n);
    flutterPhase = pf;
    wow.phase = pw;
    drift.phase = pd;

    // The products of the sums are stored first: where the build fuses a multiply into an add
    // (see VK_ALSO_AVX2), a sum of two products could fuse either one, and the vector loop and
    // the frames after it might not pick the same.
    const float pitch = 4.5f * d.tonhojd, band = d.band, time = 4.0f * d.tid, stage = d.breathStage;
    float drifts[kMaxRun], wows[kMaxRun], flutters[kMaxRun], bars[kMaxRun];
    for (int j = 0; j < n; ++j)
    {
        drifts[j] = pitch * vk::SmoothRandom::blend (driftFrom[j], driftSpan[j], driftAt[j]);
        wows[j] = 0.6f * vk::SmoothRandom::blend (wowFrom[j], wowSpan[j], wowAt[j]);
        flutters[j] = 0.04f * vk::sinTurns (flutter[j]);
        bars[j] = time * barValues[j] * vk::sinPi (barPhases[j]);
    }
    for (int j = 0; j < n; ++j)
    {
        const float m = stage * (drifts[j] + band * (wows[j] + flutters[j]) + bars[j]);
        ms[j] = std::min (std::max (m, -kMaxMs), kMaxMs);
    }
    if (n > 0)
        modulationMs = ms[n - 1];
}

void Tape::process (float& l, float& r, double outBeat, const Depths& d, uint32_t seed) noexcept
{
    apply (l, r, modulate (outBeat, d, seed));
}
// The modulation never brings the delay below latTape - kMaxMs: a stretch of frames that much
// shorter reads only samples written before it, so its reads come first and its writes after,
// each in a loop of its own. The result is apply()'s, frame by frame, to the bit.
VK_ALSO_AVX2
void Tape::applyRun (float* l, float* r, const float* ms, int n) noexcept
{
    const int stretch = (int) ((float) latTape - kMaxMs * msToSamples) - 2;
    if (stretch < 1)
    {
        for (int j = 0; j < n; ++j)
            apply (l[j], r[j], ms[j]);
        return;
    }
    for (int j = 0; j < n;)
    {
        const int m = std::min (n - j, stretch);
        float delays[kMaxRun], outL[kMaxRun], outR[kMaxRun];
        for (int t = 0; t < m; ++t)
            delays[t] = (float) latTape + ms[j + t] * msToSamples;
        // Frame t reads after its own write: t + 1 writes on from now.
        lineL.readAheadRun (1, delays, m, outL);
        lineR.readAheadRun (1, delays, m, outR);
        lineL.writeRun (l + j, m);
        lineR.writeRun (r + j, m);
        std::copy (outL, outL + m, l + j);
        std::copy (outR, outR + m, r + j);
        j += m;
    }
}
} // namespace sj
