#pragma once

#include <cstdint>
#include <optional>

// The host's play head: decides which blocks carry a time:Position and what it says.
class Transport
{
public:
    enum class Reporting { Never, OnChange, EveryBlock };

    struct Settings
    {
        double rate = 48000.0;
        double bpm = 120.0;
        double startBeat = 0.0;
        bool rolling = true;
        int64_t stopFrame = -1; // render frame at which a rolling transport stops; -1: never
        Reporting reporting = Reporting::OnChange;
    };

    struct Position
    {
        int64_t frame = 0;
        float speed = 0.0f;
        float bpm = 120.0f;
        double beat = 0.0;
        int64_t bar = 0;
        float barBeat = 0.0f;
        static constexpr int32_t beatUnit = 4;
        static constexpr float beatsPerBar = 4.0f;
    };

    explicit Transport(const Settings& settings);

    // Blocks must be asked for in order. Returns the position to send with the block starting at
    // render frame blockStart, or nothing when this block carries no time:Position.
    std::optional<Position> forBlock(int64_t blockStart, uint32_t frames);

private:
    Position positionAt(int64_t blockStart, uint32_t frames);

    Settings settings_;
    int64_t originFrame_;
    std::optional<int64_t> heldAt_; // render frame where the transport stopped
    std::optional<bool> lastRolling_;
};
