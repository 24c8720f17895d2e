#pragma once

#include <cstdint>

namespace sj
{
// One hit or ghost note as the editor draws it.
struct OnsetEvent
{
    float beat = 0.0f;   // inBeat at detection; a ghost note's grid position
    float shift = 0.0f;  // time shift in beats
    uint16_t kind = 0;   // 0..4 in the low three bits, +256 for a kick
    uint8_t thrown = 0;
    uint8_t ghost = 0;
    float level = 0.0f;
};
static_assert (sizeof (OnsetEvent) == 16);

constexpr int kNumViewEvents = 48;

// The engine's display snapshot, copied out whole.
struct View
{
    OnsetEvent events[kNumViewEvents] {};
    int32_t eventWrite = 0;
    float beat = 0.0f;       // outBeat of the sample after the block
    float levelIn = 0.0f;
    float levelOut = 0.0f;   // after the limiter
    float frostMix = 0.0f;
    int32_t frostState = 0;  // 0 idle, 1 armed, 2 frozen, 3 melting
    float stage[6] {};       // swing, breath, throw, room, slinga, ice
    bool playing = false;
    bool slingaActive = false;
};
} // namespace sj
