#include "Reswing.h"

#include "../family/Float4.h"
#include "../family/FloorInt.h"
#include "../family/Hash.h"
#include "../family/OnePole.h"

#include <algorithm>
#include <cmath>

namespace sj
{
void Reswing::prepare (double sr, int32_t newLatSwing, int32_t newMaxShift)
{
    sampleRate = sr;
    latSwing = newLatSwing;
    maxShift = newMaxShift;
    lineL.prepare (2 * latSwing + 64);
    lineR.prepare (2 * latSwing + 64);
    numMoves = 0;
    oldDelay = newDelay = (float) latSwing;
    xfade = 1.0f;
    xfadeStep = (float) (1.0 / (0.014 * sr));
    fadeFrames = (int32_t) (0.014 * sr);
    fadeCos.clear();
    fadeSin.clear();
    for (float x = 0.0f; x < 1.0f; x = std::min (1.0f, x + xfadeStep))
    {
        const float angle = 1.57079633f * x;
        fadeCos.push_back (std::cos (angle));
        fadeSin.push_back (std::sin (angle));
    }
    fadeIndex = 0;
    gain = heldGain = 1.0f;
    holdLeft = 0;
    holdLength = (int32_t) (0.075 * sr);
    attackCoeff = vk::onePoleTau (0.004, sr);
    releaseCoeff = vk::onePoleTau (0.040, sr);
    grainLen = 0;
    numVoices = 0;
    lastGhost16th = std::numeric_limits<int64_t>::min();
}

Reswing::Shift Reswing::planMove (const Hit& hit, const Block& block, uint32_t seed, int64_t now) noexcept
{
    const vk::Dna& dna = *block.dna;
    const int s = (int) (((hit.sixteenth % 16) + 16) % 16);
    float u = 0.0f, g = 1.0f;

    if (! hit.kick && block.playing)
    {
        const float offset = (float) (4.0 * hit.beat - (double) hit.sixteenth);
        const float distance = dna.timing[s] * block.svang - offset;
        const float a = block.amount;
        float aPrime;
        if (a < 0.0f)
        {
            u = 0.0f;
            aPrime = 0.0f;
        }
        else if (a > 1.0f)
        {
            u = distance;
            aPrime = 0.8f;
        }
        else
        {
            u = a * distance;
            aPrime = 0.8f * a;
        }
        g = 1.0f + aPrime * (0.5f * dna.accent[s] - 0.45f);

        if (hit.peak < 0.6f * hit.averageLevel && dna.ghostChance[s] < 0.05f
            && vk::unitRandom (seed, hit.sixteenth, vk::salt::weakHit) < 0.3f * block.stokaAmount)
            g = 0.0f;

        // A hit that barely stands out from what precedes it is left alone.
        const float q = std::clamp ((hit.windowPeak / std::max (hit.preLevel, 1e-5f) - 2.0f) * 0.25f, 0.0f, 1.0f);
        u *= q;
        g = 1.0f + (g - 1.0f) * q;
    }

    const float p = std::clamp ((float) (u * block.samplesPer16th), (float) -maxShift, (float) maxShift);
    if (numMoves < kMaxMoves)
    {
        const float previous = numMoves > 0 ? moves[numMoves - 1].shiftSamples : newDelay - (float) latSwing;
        // The change starts 16 ms before the hit reaches the output by the earlier path.
        int64_t start = std::max (now, hit.pos + latSwing + (int64_t) std::min (p, previous) - (int64_t) (0.016 * sampleRate));
        // A hit is measured 20 ms after it is seen: pulled earlier than the remaining look-ahead
        // allows, the new path would already have played it and the crossfade would drop it.
        // Such a hit leaves unmoved by its old path; the hits after it take the new one.
        if (hit.pos + latSwing + (int64_t) p < start + fadeFrames)
            start = std::max (start, hit.pos + latSwing + (int64_t) previous + fadeFrames);
        moves[numMoves++] = { start, p, g };
    }
    return { u, p };
}

bool Reswing::scheduleGhostAt (int64_t k, const Block& block, double lastDetected16th, uint32_t seed,
                               int64_t now, float& eventShift) noexcept
{
    lastGhost16th = k;

    if (std::abs (lastDetected16th - (double) k) <= 0.35 || grainLen <= 0)
        return false;

    const int s = (int) (((k % 16) + 16) % 16);
    const float chance = block.dna->ghostChance[s];
    if (! (2.2f * block.stokaAmount * chance > vk::unitRandom (seed, k, vk::salt::ghost)) || numVoices >= kMaxVoices)
        return false;

    const float timing = block.dna->timing[s];
    const int64_t lead = (int64_t) (block.samplesPer16th * (0.25 - (double) timing * block.svang));
    voices[numVoices++] = { std::max (now, now + latSwing - lead), 0 };
    eventShift = timing * block.svang * 0.25f;
    return true;
}

void Reswing::captureGrain (const vk::DelayLine& analysisHigh, int64_t framesBack, int frames) noexcept
{
    // framesBack: frames since detection; the grain starts at the frame after it.
    if (frames < 64)
        return;
    const int len = std::min (frames, kGrainSize);
    for (int j = 0; j < len; ++j)
        grain[j] = analysisHigh.readInt ((int) (framesBack - j));
    const int fade = len > 722 ? 240 : frames / 3;
    for (int j = 0; j < fade; ++j)
        grain[len - 1 - j] *= (float) j / (float) fade;
    grainLen = len;
}

// Every path reaches back at least latSwing - maxShift frames: a run shorter than that reads
// only samples written before it, so its reads can come first and its writes last.
VK_ALSO_AVX2
void Reswing::processRun (const float* highL, const float* highR, int64_t now, int n, float* outL, float* outR) noexcept
{
    if (n <= 0)
        return;
    if (latSwing - maxShift <= n + 3)
    {
        for (int t = 0; t < n; ++t)
            process (highL[t], highR[t], now + t, outL[t], outR[t]);
        return;
    }

    // The moves, the gain and the crossfade step frame by frame, without the audio.
    float newPath[kMaxRun], oldPath[kMaxRun], co[kMaxRun], si[kMaxRun], gains[kMaxRun];
    bool fadeAt[kMaxRun], fading = false;
    if (restsThrough (now, n))
    {
        std::fill (gains, gains + n, gain);
        std::fill (newPath, newPath + n, newDelay);
    }
    else
        for (int t = 0; t < n; ++t)
        {
            startDueMoves (now + t);
            stepGain();
            gains[t] = gain;
            newPath[t] = newDelay;
            oldPath[t] = oldDelay;
            const bool f = xfade < 1.0f;
            fadeAt[t] = f;
            co[t] = f ? fadeCos[(size_t) fadeIndex] : 0.0f;
            si[t] = f ? fadeSin[(size_t) fadeIndex] : 0.0f;
            fading = fading || f;
            stepFade();
        }

    // Frame t reads after its own write: t + 1 writes on from now.
    float newL[kMaxRun], newR[kMaxRun];
    lineL.readAheadRun (1, newPath, n, newL);
    lineR.readAheadRun (1, newPath, n, newR);
    if (fading)
    {
        float oldL[kMaxRun], oldR[kMaxRun];
        lineL.readAheadRun (1, oldPath, n, oldL);
        lineR.readAheadRun (1, oldPath, n, oldR);
        for (int t = 0; t < n; ++t)
        {
            // At rest the old path has faded out completely: the new one alone.
            outL[t] = (fadeAt[t] ? vk::rounded (oldL[t] * co[t]) + newL[t] * si[t] : newL[t]) * gains[t];
            outR[t] = (fadeAt[t] ? vk::rounded (oldR[t] * co[t]) + newR[t] * si[t] : newR[t]) * gains[t];
        }
    }
    else
    {
        for (int t = 0; t < n; ++t)
        {
            outL[t] = newL[t] * gains[t];
            outR[t] = newR[t] * gains[t];
        }
    }
    if (numVoices > 0)
        for (int t = 0; t < n; ++t)
            addGhosts (now + t, outL[t], outR[t]);

    lineL.writeRun (highL, n);
    lineR.writeRun (highR, n);
}
} // namespace sj
