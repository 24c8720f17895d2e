#pragma once

#include "Breath.h"
#include "Echo.h"
#include "Frost.h"
#include "Limiter.h"
#include "Onsets.h"
#include "Params.h"
#include "Reswing.h"
#include "Room.h"
#include "Tape.h"
#include "SeqBuffer.h"
#include "Valve.h"
#include "View.h"
#include "../family/StereoCrossover.h"
#include "../family/DelayLine.h"
#include "../family/Dna.h"
#include "../family/GuldRecorder.h"
#include "../family/RunDelay.h"
#include "../family/OnePole.h"
#include "../link/LinkRing.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace sj
{
// The whole stereo effect. prepare() and process() run on the audio thread and never
// concurrently; readView() and throwNext may be used from any thread.
class Engine
{
public:
    static constexpr uint32_t kSeed = 8275729;
    static constexpr double kLatSwingMs = 40.0;
    static constexpr double kLatTapeMs = 10.0;
    static constexpr double kSplitHz = 120.0;
    // Frames per run: each section takes a run in one loop (see process).
    static constexpr int kRunFrames = 128;
    static_assert (kRunFrames <= Tape::kMaxRun && kRunFrames <= Echo::kMaxRun && kRunFrames <= Breath::kMaxRun
                   && kRunFrames <= Reswing::kMaxRun);

    Engine();

    /// Allocates every delay line and resets all state. guldMinutes: recorder length 5, 10 or 20.
    void prepare (double sampleRate, int guldMinutes);

    /// Processes n frames in place. bpm already clamped to 40..300; ppq is the beat position
    /// of the first frame. n < 1 processes nothing but still publishes the view.
    void process (const Params& params, double bpm, double ppq, bool playing,
                  float* left, float* right, int n) noexcept;

    /// Calls fn once with a consistent copy of the display snapshot; false (fn not called)
    /// when four attempts all met a write in progress.
    bool readView (const std::function<void (const View&)>& fn) const;

    /// Whether the link ring file is mapped (it is tried again at every prepare).
    bool linkReady() const noexcept { return ringReady; }

    /// Hands over the custom groove template ("EGEN"): writes the slot the audio thread is
    /// not reading and then swaps the active index. Any thread, one writer at a time.
    void setCustomDna (const vk::Dna& dna) noexcept;

    int32_t getLatSwing() const noexcept { return latSwing; }
    int32_t getLatTape() const noexcept { return latTape; }
    int32_t getMaxShift() const noexcept { return maxShift; }
    double getSampleRate() const noexcept { return sampleRate; }
    uint32_t viewSequence() const noexcept { return published.sequenceNumber(); }

    // ZAZO, fed the final output frames; the timeline reads it through a GuldRecorder::Reader.
    vk::GuldRecorder recorder;

    // Set by the editor ("KASTA NU"), consumed on the audio thread with an exchange.
    std::atomic<bool> throwNext { false };

private:
    // One block's settings that the per-hit work reads.
    struct BlockState
    {
        vk::Dna dna;
        Reswing::Block reswing;
        float kastAmount = 0.0f;
        bool kastBox[5] {};
    };

    // One run's input split and the dry and low paths read for it.
    struct SplitRun
    {
        float inL[kRunFrames], inR[kRunFrames], lowMono[kRunFrames], highMono[kRunFrames];
        float highL[kRunFrames], highR[kRunFrames], ducks[kRunFrames];
        float dryOutL[kRunFrames], dryOutR[kRunFrames], lowTaps[kRunFrames];
        float fast[kRunFrames], slow[kRunFrames]; // the detection envelopes
    };
    static void splitFrame (vk::StereoCrossover& split, vk::Follower& level, vk::Follower& lowDuck, float l,
                            float r, SplitRun& out, int j) noexcept;
    static void keepSplit (vk::Follower& level, vk::Follower& lowDuck, float inL, float inR, float lowMono,
                           float highMono, float highL, float highR, SplitRun& out, int j) noexcept;

    /// fast: the frame's fast detection envelope.
    void runPendingWork (const Params& params, const BlockState& block, float fast) noexcept;
    void classifyOnset (const Params& params, PendingOnset& onset, const BlockState& block) noexcept;
    void finaliseOnset (PendingOnset& onset, const BlockState& block) noexcept;
    bool decideThrow (const PendingOnset& onset, const BlockState& block) noexcept;
    void pushEvent (const OnsetEvent& e) noexcept;
    void publishView (const Stages& stages, bool playing, float beatAfterBlock, bool slingaActive) noexcept;

    float sampleRate = 48000.0f;
    int32_t latSwing = 1920, latTape = 480, maxShift = 1500;
    const uint32_t seed = kSeed;
    int64_t now = 0;

    // Each a vk::Crossover per channel, computed as one.
    vk::StereoCrossover inSplit, outSplit;

    // Frame lines.
    // The dry left and right and the mono low band, delayed by whole frames: a run reads
    // them before its writes (see runLimit).
    vk::RunDelay dryLeft, dryRight, lowLine;
    vk::DelayLine analysisHigh, analysisLow;
    // Frames per run at most: the dry and low lines' reads of a run come before its writes.
    int runLimit = kRunFrames;

    Onsets onsets;
    Reswing reswing;
    Tape tape;
    Breath breath;
    Frost frost;
    Echo echo;
    Room room;
    vk::Follower levelIn, levelOut, duck;
    Limiter limiter;

    // Throws decided during a run, for the echo's loop. Each comes from a distinct hit
    // finalised in the run: one pending at its start or detected in it.
    struct QueuedGate
    {
        int64_t start = 0, end = 0, decidedAt = 0;
    };
    QueuedGate gateQueue[Onsets::kMaxPending + kRunFrames];
    int numQueuedGates = 0;

    OnsetEvent events[kNumViewEvents] {};
    int32_t eventWrite = 0;

    // The link to the sibling plug-in: the audio thread writes, KOLV reads from another process.
    vk::LinkRing ringFile;
    bool ringReady = false;
    int32_t ringChannel = 0;
    double ringStep = 1.0;
    double ringPhase = 0.0;

    // Written by setCustomDna, read once per block.
    vk::Dna customDna[2] {};
    std::atomic<int32_t> activeCustom { 0 };

    SeqBuffer<View> published;
};
} // namespace sj
