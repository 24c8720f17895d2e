#pragma once

#include "family/Crossover.h"
#include "family/Hash.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace sj
{
/// One loaded loop, immutable once published. The whole of left/right is exactly `bars`
/// bars: playback stretches it onto that many host bars.
struct FeedLoop
{
    std::vector<float> left, right;
    int32_t bars = 1;
    float trait1 = 0.0f; // brightness, 0..1 across the bank
    float trait2 = 0.0f; // density of hits, 0..1 across the bank
    float trait3 = 0.0f; // loudness, 0..1 across the bank
    juce::String displayName;
};

struct FeedBank
{
    std::vector<std::shared_ptr<const FeedLoop>> loops; // index = sound index
};

/// The loop to fade in after `current`: the nearest in character, 0.8 dearer per history slot
/// holding it, plus a random term of up to 0.1 + 1.2 variation drawn from `random`.
/// Returns `current` when there is no other loop; a random loop when current < 0.
int32_t chooseFeedNext (const FeedBank& bank, int32_t current, const std::array<int32_t, 4>& history,
                        float variation, uint32_t& random) noexcept;

// The feed player (MATNING): plays the published bank in time with the host and crosses
// between its loops like a DJ. process() and prepare() run on the audio thread; the rest on
// the message thread or the loader's worker.
class FeedPlayer
{
public:
    static constexpr int32_t kChanges[4] = { 16, 32, 64, 0 }; // bars per "byte" choice, 0 = "AV"
    static constexpr int32_t kFades[3] = { 4, 8, 16 };         // bars per "overgang" choice
    static constexpr double kCrossHz = 140.0;
    static constexpr float kOffMatning = 0.0001f;

    // The owner empties the loader's pool before the player goes.
    FeedPlayer() = default;

    /// Audio thread, from prepareToPlay: crossovers at the new rate, no current loop, no
    /// transition. History, the last bar and the random counter carry on.
    void prepare (double sampleRate) noexcept;

    /// Audio thread, once per block. position in quarter notes at the first frame; right may
    /// equal left for one channel. matning, byteChoice, overgangChoice and variation are the
    /// raw parameter values. Allocates nothing, takes no lock.
    void process (double bpm, double position, bool playing, float* left, float* right, int n,
                  float matning, float byteChoice, float overgangChoice, float variation) noexcept;

    /// NÄSTA: change at the next bar (dropped during a transition or with fewer than two loops).
    void requestChange() noexcept { feedChangeNow.exchange (true); }

    /// RENSA: stops and forgets the feed; a pending load will not publish.
    void clear();

    /// Publishes bank (loaded from files) in the order the status display relies on:
    /// ownership and files under feedLock, then the pointer, then feedLoading cleared. A null
    /// or empty bank publishes nothing (feedLoading is still cleared).
    void publish (std::shared_ptr<const FeedBank> bank, const juce::StringArray& files);

    /// Message thread: decodes and analyses paths (files and folders) on pool and publishes
    /// the result; alive expires when the owner goes. Nothing is published when no loop loads.
    void load (const juce::StringArray& paths, juce::ThreadPool& pool, std::weak_ptr<int> alive);

    /// Frees retired banks no block can still read. Any thread but the audio thread; also
    /// done by every publish and clear.
    void releaseRetired();

    // Status display: the number of loops and a loop's name, under feedLock.
    int numLoops() const;
    juce::String loopName (int index) const;
    juce::StringArray files() const;
    bool isLoading() const noexcept { return feedLoading.load(); }

    // Written by the audio thread at the end of every block, read by the status display.
    std::atomic<int32_t> feedShownCurrent { -1 };
    std::atomic<int32_t> feedShownNext { -1 };
    std::atomic<float> feedShownFade { 0.0f };
    /// Bars left to the next change boundary. With "AV" that is the end of a running
    /// transition, and -1 (show no count) when none runs.
    std::atomic<float> feedShownBars { 0.0f };

private:
    uint32_t draw() noexcept { return vk::hashFinalise (feedRandom++); }
    // Under feedLock, after the pointer swap.
    void retire (std::shared_ptr<const FeedBank> old);
    void publishLoaded (std::shared_ptr<const FeedBank> bank, const juce::StringArray& files, uint32_t generation);

    // Written by the loader or RENSA, read once per block by the audio thread.
    std::atomic<const FeedBank*> feedBank { nullptr };
    std::atomic<bool> feedLoading { false };
    std::atomic<bool> feedChangeNow { false }; // editor sets, audio thread takes

    // Block epochs: the audio thread counts a block begun before it loads feedBank and done
    // after its last read. A bank swapped out when blocksBegun was B is unread once
    // blocksDone reaches B, so the message side frees it then and the audio thread never does.
    std::atomic<uint64_t> blocksBegun { 0 };
    std::atomic<uint64_t> blocksDone { 0 };

    struct Retired
    {
        std::shared_ptr<const FeedBank> bank;
        uint64_t freeAfter = 0;
    };

    // Message side only, under feedLock.
    mutable juce::CriticalSection feedLock;
    std::shared_ptr<const FeedBank> feedBankOwner;
    juce::StringArray feedFiles;
    std::vector<Retired> retired;
    // A load publishes only when no RENSA or newer load came after it.
    std::atomic<uint32_t> loadGeneration { 0 };

    // Audio thread only.
    std::array<vk::Crossover, 4> feedCross; // outgoing L, outgoing R, incoming L, incoming R
    float feedSampleRate = 48000.0f;
    int32_t feedCurrent = -1;
    int32_t feedNext = -1;
    bool feedFading = false;
    int64_t feedFadeStart = 0;
    int64_t feedLastBar = std::numeric_limits<int64_t>::lowest();
    std::array<int32_t, 4> feedHistory { -1, -1, -1, -1 };
    int32_t feedHistoryPos = 0;
    uint32_t feedRandom = 30625;
};
} // namespace sj
