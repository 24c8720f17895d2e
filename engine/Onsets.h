#pragma once

#include "../family/DelayLine.h"
#include "../family/OnePole.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace sj
{
enum HitKind : uint32_t
{
    KLICK = 0,
    TICK = 1,
    ROST = 2,
    TON = 3,
    BRUS = 4
};
constexpr uint16_t kKickMark = 256;

// The sums a measurement window keeps, sample by sample in the window's order. A hit's window
// grows by one frame at a time while it waits, so the engine keeps these running instead of
// going over the window again at each measurement: the same steps in the same order.
struct WindowSums
{
    int m = 0;         // samples so far
    int peakIndex = 0; // first sample at the largest |high|
    int crossings = 0;
    float peakHigh = 0.0f, peakLow = 0.0f;
    float h = 0.0f, previous = 0.0f; // the brightness low-pass and the last sample
    double energy = 0.0, bright = 0.0, diff = 0.0;

    // Always inlined: the sums then round in the build of their caller (see VK_ALSO_AVX2).
    [[gnu::always_inline]] void add (float x, float low, float brightCoeff) noexcept
    {
        peakLow = std::max (peakLow, std::abs (low));
        const float a = std::abs (x);
        if (a > peakHigh)
        {
            peakHigh = a;
            peakIndex = m;
        }
        if (m > 0)
        {
            crossings += (x < 0.0f) != (previous < 0.0f) ? 1 : 0;
            diff += (double) (x - previous) * (x - previous);
            vk::smooth (h, x, brightCoeff);
        }
        else
        {
            h = brightCoeff * x;
        }
        bright += (double) (x - h) * (x - h);
        energy += (double) x * x;
        previous = x;
        ++m;
    }
};

// A hit waiting for its measurements. It is measured twice: at 20 ms for what must happen
// inside the look-ahead (kick test, reswing move), and once more for its final kind over
// the whole hit: until its envelope has fallen 18 dB from its top, at most 80 ms.
struct PendingOnset
{
    int64_t pos = 0;         // `now` of the detection frame
    float peak = 0.0f;       // fast follower at detection
    double beat = 0.0;       // inBeat at detection
    bool classified = false; // the 20 ms measurement has run
    uint32_t kind = BRUS;    // final kind once the 80 ms measurement has run
    bool kick = false;
    float shiftBeats = 0.0f;   // the move given at 20 ms, for the display event
    float shiftSamples = 0.0f; // the same move as played
    int64_t sixteenth = 0;     // nearest sixteenth
    bool finalised = false;  // the final kind is known
    float topFast = 0.0f;    // highest fast envelope since detection
    WindowSums sums;         // the frames since detection, while it has measurements to come
};

// What one measurement window says about a hit.
struct OnsetFeatures
{
    int m = 0;              // window length in frames
    float peakHigh = 0.0f;  // D: largest |high| in the window
    float peakLow = 0.0f;   // T: largest |low| in the window
    float brightness = 0.0f;
    float zeroRate = 0.0f;  // crossings per second
    float peakMs = 0.0f;
    float windowMs = 0.0f;
    bool pitchRan = false;
    float periodicity = 0.0f;
    float f0 = 0.0f;
    float centroid = 0.0f;
};

// Hit detection on the high band and the measurements that sort hits into kinds.
class Onsets
{
public:
    /// What detection follows: the high band's distance from its own low-pass, through a fast
    /// and a slow follower. It depends on the high band alone, so a run of it can be worked
    /// out in any loop beforehand.
    struct Envelopes
    {
        float lp = 0.0f, lpCoeff = 0.0f;
        vk::Follower fast, slow;

        [[gnu::always_inline]] void step (float highMono, float& f, float& s) noexcept
        {
            vk::smooth (lp, highMono, lpCoeff);
            const float x = std::abs (highMono - lp);
            f = fast.process (x);
            s = slow.process (x);
        }
    };

    static constexpr int kMaxPending = 32;
    static constexpr float kFloor = 0.0015f;
    static constexpr double kClassifyMs = 20.0;
    // The longest final window: long enough for the pitch rules (periodic voices need > 50 ms,
    // speech > 60 ms), short enough that the final kind is known before the shortest echo
    // repeat (100 ms) is due. A short hit ends its window early, so silence after a click
    // cannot pass for a period.
    static constexpr double kFinalMs = 80.0;
    // The ghost grain is the first 60 ms after detection, whenever it is taken.
    static constexpr double kGrainMs = 60.0;

    void prepare (double sampleRate);
    void setSensitivity (float kanslighet) noexcept;

    /// One frame of detection; appends a pending hit when one starts.
    void detect (float highMono, int64_t now, double inBeat) noexcept
    {
        detect (highMono, now, [inBeat] { return inBeat; });
    }

    /// The same with the frame's position asked of beatAt() only when a hit starts.
    template <typename BeatAt>
    void detect (float highMono, int64_t now, BeatAt&& beatAt) noexcept
    {
        float f, s;
        envelopes.step (highMono, f, s);
        detectFrom (f, s, now, beatAt);
    }

    /// detect() with the frame's envelopes worked out already (envelopes.step).
    template <typename BeatAt>
    void detectFrom (float f, float s, int64_t now, BeatAt&& beatAt) noexcept;

    /// Measures the window of the frames after the hit's detection frame up to `now`,
    /// at most maxFrames long. Lines are read after this frame's write.
    OnsetFeatures measure (const vk::DelayLine& high, const vk::DelayLine& low, const PendingOnset& hit,
                           int64_t now, int maxFrames, bool withPitch) noexcept;

    /// measure() for a pending hit whose running sums cover the window: from the sums, the
    /// pitch search alone reading the line. Otherwise measure() itself.
    OnsetFeatures measurePending (const vk::DelayLine& high, const vk::DelayLine& low, const PendingOnset& hit,
                                  int64_t now, int maxFrames, bool withPitch) noexcept;

    /// Adds this frame's samples to the running sums of the hits still to be measured.
    /// Before detect(): a hit's window begins with the frame after its detection.
    void addToWindows (float highMono, float lowMono) noexcept
    {
        for (int k = 0; k < numPending; ++k)
            if (! pending[k].finalised && pending[k].sums.m < longestWindow)
                pending[k].sums.add (highMono, lowMono, brightCoeff);
    }

    /// Root mean square of the high line before the hit (every fourth frame over 40 ms).
    float preLevel (const vk::DelayLine& high, const PendingOnset& hit, int64_t now) const noexcept;

    /// The hit's window ends once its envelope has fallen this far below its top.
    static constexpr float kEndFall = 0.125f;

    float fastEnvelope() const noexcept { return envelopes.fast.y; }

    static uint32_t kindAt20ms (const OnsetFeatures& f) noexcept;
    static uint32_t finalKind (const OnsetFeatures& f) noexcept;

    void removePending (int index) noexcept { pending[index] = pending[--numPending]; }

    /// Raises each pending hit's top envelope to `fast` and says whether one of them has work
    /// due at `now`: its 20 ms measurement, its final one or its removal. Called every frame
    /// while hits are pending, so it asks nothing of them one by one: the ages come down to
    /// the earliest frame one of them is due, and the hits waiting for their envelope to fall
    /// to the highest top among them, since `fast` is the same for all. The tops themselves
    /// are raised by syncPending. Inline, so the frames between make no call, which would move
    /// every filter state of the caller's loop out of the registers and back.
    bool pendingWorkDue (int64_t now, float fast) noexcept
    {
        topSinceSync = std::max (topSinceSync, fast);
        return now >= nextAgeDue || (falling && fast < kEndFall * std::max (fallingTop, topSinceSync));
    }

    /// Raises every pending hit's top envelope by what pendingWorkDue has seen since the last
    /// sync. Before the pending hits are read or added to.
    void syncPending() noexcept
    {
        for (int k = 0; k < numPending; ++k)
            pending[k].topFast = std::max (pending[k].topFast, topSinceSync);
        fallingTop = std::max (fallingTop, topSinceSync);
        topSinceSync = 0.0f; // envelopes are never negative
    }

    /// After the pending hits have changed: works out what pendingWorkDue compares with.
    void pendingChanged() noexcept
    {
        nextAgeDue = INT64_MAX;
        falling = false;
        fallingTop = 0.0f;
        for (int k = 0; k < numPending; ++k)
        {
            const PendingOnset& onset = pending[k];
            const int32_t wait = ! onset.classified ? classifyFrames : ! onset.finalised ? finalFrames : grainFrames;
            nextAgeDue = std::min (nextAgeDue, onset.pos + wait);
            if (onset.classified && ! onset.finalised)
            {
                falling = true;
                fallingTop = std::max (fallingTop, onset.topFast);
            }
        }
    }

    PendingOnset pending[kMaxPending];
    int numPending = 0;
    Envelopes envelopes;
    double lastDetected16th = -1000.0; // read by the ghost notes
    float averageLevel = 0.01f;
    int32_t classifyFrames = 960, finalFrames = 3840, grainFrames = 2880;
    // The processor has AVX-512 (set by prepare): the pitch search takes 16 lags at once.
    // Either way the numbers are the same; tests switch it to compare.
    bool wideLanes = false;

private:
    static constexpr int kLagBlock = 128; // lags summed together by differenceBlock
    // The features of a window from its sums; the pitch search reads the line.
    OnsetFeatures finish (const WindowSums& sums, const vk::DelayLine& high, int64_t l, bool withPitch) noexcept;
    static void differenceBlock8 (const float* x, int w, int k0, float* out) noexcept;
    static void differenceBlock16 (const float* x, int w, int k0, float* out) noexcept;

    double sampleRate = 48000.0;
    float ratio = 1.79f;
    // What pendingWorkDue compares with (see pendingChanged), and the highest fast envelope
    // since the last syncPending.
    int64_t nextAgeDue = INT64_MAX;
    bool falling = false;
    float fallingTop = 0.0f, topSinceSync = 0.0f;
    int32_t holdOff = 0, holdOffLength = 2160;
    float brightCoeff = 0.0f;
    int longestWindow = 2048;      // frames a measurement covers at most
    std::vector<float> normalised; // the pitch search's difference function, per lag
    std::vector<float> windowWide; // the window with room for a lag block past its end
};
template <typename BeatAt>
inline void Onsets::detectFrom (float f, float s, int64_t now, BeatAt&& beatAt) noexcept
{
    if (holdOff > 0)
    {
        --holdOff;
        return;
    }
    if (f > kFloor && f > s * ratio)
    {
        holdOff = holdOffLength;
        if (numPending < kMaxPending)
        {
            syncPending();
            const double inBeat = beatAt();
            pending[numPending++] = { now, f, inBeat, false, BRUS, false, 0.0f, 0.0f, 0, false, f, {} };
            nextAgeDue = std::min (nextAgeDue, now + classifyFrames);
            lastDetected16th = 4.0 * inBeat;
        }
    }
}
} // namespace sj
