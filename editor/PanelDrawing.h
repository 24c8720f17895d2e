#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A card: rounded panel fill, outline and a heading of tr(title) on the left and tr(subtitle)
    on the right of the top 16 px. A subtitle without a title is not drawn. */
void drawPanel (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title, const juce::String& subtitle);

/** One line of tr(text) in bold at size px, without ellipsis. */
void label (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, juce::Colour colour, float size,
            juce::Justification justification);
