#pragma once

#include "engine/Params.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <vector>

namespace sj
{
// The 32 raw-value pointers the engine snapshot is read from, in snapshot field order.
class ParamCache
{
public:
    static const std::array<const char*, kNumEngineParams> ids;

    /// Message thread, once: looks every id up in the tree.
    void init (juce::AudioProcessorValueTreeState& tree);

    /// Audio thread: reads each pointer once and converts to engine units.
    void read (Params& out) const noexcept;

private:
    std::vector<std::atomic<float>*> raw;
};
} // namespace sj
