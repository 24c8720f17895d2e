#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's look: dark grounds, steel lines, the sodium accent. Stock buttons, combo
// boxes, pop-up menus and rotary sliders take it; everything else is the base class's.
class ArmLnF : public juce::LookAndFeel_V4
{
public:
    ArmLnF();

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& colour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float startAngle, float endAngle, juce::Slider& slider) override;
};
