#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace sj
{
struct Preset
{
    juce::String category;
    juce::String name;
    std::vector<std::pair<juce::String, float>> values; // id, value in the parameter's own units
};

constexpr int kNumPresets = 48;

/// The built-in presets: six categories of eight, generated once on first use from six base
/// rows with a deterministic jitter, identical on every machine. Any thread after the first call.
const std::vector<Preset>& presets();

/// Parameters a preset never touches.
bool isKeptByPresets (const juce::String& id);
} // namespace sj
