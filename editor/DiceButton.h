#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A square button drawn as a die; every click rolls a new face before the click action runs.
class DiceButton : public juce::Button
{
public:
    explicit DiceButton (const juce::String& tooltip);

    void clicked() override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    juce::Colour colour;   // the section colour
    int face = 5;          // 1..6
};
