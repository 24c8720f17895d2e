#include "Transport.h"

#include <algorithm>
#include <cmath>

namespace sj
{
BlockTime Transport::begin (const std::optional<HostPosition>& raw) noexcept
{
    BlockTime t { kDefaultBpm, runningPosition, true };

    // A tempo or beat that is not a number counts as not sent: the engine's echo and filters
    // would keep what it turned into for good.
    std::optional<HostPosition> host = raw;
    if (host.has_value())
    {
        if (host->bpm.has_value() && std::isnan (*host->bpm))
            host->bpm.reset();
        if (host->ppq.has_value() && ! std::isfinite (*host->ppq))
            host->ppq.reset();
    }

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
    if (! t.playing)
    {
        runningPosition = t.position;
        framesSinceAnchor = 0;
        anchorRate = 0.0; // the next playing block anchors afresh
        return;
    }
    // A block that starts anywhere but where the clock stands (the host moved it), or at another
    // tempo or rate, starts a new anchor.
    if (t.position != runningPosition || t.bpm != anchorBpm || sampleRate != anchorRate)
    {
        anchor = t.position;
        anchorBpm = t.bpm;
        anchorRate = sampleRate;
        framesSinceAnchor = 0;
    }
    framesSinceAnchor += n;
    runningPosition = anchor + (double) framesSinceAnchor * anchorBpm / 60.0 / anchorRate;
}
} // namespace sj
