#pragma once

#include <cstdint>
#include <optional>

namespace sj
{
// What the host's play head said in one block; absent fields were not sent.
struct HostPosition
{
    std::optional<double> bpm;
    std::optional<double> ppq;
    bool isPlaying = false;
};

struct BlockTime
{
    double bpm = 124.0;
    double position = 0.0;
    bool playing = true;
};

// The processor's clock. LV2 hosts send a transport only when it changes, so once one has
// arrived a block without it keeps the last host tempo and playing state and runs on from
// the processor's own position; the 124 BPM free-running default holds only until then.
class Transport
{
public:
    static constexpr double kDefaultBpm = 124.0;
    static constexpr double kMinBpm = 40.0;
    static constexpr double kMaxBpm = 300.0;

    /// Start of a block: the time the engine and the feed player run on.
    BlockTime begin (const std::optional<HostPosition>& host) noexcept;

    /// End of a block of n frames: moves the running position on while playing.
    void advance (const BlockTime& t, int n, double sampleRate) noexcept;

    double position() const noexcept { return runningPosition; }
    void reset() noexcept { *this = {}; }

private:
    // The running position is an anchor plus the frames counted since at the anchor's tempo and
    // rate, not a sum of block lengths: summing rounds differently for every block partition,
    // and the drift would change the sound with the host's block size.
    double runningPosition = 0.0;
    double anchor = 0.0, anchorBpm = kDefaultBpm, anchorRate = 0.0;
    int64_t framesSinceAnchor = 0;
    bool hostSeen = false;
    double heldBpm = kDefaultBpm;
    bool heldPlaying = true;
};
} // namespace sj
