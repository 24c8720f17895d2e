#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A card over the whole content with the product's story; a press anywhere hides it.
class AboutOverlay : public juce::Component
{
public:
    /** name: the product name; tagline: the footer's translated tagline and version. */
    AboutOverlay (const juce::String& name, const juce::String& tagline);

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    juce::String name;
    juce::String tagline;

    static constexpr int kCardWidthPx = 680;
    static constexpr int kCardHeightPx = 520;
};
