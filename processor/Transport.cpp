#include "Transport.h"

#include <algorithm>

namespace sj
{
BlockTime Transport::begin (const std::optional<HostPosition>& host) noexcept
{
    BlockTime t { kDefaultBpm, runningPosition, true };

    if (host.has_value() && (host->bpm.has_value() || host->ppq.has_value()))
    {
        t.bpm = std::clamp (host->bpm.value_or (kDefaultBpm), kMinBpm, kMaxBpm);
        t.position = host->ppq.value_or (runningPosition);
        t.playing = host->isPlaying;
        hostSeen = true;
        heldBpm = t.bpm;
        heldPlaying = t.playing;
    }
    else if (hostSeen)
    {
        t.bpm = heldBpm;
        t.playing = heldPlaying;
    }
    return t;
}

void Transport::advance (const BlockTime& t, int n, double sampleRate) noexcept
{
    // A stopped host holds its position; advancing here would leave the held clock one
    // block ahead of where the host stopped.
    runningPosition = t.playing ? t.position + n * t.bpm / 60.0 / sampleRate : t.position;
}
} // namespace sj
