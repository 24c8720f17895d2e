#pragma once

#include "../family/DelayLine.h"
#include "../family/Dna.h"
#include "../family/Float4.h"
#include "../family/FloorInt.h"
#include "../family/OnePole.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace sj
{
// Moves hits of the high band towards a groove template. The band runs latSwing behind the
// input, so a hit seen now can still be played earlier or later than it came in.
class Reswing
{
public:
    static constexpr int kMaxMoves = 32;
    static constexpr int kMaxVoices = 16;
    static constexpr int kGrainSize = 4096;

    struct Move
    {
        int64_t time = 0;         // frame at which the crossfade to the new path starts
        float shiftSamples = 0.0f;
        float gainTarget = 1.0f;  // 0 removes a weak hit; held at >= 0.2 for 75 ms
    };

    // What one hit brings to its move.
    struct Hit
    {
        int64_t pos = 0;       // detection frame
        double beat = 0.0;     // inBeat at detection
        int64_t sixteenth = 0; // nearest sixteenth
        bool kick = false;
        float peak = 0.0f;
        float averageLevel = 0.0f; // already updated by this hit
        float windowPeak = 0.0f;   // D of the 20 ms window
        float preLevel = 0.0f;     // RMS before the hit
    };

    // The block's view of the parameters the moves read.
    struct Block
    {
        const vk::Dna* dna = nullptr;
        float svang = 0.0f;
        float amount = 0.0f;      // mangd x swingStage
        float stokaAmount = 0.0f; // stoka x swingStage
        double samplesPer16th = 6000.0;
        bool playing = true;
    };

    void prepare (double sampleRate, int32_t latSwing, int32_t maxShift);

    struct Shift
    {
        float sixteenths = 0.0f; // after contrast scaling, before the clamp: for the display
        float samples = 0.0f;    // clamped to +-maxShift: where the hit really goes
    };

    /// Plans one hit's move and queues it.
    Shift planMove (const Hit& hit, const Block& block, uint32_t seed, int64_t now) noexcept;

    /// Ghost scheduling for this frame (only while playing). Returns true when a ghost note
    /// was started; its display beat and shift are written to the arguments.
    bool scheduleGhost (const Block& block, double inBeat, double lastDetected16th, uint32_t seed,
                        int64_t now, float& eventShift) noexcept
    {
        // Runs every frame; there is something to decide once per sixteenth.
        const int64_t k = vk::floorToInt64 (4.0 * inBeat - 0.25);
        return k != lastGhost16th && scheduleGhostAt (k, block, lastDetected16th, seed, now, eventShift);
    }

    /// Writes the high band and plays it back along the current path, ghosts added.
    void process (float highL, float highR, int64_t now, float& outL, float& outR) noexcept;

    /// Whether this frame's ghost scheduling has something to decide (once per sixteenth).
    bool ghostDecisionDue (double inBeat) const noexcept
    {
        return vk::floorToInt64 (4.0 * inBeat - 0.25) != lastGhost16th;
    }

    /// process() for the frames now .. now + n - 1 (n <= kMaxRun). Their moves, gain and
    /// crossfade are stepped first; then all the reads of the run, which reach back further
    /// than a run is long, in vector code; then the writes. The same output to the bit.
    static constexpr int kMaxRun = 128;
    void processRun (const float* highL, const float* highR, int64_t now, int n, float* outL, float* outR) noexcept;

    /// Takes `frames` samples after the detection frame from the analysis line as the grain.
    void captureGrain (const vk::DelayLine& analysisHigh, int64_t framesBack, int frames) noexcept;


private:
    // The steps of one frame, in process()'s order; always inlined, so that a frame rounds
    // in the build (see VK_ALSO_AVX2) of whichever form runs it.
    void startDueMoves (int64_t now) noexcept;
    void stepGain() noexcept;
    void addGhosts (int64_t now, float& l, float& r) noexcept;
    void stepFade() noexcept;
    bool restsThrough (int64_t now, int n) noexcept;

    bool scheduleGhostAt (int64_t k, const Block& block, double lastDetected16th, uint32_t seed, int64_t now,
                          float& eventShift) noexcept;
    double sampleRate = 48000.0;
    int32_t latSwing = 1920, maxShift = 1536;
    vk::DelayLine lineL, lineR;

    Move moves[kMaxMoves];
    int numMoves = 0;
    float oldDelay = 1920.0f, newDelay = 1920.0f, xfade = 1.0f, xfadeStep = 0.0f;
    int32_t fadeFrames = 672;
    // cos and sin of 90 degrees x xfade at each step of a crossfade (xfade counts from 0 in
    // steps of xfadeStep, so step k always has the same value): worked out in prepare.
    std::vector<float> fadeCos, fadeSin;
    int32_t fadeIndex = 0;
    float gain = 1.0f, heldGain = 1.0f;
    int32_t holdLeft = 0, holdLength = 3600;
    float attackCoeff = 1.0f, releaseCoeff = 1.0f;

    struct Voice
    {
        int64_t start = 0;
        int32_t readIndex = 0;
    };
    float grain[kGrainSize] {};
    int32_t grainLen = 0;
    Voice voices[kMaxVoices];
    int numVoices = 0;
    int64_t lastGhost16th = std::numeric_limits<int64_t>::min();
};
[[gnu::always_inline]] inline void Reswing::process (float highL, float highR, int64_t now, float& outL, float& outR) noexcept
{
    lineL.write (highL);
    lineR.write (highR);
    startDueMoves (now);
    stepGain();

    float l, r;
    if (xfade >= 1.0f)
    {
        // At rest the old path has faded out completely.
        l = lineL.read (newDelay);
        r = lineR.read (newDelay);
    }
    else
    {
        const float co = fadeCos[(size_t) fadeIndex], si = fadeSin[(size_t) fadeIndex];
        l = vk::rounded (lineL.read (oldDelay) * co) + lineL.read (newDelay) * si;
        r = vk::rounded (lineR.read (oldDelay) * co) + lineR.read (newDelay) * si;
    }
    // Rounded before the ghosts join, as a run stores it.
    l = vk::rounded (l * gain);
    r = vk::rounded (r * gain);
    addGhosts (now, l, r);
    stepFade();

    outL = l;
    outR = r;
}

[[gnu::always_inline]] inline void Reswing::startDueMoves (int64_t now) noexcept
{
    while (numMoves > 0 && now >= moves[0].time)
    {
        // A move onto the path already being played needs no crossfade: an equal-power
        // fade between two identical paths would lift the level by up to 3 dB.
        const float target = (float) latSwing + moves[0].shiftSamples;
        if (target != newDelay)
        {
            oldDelay = oldDelay + (newDelay - oldDelay) * xfade;
            newDelay = target;
            xfade = 0.0f;
            fadeIndex = 0;
        }
        heldGain = std::max (moves[0].gainTarget, 0.2f);
        holdLeft = holdLength;
        std::copy (moves + 1, moves + numMoves, moves);
        --numMoves;
    }

}

[[gnu::always_inline]] inline void Reswing::stepGain() noexcept
{
    if (holdLeft >= 1)
    {
        --holdLeft;
        vk::smooth (gain, heldGain, attackCoeff);
    }
    else
    {
        vk::smooth (gain, 1.0f, releaseCoeff);
    }
}

[[gnu::always_inline]] inline void Reswing::addGhosts (int64_t now, float& l, float& r) noexcept
{
    for (int v = 0; v < numVoices;)
    {
        Voice& voice = voices[v];
        if (now < voice.start)
        {
            ++v;
            continue;
        }
        if (voice.readIndex >= grainLen)
        {
            voices[v] = voices[--numVoices]; // the last voice plays in this slot, this frame
            continue;
        }
        const float i = (float) voice.readIndex;
        const float env = std::min ({ 1.0f, i / 48.0f, ((float) grainLen - i) / 64.0f });
        const float y = grain[voice.readIndex] * 0.25f * env;
        l += y;
        r += y;
        ++voice.readIndex;
        ++v;
    }
}

// No move due, no crossfade, and the gain where one more step towards its target leaves it,
// the target held for all n frames: then every frame of them has this gain and path, and the
// gain's chain from frame to frame can be skipped. Steps the hold as the frames would. Always
// inlined: the step it tries rounds as the frames' steps in the same build.
[[gnu::always_inline]] inline bool Reswing::restsThrough (int64_t now, int n) noexcept
{
    if (! (holdLeft >= n || holdLeft <= 0) || xfade < 1.0f || (numMoves > 0 && moves[0].time <= now + n - 1))
        return false;
    const bool held = holdLeft >= 1;
    float next = gain;
    if (held)
        vk::smooth (next, heldGain, attackCoeff);
    else
        vk::smooth (next, 1.0f, releaseCoeff);
    if (next != gain)
        return false;
    if (held)
        holdLeft -= n;
    return true;
}

[[gnu::always_inline]] inline void Reswing::stepFade() noexcept
{
    if (xfade < 1.0f)
    {
        xfade = std::min (1.0f, xfade + xfadeStep);
        ++fadeIndex;
    }
}
} // namespace sj
