#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace sj
{
/// The 37 host-visible parameters in host order. Pure; may be called any number of times.
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

// Value-to-text functions of the float parameters.
juce::String percentText (float value, int maxLength);
juce::String integerText (float value, int maxLength);
juce::String decibelText (float value, int maxLength);
} // namespace sj
