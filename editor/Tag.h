#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A small caption above a control.
class Tag : public juce::Component
{
public:
    explicit Tag (const juce::String& text);

    void paint (juce::Graphics& g) override;

    juce::String text;   // Swedish key, translated when painted
};
