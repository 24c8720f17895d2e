/*
 * Lays a rotary slider over the top of the component and writes a translated label and the
 * slider's value text in the strip below it. Each value change repaints, so the text follows the
 * knob.
 */
#include "editor/Knob.h"

#include "editor/ArmColours.h"
#include "language/Sprak.h"

#include <algorithm>

Knob::Knob()
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    slider.onValueChange = [this] { repaint(); };
    // The panel turns it on with the parameter's default once bound.
    slider.setDoubleClickReturnValue (false, 0.0);
    addAndMakeVisible (slider);
}

void Knob::resized()
{
    // The slider takes everything but the bottom kTextHeight px. A component shorter than that
    // gives it zero height.
    slider.setBounds (0, 0, getWidth(), std::max (0, getHeight() - kTextHeight));
}

void Knob::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    // c is the text strip and d is the label line within it. The value takes the rest: 26 px
    // splits into 12 and 14.
    const int c = std::min (h, kTextHeight);
    const int d = std::min (c, 12);

    g.setColour (ArmColours::muted);
    g.setFont (juce::Font (9.5f, juce::Font::plain));
    g.drawText (sprak::tr (label), 0, h - c, w, d, juce::Justification::centred, true);

    g.setColour (ArmColours::text);
    g.setFont (juce::Font (11.0f, juce::Font::plain));
    g.drawText (slider.getTextFromValue (slider.getValue()), 0, h - c + d, w, c - d, juce::Justification::centred, true);
}
