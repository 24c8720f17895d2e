#pragma once

#include "../family/DelayLine.h"
#include "../family/Random.h"
#include "../family/SvfPair.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace sj
{
constexpr float kastBeats[5] { 0.75f, 0.75f, 1.0f, 1.5f, 0.5f };
constexpr float kastBeatsR[5] { 0.75f, 0.5f, 1.0f, 1.5f, 0.5f };

// The tempo-synced stereo dub echo that single hits are thrown into.
class Echo
{
public:
    static constexpr int kMaxGates = 32;
    static constexpr uint32_t kWobbleSeed = 0x027ED50Bu;
    static constexpr double kWobbleHz = 0.2;

    struct Settings
    {
        int kasttid = 0;
        float aterkoppling = 0.55f;
        double bpm = 120.0;
    };

    /// historyFrames: how far back a late throw may reach (the longest classification delay).
    void prepare (double sampleRate, int historyFrames);

    /// Per block: the feedback's dark low-pass from kastmorker 0..1.
    void setDarkness (float kastmorker) noexcept;

    /// Opens a gate over [start, end) in sample-counter time. A gate that should already be
    /// open is caught up: what the send would have carried since `start` is written into the
    /// lines now, before any repeat of it is read. False when the gate list is full.
    bool openGate (int64_t start, int64_t end, int64_t now) noexcept;

    /// One frame: the send from the frost output in, the raw taps out.
    /// The same as process (inL, inR, now, s, nextWobble(), outL, outR).
    void process (float inL, float inR, int64_t now, const Settings& s, float& outL, float& outR) noexcept;

    /// The frame's tap wobble in samples (1 + 0.6 ms x the wobble oscillator, which it
    /// advances). It does not depend on the audio, so the engine computes it ahead.
    float nextWobble() noexcept { return 1.0f + wobbleSamples * wobble.tick(); }
    /// nextWobble() for n frames into out[0..n); n <= kMaxRun.
    static constexpr int kMaxRun = 128;
    void nextWobbles (float* out, int n) noexcept;

    /// process() for the frames now .. now + n - 1 (n <= kMaxRun), wob[i] the wobble of each;
    /// no gate may open inside the run.
    void processRun (const float* inL, const float* inR, int64_t now, const Settings& s, const float* wob,
                     float* outL, float* outR, int n) noexcept;
    void process (float inL, float inR, int64_t now, const Settings& s, float wobble, float& outL,
                  float& outR) noexcept;

    const vk::SmoothRandom& wobbleOscillator() const noexcept { return wobble; }

    /// processRun in steps, so that the loops that carry a chain from frame to frame can
    /// share a loop with others: beginRun reads the run's taps into outL and outR (false when
    /// the run must go frame by frame through process() instead); feedbackPath() runs over
    /// the taps, handing each frame's output in order to feed(), the gates' smoother carried
    /// from frame to frame from smootherValue(); clipRun clips the run; sendFrame gives each
    /// frame's tone and what goes into the lines, frames in order; endRun writes it there.
    /// The lines are read again only by the next run: the last two steps may wait until
    /// anything else of this run is done. Run holds what passes between the steps.
    struct Run
    {
        float open[kMaxRun], sent[kMaxRun], driven[2 * kMaxRun];
        float f = 0.0f;
    };
    bool beginRun (int64_t now, const Settings& s, const float* wob, float* outL, float* outR, int n, Run& run) noexcept;
    [[gnu::always_inline]] void feed (Run& run, float& smoothed, int t, float filteredL, float filteredR) noexcept
    {
        const float g = run.open[t];
        smoothed += (g - smoothed) * (g > smoothed ? 0.02f : 0.004f);
        run.sent[t] = smoothed;
        const vk::Float4 x = drive (filteredL, filteredR, run.f);
        run.driven[2 * t] = x[0];
        run.driven[2 * t + 1] = x[1];
    }
    void clipRun (Run& run, int n) noexcept;
    /// inL, inR: the frame's send source (the frost output).
    [[gnu::always_inline]] void sendFrame (const Run& run, int t, float inL, float inR, float& writeL,
                                           float& writeR) noexcept
    {
        const vk::Float4 fb = colourAfterClip (vk::Float4 { run.driven[2 * t], run.driven[2 * t + 1], 0.0f, 0.0f });
        writeL = vk::rounded (run.sent[t] * inL) + 0.65f * fb[0] + 0.35f * fb[1];
        writeR = vk::rounded (run.sent[t] * inR) + 0.65f * fb[1] + 0.35f * fb[0];
    }
    void endRun (const float* inL, const float* inR, int64_t now, const Run& run, float smoothed, const float* writeL,
                 const float* writeR, int n) noexcept;
    vk::SvfPair& feedbackPath() noexcept { return path; }
    float smootherValue() const noexcept { return smoother; }

private:
    struct Gate
    {
        int64_t start = 0, end = 0;
    };

    void setTaps (const Settings& s) noexcept;

    // The taps' way back into the lines, both channels at once: the same steps, lane by lane.
    vk::Float4 feedback (float tapL, float tapR, float f) noexcept
    {
        path.process (tapL, tapR);
        return colour (tapL, tapR, f);
    }

    // What follows the dark low-pass and the high-pass, from their output: the drive into
    // the soft clip, the clip, and the tone after it. A run takes the three in loops of their
    // own (see processRun).
    vk::Float4 colour (float filteredL, float filteredR, float f) noexcept
    {
        vk::Float4 x = drive (filteredL, filteredR, f);
        softClip (x);
        return colourAfterClip (x);
    }

    vk::Float4 drive (float filteredL, float filteredR, float f) noexcept
    {
        const vk::Float4 a = f * vk::Float4 { filteredL, filteredR, 0.0f, 0.0f };
        z1 += (a - z1) * tone3k;
        return 2.0f * (a + 0.2f * (a - z1));
    }

    vk::Float4 colourAfterClip (vk::Float4 c) noexcept
    {
        z2 += (c - z2) * tone3k;
        const vk::Float4 c2 = c - 0.132f * (c - z2);
        z3 += (c2 - z3) * tone15k;
        return c2 + 0.2f * (z3 - c2);
    }

    // vk::softClip in place on each lane (or one sample), written without branches so that it
    // inlines with the frame and a run of it becomes vector code.
    template <typename T>
    static void softClip (T& x) noexcept
    {
        const T curve = x * (x * x + 27.0f) / (9.0f * x * x + 27.0f) / 1.48f;
        x = x > 4.5f ? 0.6865736f - T {} : x < -4.5f ? -0.6865736f - T {} : curve;
    }

    double sampleRate = 48000.0;
    vk::DelayLine lineL, lineR;
    // The feedback path's dark low-pass (setDarkness) into its high-pass, both channels.
    vk::SvfPair path;
    float darkness = 0.0f; // the kastmorker the low-pass is tuned to
    // The rest of it, left in lane 0 and right in lane 1.
    vk::Float4 z1 {}, z2 {}, z3 {};
    float tone3k = 1.0f, tone15k = 1.0f;

    // Tap times without the wobble, for the tempo and choice they were computed for.
    double tapBpm = 0.0;
    int tapChoice = -1;
    float tapL = 0.0f, tapR = 0.0f;
    float wobbleSamples = 0.0f; // 0.6 ms
    vk::SmoothRandom wobble;
    Gate gates[kMaxGates];
    int numGates = 0;
    float smoother = 0.0f;

    // The last frames' send sources and smoother, for late gates.
    std::vector<float> pastL, pastR, pastS;
    int64_t written = 0; // frames written into the lines since prepare
    int64_t slotFrame = INT64_MIN; // the frame whose history slot is `slot`
    size_t slot = 0;
};
inline void Echo::process (float inL, float inR, int64_t now, const Settings& set, float wob, float& outL,
                    float& outR) noexcept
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

    // The history slot is now mod its length; frames come one after another, so count on
    // instead of dividing.
    const auto history = (int64_t) pastS.size();
    if (now == slotFrame + 1)
        slot = slot + 1 == (size_t) history ? 0 : slot + 1;
    else
        slot = (size_t) (now % history);
    slotFrame = now;
    pastL[slot] = inL;
    pastR[slot] = inR;
    pastS[slot] = smoother;

    const float sendL = vk::rounded (smoother * inL), sendR = vk::rounded (smoother * inR);

    // The tempo and the choice change per block at most: the division waits for a change.
    if (set.bpm != tapBpm || set.kasttid != tapChoice)
        setTaps (set);
    const float limit = (float) (lineL.getMask() - 4);
    const float tL = std::min (tapL + wob, limit);
    const float tR = std::min (tapR + wob, limit);

    outL = lineL.read (tL);
    outR = lineR.read (tR);

    const vk::Float4 fb = feedback (outL, outR, std::min (set.aterkoppling, 0.9f));
    lineL.write (sendL + 0.65f * fb[0] + 0.35f * fb[1]);
    lineR.write (sendR + 0.65f * fb[1] + 0.35f * fb[0]);
    ++written;
}
} // namespace sj
