#include "Echo.h"

#include "../family/OnePole.h"
#include "../family/Shape.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sj
{
void Echo::prepare (double sr, int historyFrames)
{
    sampleRate = sr;
    lineL.prepare ((int) (3.2 * sr));
    lineR.prepare ((int) (3.2 * sr));
    dark.reset();
    high.reset();
    vk::Svf section;
    section.setClamped (std::min (160.0, 0.45 * sr), sr, 1.0f / 0.7f);
    high.setAll (section);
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
    const float light = 1.0f - kastmorker;
    const double cutoff = light * light * 9000.0 + 300.0;
    vk::Svf section;
    section.setClamped (cutoff, sampleRate, 1.0f / 0.7f);
    dark.setAll (section);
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

float Echo::nextWobble() noexcept
{
    return 1.0f + wobbleSamples * wobble.tick();
}

VK_ALSO_AVX2
void Echo::nextWobbles (float* out, int n) noexcept
{
    float from[kMaxRun], span[kMaxRun], at[kMaxRun];
    for (int j = 0; j < n; ++j)
        wobble.step (from[j], span[j], at[j]);
    for (int j = 0; j < n; ++j)
        out[j] = 1.0f + wobbleSamples * vk::SmoothRandom::blend (from[j], span[j], at[j]);
}

void Echo::process (float inL, float inR, int64_t now, const Settings& set, float& outL, float& outR) noexcept
{
    process (inL, inR, now, set, nextWobble(), outL, outR);
}

} // namespace sj
