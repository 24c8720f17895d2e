#include "Engine.h"

#include "../family/Hash.h"
#include "../family/StereoCrossoverPair.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace sj
{
namespace
{
    // A host or a decoded feed loop may hand over NaN, infinity or absurd levels, and any of
    // them would stay for good in the crossovers, the echo and the room. A non-finite sample
    // counts as silence; a finite one is held to +-1000 (+60 dBFS), far above any real signal,
    // so no state can overflow. The slow path is never taken by real audio.
    constexpr float kInputLimit = 1000.0f;

    inline float tameInput (float x) noexcept
    {
        if (__builtin_expect (std::abs (x) <= kInputLimit, 1))
            return x;
        return std::isfinite (x) ? std::copysign (kInputLimit, x) : 0.0f;
    }
} // namespace

// The band split, the input level and the duck of one frame; it calls nothing, so that the
// loops around it keep the states in registers.
inline void Engine::splitFrame (vk::StereoCrossover& split, vk::Follower& level, vk::Follower& lowDuck, float l,
                                float r, SplitRun& out, int j) noexcept
{
    const float inL = tameInput (l), inR = tameInput (r);
    const vk::Float4 bands = split.split (inL, inR);
    keepSplit (level, lowDuck, inL, inR, 0.5f * (bands[0] + bands[1]), 0.5f * (bands[2] + bands[3]), bands[2],
               bands[3], out, j);
}

// What a frame's split hands on to the run, and the input level and the duck that follow it.
inline void Engine::keepSplit (vk::Follower& level, vk::Follower& lowDuck, float inL, float inR, float lowMono,
                               float highMono, float highL, float highR, SplitRun& out, int j) noexcept
{
    out.inL[j] = inL;
    out.inR[j] = inR;

    level.process (std::max (std::abs (inL), std::abs (inR)));

    out.lowMono[j] = lowMono;
    out.highMono[j] = highMono;
    out.highL[j] = highL;
    out.highR[j] = highR;

    // The duck follows the low tap alone.
    out.ducks[j] = std::clamp (1.0f - 0.65f * 3.0f * lowDuck.process (std::abs (out.lowTaps[j])), 0.35f, 1.0f);
}

Engine::Engine() = default;

void Engine::prepare (double newSampleRate, int guldMinutes)
{
    const double sr = newSampleRate;
    sampleRate = (float) sr;
    latSwing = (int32_t) std::lround (kLatSwingMs * 0.001 * sr);
    latTape = (int32_t) std::lround (kLatTapeMs * 0.001 * sr);
    maxShift = (int32_t) (latSwing - 0.008 * sr);

    inSplit.prepare (kSplitHz, sr);

    const int latency = latSwing + latTape;
    dryLeft.prepare (latency + 16);
    dryRight.prepare (latency + 16);
    lowLine.prepare (latency + 16);
    runLimit = std::clamp (latency - 1, 1, (int) kRunFrames);
    analysisHigh.prepare ((int) sr);
    analysisLow.prepare ((int) sr);

    onsets.prepare (sr);
    levelIn.set (0.001, 0.2, sr);
    levelOut.set (0.001, 0.2, sr);
    duck.set (0.0005, 0.14, sr);
    outSplit.prepare (kSplitHz, sr);
    limiter.prepare (sr);

    reswing.prepare (sr, latSwing, maxShift);
    tape.prepare (sr, latTape);
    breath.prepare (sr);
    frost.prepare (sr);
    // A throw decided late reaches back at most one final window.
    echo.prepare (sr, onsets.finalFrames + 64);
    room.prepare (sr);

    std::fill (std::begin (events), std::end (events), OnsetEvent {});
    eventWrite = 0;
    recorder.prepare (sr, guldMinutes);
    now = 0;

    // Opened once and kept; a failure is tried again at the next prepare.
    ringReady = ringFile.open();
    ringChannel = 0;
    ringStep = vk::LinkRing::stepFor (sr);
}

void Engine::setCustomDna (const vk::Dna& dna) noexcept
{
    const int32_t inactive = 1 - activeCustom.load (std::memory_order_acquire);
    customDna[inactive] = dna;
    activeCustom.exchange (inactive, std::memory_order_acq_rel);
}

VK_ALSO_AVX2
void Engine::process (const Params& params, double bpm, double ppq, bool playing,
                      float* left, float* right, int n) noexcept
{
    const Stages stages = stagesFor (params.spjall);

    BlockState block;
    block.dna = params.dna == vk::kEgen ? customDna[activeCustom.load (std::memory_order_acquire)]
                                        : vk::dnaTable (params.dna).dna;
    block.reswing = { &block.dna, params.svang, params.mangd * stages.swingStage,
                      params.stoka * stages.swingStage, 60.0 * sampleRate / bpm * 0.25, playing };
    block.kastAmount = params.kast * stages.throwStage;
    std::copy (std::begin (params.kastBox), std::end (params.kastBox), block.kastBox);

    const double beatsPerSample = bpm / 60.0 / sampleRate;
    const double latencyBeats = (double) (latTape + latSwing) * beatsPerSample;
    onsets.setSensitivity (params.kanslighet);
    recorder.bpm.store (bpm);

    echo.setDarkness (params.kastmorker);
    room.tuneRoom (params.ackord, params.tonart, params.storlek, params.rummorker);
    const Echo::Settings echoSettings { params.kasttid, params.aterkoppling, bpm };
    const float roomSend = params.rum * stages.roomStage;
    const float echoToRoom = 0.15f * stages.roomStage;

    ringChannel = std::clamp (params.slingakanal, 0, 3);
    ringStep = vk::LinkRing::stepFor (sampleRate);
    const float ringSend = params.slinga * stages.slingaStage;
    const bool sending = ringReady && ringSend > 0.001f;

    const Tape::Depths tapeDepths { params.band, params.tonhojd, params.tid, stages.breathStage };
    const float breathDepth = stages.breathStage * params.filter;
    const float autoFreeze = params.isbildning * stages.iceStage;
    const double samplesPer16th = block.reswing.samplesPer16th;

    const int32_t dryDelay = latTape + latSwing;
    const float mix = params.mix;
    const float ut = params.ut;

    // A run of frames passes the sections one loop at a time: first the control signals that
    // follow only the song position (tape modulation, echo wobble); the input split; then the
    // frame loop, with everything that hits change from one frame to the next (onsets and their
    // pending work, ghosts, reswing); then tape, breathing and frost; the echo, which opens the
    // throws' gates at the frames that decided them; the room; the mix and output stage. Every
    // section sees its frames in order with the same inputs as frame by frame, so the output
    // is the same; but consecutive frames of one section now overlap in the processor instead
    // of each waiting behind every other section's frame, and the sines and cosines of the
    // control signals are off the audio's chain of dependent steps. The input split of a run
    // is computed beside the output split of the run before it, in the same vector, and its
    // detection envelopes beside that run's limiter: they need only the input, and the chains
    // then overlap. The first run of a block has them worked out on their own. The loops'
    // helpers are always inlined: called out of line they would run in the build without
    // AVX2, a call per frame.
    SplitRun splitRuns[2];
    auto readLines = [&] (SplitRun& r, int len) {
        // Dry and low paths leave latTape + latSwing - 1 frames after they came in: further
        // back than the run is long, so the run's reads come first and its writes last.
        dryLeft.copyRun (dryDelay - 1, len, r.dryOutL);
        dryRight.copyRun (dryDelay - 1, len, r.dryOutR);
        lowLine.copyRun (dryDelay - 1, len, r.lowTaps);
    };
    readLines (splitRuns[0], std::min (n, runLimit));
    {
        vk::StereoCrossover split = inSplit;
        vk::Follower level = levelIn, lowDuck = duck;
        Onsets::Envelopes detection = onsets.envelopes;
        for (int j = 0; j < std::min (n, runLimit); ++j)
        {
            splitFrame (split, level, lowDuck, left[j], right[j], splitRuns[0], j);
            detection.step (splitRuns[0].highMono[j], splitRuns[0].fast[j], splitRuns[0].slow[j]);
        }
        inSplit = split;
        levelIn = level;
        duck = lowDuck;
        onsets.envelopes = detection;
    }
    for (int start = 0, runIndex = 0; start < n; start += runLimit, runIndex ^= 1)
    {
        const int end = std::min (n, start + runLimit);
        SplitRun& sr = splitRuns[runIndex];
        SplitRun& nextRun = splitRuns[runIndex ^ 1];
        float tapeMs[kRunFrames], wobble[kRunFrames];
        double outBeats[kRunFrames];
        // The high band from reswing on, the echo taps.
        float fxL[kRunFrames], fxR[kRunFrames], echoL[kRunFrames], echoR[kRunFrames];
        const float* const dryOutL = sr.dryOutL;
        const float* const dryOutR = sr.dryOutR;
        const float* const lowTaps = sr.lowTaps;
        const float* const ducks = sr.ducks;
        for (int i = start; i < end; ++i)
            outBeats[i - start] = ppq + i * beatsPerSample - latencyBeats;
        tape.modulateRun (outBeats, end - start, tapeDepths, seed, tapeMs);
        echo.nextWobbles (wobble, end - start);

        // The reswing plays the run's high band after the frame loop, in a run of its own,
        // except that it catches up first wherever a hit's work or a ghost decision would read
        // or change its state: they see it as frame by frame would.
        float* const highRunL = sr.highL;
        float* const highRunR = sr.highR;
        // The run's inputs as they enter the lines; the analysis lines are written up to the
        // current frame before a hit's work reads them, and at the end of the run.
        const float* const inRunL = sr.inL;
        const float* const inRunR = sr.inR;
        const float* const lowMono = sr.lowMono;
        const float* const highMono = sr.highMono;
        int analysed = 0;
        auto writeAnalysis = [&] (int upTo) {
            analysisHigh.writeRun (highMono + analysed, upTo - analysed);
            analysisLow.writeRun (lowMono + analysed, upTo - analysed);
            analysed = upTo;
        };
        const int64_t runStart = now;
        int reswingDone = 0;
        auto playReswing = [&] (int upTo) {
            if (upTo <= reswingDone)
                return;
            reswing.processRun (highRunL + reswingDone, highRunR + reswingDone, runStart + reswingDone,
                                upTo - reswingDone, fxL + reswingDone, fxR + reswingDone);
            reswingDone = upTo;
        };

        // A ghost decision comes once per sixteenth: a run whose first and last frames both
        // lie in the sixteenth already decided has none (the position is monotonic in a block).
        const bool ghostsInRun = playing
                                 && (reswing.ghostDecisionDue (ppq + start * beatsPerSample)
                                     || reswing.ghostDecisionDue (ppq + (end - 1) * beatsPerSample));

        for (int i = start; i < end; ++i)
        {
            const float highIn = highMono[i - start], lowIn = lowMono[i - start];
            onsets.addToWindows (highIn, lowIn);
            const float fast = sr.fast[i - start];
            onsets.detectFrom (fast, sr.slow[i - start], now, [&] { return ppq + i * beatsPerSample; });
            if (onsets.numPending > 0 && onsets.pendingWorkDue (now, fast))
            {
                playReswing (i - start);
                writeAnalysis (i - start + 1);
                runPendingWork (params, block, fast);
            }

            if (ghostsInRun)
            {
                const double inBeat = ppq + i * beatsPerSample;
                if (reswing.ghostDecisionDue (inBeat))
                {
                    playReswing (i - start);
                    float shift = 0.0f;
                    if (reswing.scheduleGhost (block.reswing, inBeat, onsets.lastDetected16th, seed, now, shift))
                        pushEvent ({ (float) (inBeat - 0.0625), shift, TICK, 0, 1, 0.3f });
                }
            }
            ++now;
        }
        writeAnalysis (end - start);
        dryLeft.writeRun (inRunL, end - start);
        dryRight.writeRun (inRunR, end - start);
        lowLine.writeRun (lowMono, end - start);
        playReswing (end - start);

        tape.applyRun (fxL, fxR, tapeMs, end - start);
        const int len = end - start;
        const int64_t runNow = now - len;
        // The echo's taps reach back further than a run and its feedback filters read only
        // them: they need nothing of this run's breathing or frost. Where no throw is decided
        // in the run, the breathing filters and the echo's share one eight-lane loop.
        vk::SvfPair::Retune retunes[Breath::kMaxRetunes];
        const int retuneCount = breath.planRun (outBeats, len, breathDepth, params.fras, retunes);
        // The echo's tone and sends then wait for the limiter's loop (below).
        Echo::Run echoRun;
        float echoSmoothed = 0.0f;
        const bool echoWaits = numQueuedGates == 0 && retuneCount >= 0
                               && echo.beginRun (runNow, echoSettings, wobble, echoL, echoR, len, echoRun);
        if (echoWaits)
        {
            float s = echo.smootherValue();
            vk::SvfPair::processRuns (breath.filters(), fxL, fxR, retunes, retuneCount, echo.feedbackPath(), echoL,
                                      echoR, len, [&] (int t, float l, float r) __attribute__ ((always_inline)) {
                                          echo.feed (echoRun, s, t, l, r);
                                      });
            echoSmoothed = s;
            frost.processRun (params.avfrost, params.frostlangd, autoFreeze, outBeats, samplesPer16th, seed, fxL, fxR, len);
            echo.clipRun (echoRun, len);
        }
        else
        {
            if (retuneCount >= 0)
                breath.filters().processRun (fxL, fxR, len, retunes, retuneCount);
            frost.processRun (params.avfrost, params.frostlangd, autoFreeze, outBeats, samplesPer16th, seed, fxL, fxR, len);

            // Gates open between the frames that decided them: the echo runs up to each.
            for (int j = 0, g = 0; j < len;)
            {
                for (; g < numQueuedGates && gateQueue[g].decidedAt == runNow + j; ++g)
                    echo.openGate (gateQueue[g].start, gateQueue[g].end, gateQueue[g].decidedAt);
                const int until = g < numQueuedGates ? (int) (gateQueue[g].decidedAt - runNow) : len;
                echo.processRun (fxL + j, fxR + j, runNow + j, echoSettings, wobble + j, echoL + j, echoR + j, until - j);
                j = until;
            }
        }
        numQueuedGates = 0;

        float roomIn[kRunFrames], roomL[kRunFrames], roomR[kRunFrames];
        for (int j = 0; j < end - start; ++j)
            roomIn[j] = 0.5f * (fxL[j] + fxR[j]) * roomSend + (echoL[j] + echoR[j]) * echoToRoom;
        room.processRun (roomIn, roomL, roomR, end - start);

        // The output stage keeps its filters in registers: it writes to the run's own arrays,
        // which nothing else can alias; the recorder's atomic stores follow for the whole run.
        // It is three loops: the mix, the mono bass, the limiter. One frame's way through all
        // of it is a long chain of dependent steps, and in one loop too few frames would be
        // in flight at a time.
        float outRunL[kRunFrames], outRunR[kRunFrames];
        for (int j = 0; j < end - start; ++j)
        {
            const float lowTap = lowTaps[j], dL = dryOutL[j], dR = dryOutR[j], d = ducks[j];

            const float wetL = fxL[j] + lowTap + (0.8f * echoL[j] + roomL[j]) * d;
            const float wetR = fxR[j] + lowTap + (0.8f * echoR[j] + roomR[j]) * d;
            outRunL[j] = dL + mix * (wetL - dL);
            outRunR[j] = dR + mix * (wetR - dR);
        }
        // The bass of the whole output, dry part included, leaves mono; beside it the next
        // run's input split.
        {
            vk::StereoCrossover bass = outSplit;
            const int nextStart = end, nextLen = std::min (n, end + runLimit) - end;
            auto monoBass = [&] (int j) __attribute__ ((always_inline)) {
                const vk::Float4 outBands = bass.split (outRunL[j], outRunR[j]);
                const float monoLow = 0.5f * (outBands[0] + outBands[1]);
                outRunL[j] = (outBands[2] + monoLow) * ut;
                outRunR[j] = (outBands[3] + monoLow) * ut;
            };
            if (nextLen > 0)
            {
                readLines (nextRun, nextLen);
                vk::Follower level = levelIn, lowDuck = duck;
                const int both = std::min (len, nextLen);
                int j = 0;
                {
                    vk::StereoCrossoverPair pair (bass, inSplit);
                    for (; j < both; ++j)
                    {
                        const float l = tameInput (left[nextStart + j]), r = tameInput (right[nextStart + j]);
                        const vk::Float8 bands = pair.split (outRunL[j], outRunR[j], l, r);
                        // Every mono at once, each lane summed with its neighbour: fewer
                        // shuffles than lane by lane, the same sums.
                        const vk::Float8 monos =
                            0.5f * (bands + __builtin_shufflevector (bands, bands, 1, 0, 3, 2, 5, 4, 7, 6));
                        const vk::Float8 out =
                            (bands + __builtin_shufflevector (monos, monos, 0, 0, 0, 0, 4, 4, 4, 4)) * ut;
                        outRunL[j] = out[2];
                        outRunR[j] = out[3];
                        keepSplit (level, lowDuck, l, r, monos[4], monos[6], bands[6], bands[7], nextRun, j);
                    }
                    pair.store (bass, inSplit);
                }
                vk::StereoCrossover split = inSplit;
                for (int k = j; k < nextLen; ++k)
                    splitFrame (split, level, lowDuck, left[nextStart + k], right[nextStart + k], nextRun, k);
                for (; j < len; ++j)
                    monoBass (j);
                inSplit = split;
                levelIn = level;
                duck = lowDuck;
            }
            else
                for (int j = 0; j < len; ++j)
                    monoBass (j);
            outSplit = bass;
        }
        // The limiter and, beside it, what does not depend on it: the next run's detection
        // envelopes (they follow the high band alone) and, when they wait, the echo's tone and
        // sends of this run. Their chains from frame to frame overlap.
        {
            const int nextLen = std::min (n, end + runLimit) - end, both = std::min (len, nextLen);
            auto limit = [&] (int j) __attribute__ ((always_inline)) {
                float outL = outRunL[j], outR = outRunR[j];
                limiter.process (outL, outR);
                outRunL[j] = outL;
                outRunR[j] = outR;
                levelOut.process (std::max (std::abs (outL), std::abs (outR)));
            };
            Onsets::Envelopes detection = onsets.envelopes;
            auto detect = [&] (int j) __attribute__ ((always_inline)) {
                detection.step (nextRun.highMono[j], nextRun.fast[j], nextRun.slow[j]);
            };
            float echoWriteL[kRunFrames], echoWriteR[kRunFrames];
            auto send = [&] (int j) __attribute__ ((always_inline)) {
                echo.sendFrame (echoRun, j, fxL[j], fxR[j], echoWriteL[j], echoWriteR[j]);
            };
            int j = 0;
            if (echoWaits)
            {
                for (; j < both; ++j)
                {
                    limit (j);
                    detect (j);
                    send (j);
                }
                for (; j < len; ++j)
                {
                    limit (j);
                    send (j);
                }
            }
            else
            {
                for (; j < both; ++j)
                {
                    limit (j);
                    detect (j);
                }
                for (; j < len; ++j)
                    limit (j);
            }
            for (int k = both; k < nextLen; ++k)
                detect (k);
            onsets.envelopes = detection;
            if (echoWaits)
                echo.endRun (fxL, fxR, runNow, echoRun, echoSmoothed, echoWriteL, echoWriteR, len);
        }
        std::copy (outRunL, outRunL + (end - start), left + start);
        std::copy (outRunR, outRunR + (end - start), right + start);
        recorder.writeRun (outRunL, outRunR, end - start, playing);
        if (sending)
            ringFile.sendRun (ringChannel, outRunL, outRunR, end - start, ringSend, ringStep, ringPhase);
    }

    if (sending)
        ringFile.stampHeartbeat (ringChannel);
    publishView (stages, playing, (float) (ppq + n * beatsPerSample - latencyBeats), sending);
}

void Engine::runPendingWork (const Params& params, const BlockState& block, float fast) noexcept
{
    onsets.syncPending();
    for (int k = 0; k < onsets.numPending;)
    {
        PendingOnset& onset = onsets.pending[k];
        const int64_t age = now - onset.pos;
        onset.topFast = std::max (onset.topFast, fast);
        if (! onset.classified && age >= onsets.classifyFrames)
        {
            classifyOnset (params, onset, block);
            onset.classified = true;
        }
        if (onset.classified && ! onset.finalised
            && (age >= onsets.finalFrames || fast < Onsets::kEndFall * onset.topFast))
        {
            finaliseOnset (onset, block);
            onset.finalised = true;
        }
        if (onset.finalised && age >= onsets.grainFrames)
        {
            if (onset.kind == KLICK || onset.kind == TICK)
                reswing.captureGrain (analysisHigh, age, onsets.grainFrames);
            onsets.removePending (k); // the last one moves here and is examined next
            continue;
        }
        ++k;
    }
    onsets.pendingChanged();
}

// The part of a hit's handling that must happen inside the look-ahead: the kick test and
// the reswing move, from the 20 ms window.
void Engine::classifyOnset (const Params&, PendingOnset& onset, const BlockState& block) noexcept
{
    const OnsetFeatures f = onsets.measurePending (analysisHigh, analysisLow, onset, now, 2048, false);
    onset.kind = Onsets::kindAt20ms (f);
    onset.kick = f.m >= 9 ? (f.peakLow > 0.06f && f.peakLow > 1.3f * f.peakHigh) : false;
    onsets.averageLevel += (onset.peak - onsets.averageLevel) * 0.05f;

    Reswing::Hit hit;
    hit.pos = onset.pos;
    hit.beat = onset.beat;
    hit.sixteenth = (int64_t) std::floor (0.5 + 4.0 * onset.beat);
    hit.kick = onset.kick;
    hit.peak = onset.peak;
    hit.averageLevel = onsets.averageLevel;
    hit.windowPeak = f.peakHigh;
    hit.preLevel = onsets.preLevel (analysisHigh, onset, now);
    onset.sixteenth = hit.sixteenth;
    const Reswing::Shift shift = reswing.planMove (hit, block.reswing, seed, now);
    onset.shiftBeats = 0.25f * shift.sixteenths;
    onset.shiftSamples = shift.samples;
}

// The hit's final kind, from its whole window, decides its throw, its display event and
// whether it becomes the ghost grain. The throw's gate opens where the moved hit left the
// reswing stage; the echo catches up on what has passed since.
void Engine::finaliseOnset (PendingOnset& onset, const BlockState& block) noexcept
{
    const OnsetFeatures f = onsets.measurePending (analysisHigh, analysisLow, onset, now, onsets.finalFrames, true);
    onset.kind = Onsets::finalKind (f);

    const bool thrown = ! onset.kick && decideThrow (onset, block);
    if (thrown)
    {
        const int64_t start = onset.pos + (int64_t) onset.shiftSamples + latSwing;
        // Handed to the echo when its loop reaches this frame.
        gateQueue[numQueuedGates++] = { start, start + (int64_t) (1.6 * block.reswing.samplesPer16th), now };
    }
    pushEvent ({ (float) onset.beat, onset.shiftBeats, (uint16_t) (onset.kind + (onset.kick ? kKickMark : 0)),
                 (uint8_t) (thrown ? 1 : 0), 0, onset.peak });
}

bool Engine::decideThrow (const PendingOnset& onset, const BlockState& block) noexcept
{
    const int64_t i = onset.sixteenth;
    float weight = 0.3625f;
    if ((i / 4) % 4 == 3)
    {
        const auto bar = (int64_t) std::floor ((double) i / 16.0);
        weight = bar % 16 == 15 ? 1.0f : bar % 8 == 7 ? 0.85f : bar % 4 == 3 ? 0.7f : 0.475f;
    }
    if (block.kastBox[onset.kind] && weight * block.kastAmount > vk::unitRandom (seed, i, vk::salt::throwHit))
        return true;
    return throwNext.exchange (false);
}

void Engine::pushEvent (const OnsetEvent& e) noexcept
{
    events[eventWrite] = e;
    eventWrite = (eventWrite + 1) % kNumViewEvents;
}

void Engine::publishView (const Stages& stages, bool playing, float beatAfterBlock, bool slingaActive) noexcept
{
    View v;
    std::copy (std::begin (events), std::end (events), v.events);
    v.eventWrite = eventWrite;
    v.beat = beatAfterBlock;
    v.levelIn = levelIn.y;
    v.levelOut = levelOut.y;
    v.frostMix = frost.mix();
    v.frostState = frost.state();
    v.stage[0] = stages.swingStage;
    v.stage[1] = stages.breathStage;
    v.stage[2] = stages.throwStage;
    v.stage[3] = stages.roomStage;
    v.stage[4] = stages.slingaStage;
    v.stage[5] = stages.iceStage;
    v.playing = playing;
    v.slingaActive = slingaActive;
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
