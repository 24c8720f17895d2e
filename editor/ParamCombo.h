#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// A combo box that owns its parameter attachment; the panel fills it and binds it.
class ParamCombo : public juce::ComboBox
{
public:
    ParamCombo() = default;
    ~ParamCombo() override;

    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;
};
