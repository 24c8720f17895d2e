#include "Engine.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace sj
{
namespace
{
    // Smallest power of two above n, as the comb and room lines want their length.
    int pow2Above (int n)
    {
        int len = 1;
        while (len <= n)
            len <<= 1;
        return len;
    }
} // namespace

Engine::Engine() = default;

void Engine::prepare (double newSampleRate, int /*guldMinutes: the recorder's*/)
{
    const double sr = newSampleRate;
    sampleRate = (float) sr;
    latSwing = (int32_t) std::lround (kLatSwingMs * 0.001 * sr);
    latTape = (int32_t) std::lround (kLatTapeMs * 0.001 * sr);
    maxShift = (int32_t) (latSwing - 0.008 * sr);

    inSplitL.prepare (kSplitHz, sr);
    inSplitR.prepare (kSplitHz, sr);

    const int latency = latSwing + latTape;
    dryL.prepare (latency + 16);
    dryR.prepare (latency + 16);
    lowMono.prepare (latency + 16);
    reswingL.prepare (2 * latSwing + 64);
    reswingR.prepare (2 * latSwing + 64);
    tapeL.prepare (3 * latTape);
    tapeR.prepare (3 * latTape);
    analysisHigh.prepare ((int) sr);
    analysisLow.prepare ((int) sr);
    frostL.prepare ((int) (2.5 * sr));
    frostR.prepare ((int) (2.5 * sr));
    echoL.prepare ((int) (3.2 * sr));
    echoR.prepare ((int) (3.2 * sr));
    for (auto& c : combs)
        c.prepare (pow2Above ((int) (sr / 40.0) + 11) - 4);
    for (auto& r : roomLines)
        r.prepare (pow2Above ((int) (0.25 * sr) + 3) - 4);

    levelIn.set (0.001, 0.2, sr);
    levelOut.set (0.001, 0.2, sr);
    duck.set (0.0005, 0.14, sr);
    outSplitL.prepare (kSplitHz, sr);
    outSplitR.prepare (kSplitHz, sr);
    limiter.prepare (sr);

    std::fill (std::begin (events), std::end (events), OnsetEvent {});
    eventWrite = 0;
    now = 0;
}

void Engine::process (const Params& params, double bpm, double ppq, bool playing,
                      float* left, float* right, int n) noexcept
{
    const Stages stages = stagesFor (params.spjall);

    const double beatsPerSample = bpm / 60.0 / sampleRate;
    const double latencyBeats = (double) (latTape + latSwing) * beatsPerSample;
    const float dryDelay = (float) (latTape + latSwing);
    const float mix = params.mix;
    const float ut = params.ut;

    for (int i = 0; i < n; ++i)
    {
        const float inL = left[i], inR = right[i];

        levelIn.process (std::max (std::abs (inL), std::abs (inR)));

        // Dry and low paths leave latTape + latSwing - 1 frames later (read after write).
        dryL.write (inL);
        dryR.write (inR);
        const float dL = dryL.read (dryDelay);
        const float dR = dryR.read (dryDelay);

        float lowL, highL, lowR, highR;
        inSplitL.split (inL, lowL, highL);
        inSplitR.split (inR, lowR, highR);
        const float lowIn = 0.5f * (lowL + lowR);
        const float highIn = 0.5f * (highL + highR);
        lowMono.write (lowIn);
        const float lowTap = lowMono.read (dryDelay);
        analysisHigh.write (highIn);
        analysisLow.write (lowIn);

        // Reswing at rest: both delays equal latSwing.
        reswingL.write (highL);
        reswingR.write (highR);
        float hiL = reswingL.readInt (latSwing);
        float hiR = reswingR.readInt (latSwing);

        // Tape at rest: the centre delay latTape.
        tapeL.write (hiL);
        tapeR.write (hiR);
        hiL = tapeL.readInt (latTape);
        hiR = tapeR.readInt (latTape);

        // Frost idle passes the high band on; echo and room are silent.
        const float fxL = hiL, fxR = hiR;
        const float echoOutL = 0.0f, echoOutR = 0.0f, roomOutL = 0.0f, roomOutR = 0.0f;

        const float d = std::clamp (1.0f - 0.65f * 3.0f * duck.process (std::abs (lowTap)), 0.35f, 1.0f);

        const float wetL = fxL + lowTap + (0.8f * echoOutL + roomOutL) * d;
        const float wetR = fxR + lowTap + (0.8f * echoOutR + roomOutR) * d;
        float outL = dL + mix * (wetL - dL);
        float outR = dR + mix * (wetR - dR);

        // The bass of the whole output, dry part included, leaves mono.
        float oLowL, oHighL, oLowR, oHighR;
        outSplitL.split (outL, oLowL, oHighL);
        outSplitR.split (outR, oLowR, oHighR);
        const float monoLow = 0.5f * (oLowL + oLowR);
        outL = (oHighL + monoLow) * ut;
        outR = (oHighR + monoLow) * ut;

        limiter.process (outL, outR);
        left[i] = outL;
        right[i] = outR;

        levelOut.process (std::max (std::abs (outL), std::abs (outR)));
        ++now;
    }

    publishView (stages, playing, (float) (ppq + n * beatsPerSample - latencyBeats));
}

void Engine::publishView (const Stages& stages, bool playing, float beatAfterBlock) noexcept
{
    View v;
    std::copy (std::begin (events), std::end (events), v.events);
    v.eventWrite = eventWrite;
    v.beat = beatAfterBlock;
    v.levelIn = levelIn.y;
    v.levelOut = levelOut.y;
    v.frostMix = 0.0f;
    v.frostState = 0;
    v.stage[0] = stages.swingStage;
    v.stage[1] = stages.breathStage;
    v.stage[2] = stages.throwStage;
    v.stage[3] = stages.roomStage;
    v.stage[4] = stages.slingaStage;
    v.stage[5] = stages.iceStage;
    v.playing = playing;
    v.slingaActive = false;
    published.publish (v);
}

bool Engine::readView (const std::function<void (const View&)>& fn) const
{
    View v;
    if (! published.read (v))
        return false;
    fn (v);
    return true;
}
} // namespace sj
