#pragma once

#include "engine/View.h"
#include "processor/SpjallProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The valve control: a clock face of the last bar of hits around the "spjall" knob, with a
// valve wheel that turns, fades in and frosts over as the valve opens and the freeze is wet.
class Dial : public juce::Component
{
public:
    explicit Dial (SpjallProcessor& processor);

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    juce::Slider slider;
    SpjallProcessor& processor;
    sj::View view {};   // the panel's copy of the engine's snapshot, refreshed by its timer
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    static constexpr int kSliderSidePx = 190;
};
