#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// A text button that owns its parameter attachment; the panel sets text, colours and binding.
class ParamToggle : public juce::TextButton
{
public:
    ParamToggle() = default;
    ~ParamToggle() override;

    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
};
