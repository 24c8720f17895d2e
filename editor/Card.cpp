/*
 * Paints a Card as a panel showing its stored title and subtitle.
 */
#include "editor/Card.h"

#include "editor/PanelDrawing.h"

Card::Card (const juce::String& t, const juce::String& s)
    : title (t), subtitle (s)
{
}

void Card::paint (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds(), title, subtitle);
}
