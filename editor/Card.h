#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A titled panel behind a group of controls.
class Card : public juce::Component
{
public:
    explicit Card (const juce::String& title, const juce::String& subtitle = {});

    void paint (juce::Graphics& g) override;

    juce::String title;      // Swedish keys, translated when painted
    juce::String subtitle;
};
