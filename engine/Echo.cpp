#include "Echo.h"

#include "../family/OnePole.h"
#include "../family/Shape.h"

#include <algorithm>
#include <cmath>

namespace sj
{
void Echo::prepare (double sr, int historyFrames)
{
    sampleRate = sr;
    lineL.prepare ((int) (3.2 * sr));
    lineR.prepare ((int) (3.2 * sr));
    for (auto* f : { &darkL, &darkR, &highL, &highR })
        f->reset();
    highL.setClamped (std::min (160.0, 0.45 * sr), sr, 1.0f / 0.7f);
    highR.setClamped (std::min (160.0, 0.45 * sr), sr, 1.0f / 0.7f);
    tone3k = vk::onePoleCutoff (std::min (3000.0, 0.49 * sr), sr);
    tone15k = vk::onePoleCutoff (std::min (15000.0, 0.49 * sr), sr);
    z1L = z2L = z3L = z1R = z2R = z3R = 0.0f;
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
    darkL.setClamped (cutoff, sampleRate, 1.0f / 0.7f);
    darkR.setClamped (cutoff, sampleRate, 1.0f / 0.7f);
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

void Echo::process (float inL, float inR, int64_t now, const Settings& set, float& outL, float& outR) noexcept
{
    float g = 0.0f;
    for (int i = 0; i < numGates;)
    {
        if (gates[i].end <= now)
        {
            gates[i] = gates[--numGates];
            continue;
        }
        if (gates[i].start <= now)
            g = 1.0f;
        ++i;
    }
    smoother += (g - smoother) * (g > smoother ? 0.02f : 0.004f);

    const auto h = (size_t) (now % (int64_t) pastS.size());
    pastL[h] = inL;
    pastR[h] = inR;
    pastS[h] = smoother;

    const float sendL = smoother * inL, sendR = smoother * inR;

    const int k = std::clamp (set.kasttid, 0, 4);
    const double beatFrames = 60.0 / set.bpm * sampleRate;
    const float wob = 1.0f + (float) (0.0006 * sampleRate) * wobble.tick();
    const float limit = (float) (lineL.getMask() - 4);
    const float tL = std::min ((float) (kastBeats[k] * beatFrames) + wob, limit);
    const float tR = std::min ((float) (kastBeatsR[k] * beatFrames + 0.011 * sampleRate) + wob, limit);

    outL = lineL.read (tL);
    outR = lineR.read (tR);

    const float f = std::min (set.aterkoppling, 0.9f);
    auto feedback = [&] (float echo, vk::Svf& dark, vk::Svf& high, float& z1, float& z2, float& z3) {
        const float a = f * high.highPass (dark.lowPass (echo));
        vk::smooth (z1, a, tone3k);
        const float c = vk::softClip (2.0f * (a + 0.2f * (a - z1)));
        vk::smooth (z2, c, tone3k);
        const float c2 = c - 0.132f * (c - z2);
        vk::smooth (z3, c2, tone15k);
        return c2 + 0.2f * (z3 - c2);
    };
    const float fbL = feedback (outL, darkL, highL, z1L, z2L, z3L);
    const float fbR = feedback (outR, darkR, highR, z1R, z2R, z3R);

    lineL.write (sendL + 0.65f * fbL + 0.35f * fbR);
    lineR.write (sendR + 0.65f * fbR + 0.35f * fbL);
    ++written;
}
} // namespace sj
