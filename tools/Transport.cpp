#include "Transport.h"

#include <cmath>

Transport::Transport(const Settings& settings)
    : settings_(settings),
      // A real timeline reaches the start beat after that many beats' worth of frames.
      originFrame_(std::llround(settings.startBeat * 60.0 / settings.bpm * settings.rate))
{
    if (!settings_.rolling)
        heldAt_ = 0;
}

Transport::Position Transport::positionAt(int64_t blockStart, uint32_t frames)
{
    // Events reach the plug-in at the start of run(), so a stop inside a block stops the whole block.
    const bool stopsHere = settings_.stopFrame >= 0 && settings_.stopFrame < blockStart + frames;
    if (!heldAt_ && stopsHere)
        heldAt_ = blockStart;

    const int64_t elapsed = heldAt_ ? *heldAt_ : blockStart;
    Position p;
    p.frame = originFrame_ + elapsed;
    p.speed = heldAt_ ? 0.0f : 1.0f;
    p.bpm = static_cast<float>(settings_.bpm);
    p.beat = settings_.startBeat + static_cast<double>(elapsed) / settings_.rate * settings_.bpm / 60.0;
    p.bar = static_cast<int64_t>(std::floor(p.beat / Position::beatsPerBar));
    p.barBeat = static_cast<float>(p.beat - static_cast<double>(p.bar) * Position::beatsPerBar);
    return p;
}

std::optional<Transport::Position> Transport::forBlock(int64_t blockStart, uint32_t frames)
{
    const Position p = positionAt(blockStart, frames);
    const bool rolling = p.speed != 0.0f;
    const bool changed = !lastRolling_ || *lastRolling_ != rolling;
    lastRolling_ = rolling;

    switch (settings_.reporting)
    {
    case Reporting::Never: return std::nullopt;
    case Reporting::EveryBlock: return p;
    case Reporting::OnChange: break;
    }
    if (changed)
        return p;
    return std::nullopt;
}
