#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// A labelled rotary control with its value written underneath. Works unbound; the panel
// attaches it to a parameter and may replace the attachment at any time.
class Knob : public juce::Component
{
public:
    Knob();

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Slider slider;
    juce::String label;   // Swedish key, translated when painted
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    static constexpr int kTextHeight = 26;   // label and value below the slider
};
