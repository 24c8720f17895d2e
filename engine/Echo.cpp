#include "Echo.h"

#include "../family/Float8.h"
#include "../family/OnePole.h"
#include "../family/Shape.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>

namespace sj
{
void Echo::prepare (double sr, int historyFrames)
{
    sampleRate = sr;
    lineL.prepare ((int) (3.2 * sr));
    lineR.prepare ((int) (3.2 * sr));
    path.reset();
    vk::Svf section;
    section.setClamped (std::min (160.0, 0.45 * sr), sr, 1.0f / 0.7f);
    path.setHigh (section);
    darkness = std::numeric_limits<float>::quiet_NaN(); // the low-pass waits for setDarkness
    tone3k = vk::onePoleCutoff (std::min (3000.0, 0.49 * sr), sr);
    tone15k = vk::onePoleCutoff (std::min (15000.0, 0.49 * sr), sr);
    z1 = z2 = z3 = vk::Float4 {};
    tapBpm = 0.0;
    tapChoice = -1;
    wobbleSamples = (float) (0.0006 * sr);
    slotFrame = std::numeric_limits<int64_t>::min(); // no slot yet: the first one divides
    wobble.seed (kWobbleSeed, (float) (kWobbleHz / sr));
    numGates = 0;
    smoother = 0.0f;
    pastL.assign ((size_t) historyFrames + 1, 0.0f);
    pastR.assign ((size_t) historyFrames + 1, 0.0f);
    pastS.assign ((size_t) historyFrames + 1, 0.0f);
    written = 0;
}

void Echo::setDarkness (float kastmorker) noexcept
{
    // Called every block: the tangent waits for a change.
    if (kastmorker == darkness)
        return;
    darkness = kastmorker;
    const float light = 1.0f - kastmorker;
    const double cutoff = light * light * 9000.0 + 300.0;
    vk::Svf section;
    section.setClamped (cutoff, sampleRate, 1.0f / 0.7f);
    path.setLow (section);
}

bool Echo::openGate (int64_t start, int64_t end, int64_t now) noexcept
{
    if (numGates >= kMaxGates)
        return false;
    gates[numGates++] = { start, end };

    // Frames [start, now) have been sent already with a closed or closing gate: add what an
    // open gate would have let through. The history reaches back as far as it was sized.
    const auto history = (int64_t) pastS.size();
    const int64_t from = std::max ({ start, now - history + 1, now - written });
    if (from >= now)
        return true;
    // The smoother as it would have run had this gate been open from `from` on.
    float s = from - 1 >= now - written ? pastS[(size_t) ((from - 1) % history)] : 0.0f;
    for (int64_t t = from; t < std::min (now, end); ++t)
    {
        const auto h = (size_t) (t % history);
        const float sent = pastS[h];
        s = std::max (s + (1.0f - s) * 0.02f, sent);
        const auto back = (int) (now - t); // frame t is `back` frames behind the next write
        lineL.addAt (back, (s - sent) * pastL[h]);
        lineR.addAt (back, (s - sent) * pastR[h]);
    }
    smoother = std::max (smoother, s);
    return true;
}

void Echo::setTaps (const Settings& set) noexcept
{
    tapBpm = set.bpm;
    tapChoice = set.kasttid;
    const int k = std::clamp (set.kasttid, 0, 4);
    const double beatFrames = 60.0 / set.bpm * sampleRate;
    tapL = (float) (kastBeats[k] * beatFrames);
    tapR = (float) (kastBeatsR[k] * beatFrames + 0.011 * sampleRate);
}

VK_ALSO_AVX2
void Echo::nextWobbles (float* out, int n) noexcept
{
    float from[kMaxRun], span[kMaxRun], at[kMaxRun];
    wobble.stepRun (from, span, at, n);
    for (int j = 0; j < n; ++j)
        out[j] = 1.0f + wobbleSamples * vk::SmoothRandom::blend (from[j], span[j], at[j]);
}

VK_ALSO_AVX2
void Echo::process (float inL, float inR, int64_t now, const Settings& set, float& outL, float& outR) noexcept
{
    process (inL, inR, now, set, nextWobble(), outL, outR);
}

// Where the taps reach back further than the run is long, every tap of the run reads samples
// written before it: the gates, the smoother, the history and the reads come first, each a
// loop of its own, and only the feedback filters stay frame by frame. The result is what
// process() gives frame by frame, to the bit.
VK_ALSO_AVX2
void Echo::processRun (const float* inL, const float* inR, int64_t now, const Settings& set, const float* wob,
                       float* outL, float* outR, int n) noexcept
{
    Run run;
    if (! beginRun (now, set, wob, outL, outR, n, run))
    {
        for (int t = 0; t < n; ++t)
            process (inL[t], inR[t], now + t, set, wob[t], outL[t], outR[t]);
        return;
    }
    float s = smoother;
    // Always inlined, as every helper of a loop over frames here: called out of line, it
    // would run in the build without AVX2, a call per frame.
    path.processRun (outL, outR, n, nullptr, 0,
                     [&] (int t, float l, float r) __attribute__ ((always_inline)) { feed (run, s, t, l, r); });
    clipRun (run, n);
    float writeL[kMaxRun], writeR[kMaxRun];
    for (int t = 0; t < n; ++t)
        sendFrame (run, t, inL[t], inR[t], writeL[t], writeR[t]);
    endRun (inL, inR, now, run, s, writeL, writeR, n);
}

VK_ALSO_AVX2
bool Echo::beginRun (int64_t now, const Settings& set, const float* wob, float* outL, float* outR, int n,
                     Run& run) noexcept
{
    if (set.bpm != tapBpm || set.kasttid != tapChoice)
        setTaps (set);
    // The run's lowest wobble, from eight running minima (one min after another would be a
    // chain of n dependent steps; the wobbles are finite, so the order changes nothing).
    float lows[8];
    std::fill (lows, lows + 8, wob[0]);
    int t0 = 0;
    for (; t0 + 8 <= n; t0 += 8)
        for (int k = 0; k < 8; ++k)
            lows[k] = std::min (lows[k], wob[t0 + k]);
    for (; t0 < n; ++t0)
        lows[0] = std::min (lows[0], wob[t0]);
    const float lowest = *std::min_element (lows, lows + 8);
    const float limit = (float) (lineL.getMask() - 4);
    if (! (std::min ({ tapL + lowest, tapR + lowest, limit }) > (float) (n + 1)))
        return false;

    std::fill (run.open, run.open + n, 0.0f);
    for (int i = 0; i < numGates;)
    {
        const auto from = (int) std::clamp<int64_t> (gates[i].start - now, 0, n);
        const auto to = (int) std::clamp<int64_t> (gates[i].end - now, 0, n);
        std::fill (run.open + from, run.open + std::max (from, to), 1.0f);
        if (gates[i].end <= now + n - 1)
        {
            gates[i] = gates[--numGates];
            continue;
        }
        ++i;
    }
    float delayL[kMaxRun], delayR[kMaxRun];
    for (int t = 0; t < n; ++t)
    {
        delayL[t] = std::min (tapL + wob[t], limit);
        delayR[t] = std::min (tapR + wob[t], limit);
    }
    lineL.readAheadRun (0, delayL, n, outL);
    lineR.readAheadRun (0, delayR, n, outR);
    run.f = std::min (set.aterkoppling, 0.9f);
    return true;
}

// The soft clip, which carries nothing from frame to frame, gets a loop of its own, eight
// samples per instruction. Each frame's chain of dependent steps through the clip's two
// divisions is long: in the filters' loop or the tone's it would keep too few frames in
// flight.
VK_ALSO_AVX2
void Echo::clipRun (Run& run, int n) noexcept
{
    float* const driven = run.driven;
    int j = 0;
    for (; j + 8 <= 2 * n; j += 8)
    {
        vk::Float8 x;
        std::memcpy (&x, driven + j, sizeof x);
        softClip (x);
        std::memcpy (driven + j, &x, sizeof x);
    }
    for (; j < 2 * n; ++j)
        softClip (driven[j]);
}

VK_ALSO_AVX2
void Echo::endRun (const float* inL, const float* inR, int64_t now, const Run& run, float s, const float* writeL,
                   const float* writeR, int n) noexcept
{
    smoother = s;
    const float* const sent = run.sent;
    // The history slots of the run follow one another around the ring.
    const auto history = (int64_t) pastS.size();
    size_t first = now == slotFrame + 1 ? (slot + 1 == (size_t) history ? 0 : slot + 1) : (size_t) (now % history);
    for (int t = 0; t < n;)
    {
        const int m = (int) std::min<size_t> ((size_t) (n - t), (size_t) history - first);
        std::copy (inL + t, inL + t + m, pastL.begin() + (ptrdiff_t) first);
        std::copy (inR + t, inR + t + m, pastR.begin() + (ptrdiff_t) first);
        std::copy (sent + t, sent + t + m, pastS.begin() + (ptrdiff_t) first);
        slot = first + (size_t) m - 1;
        first = 0;
        t += m;
    }
    slotFrame = now + n - 1;

    lineL.writeRun (writeL, n);
    lineR.writeRun (writeR, n);
    written += n;
}
} // namespace sj
