#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The product name at the top left; a click opens the about overlay.
class Logo : public juce::Component
{
public:
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    std::function<void()> onClick;
};
