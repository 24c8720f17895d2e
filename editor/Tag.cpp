/*
 * Paints a muted, left-aligned caption text at size 9.5 filling its bounds.
 */
#include "editor/Tag.h"

#include "editor/ArmColours.h"
#include "editor/PanelDrawing.h"

Tag::Tag (const juce::String& t)
    : text (t)
{
}

void Tag::paint (juce::Graphics& g)
{
    label (g, getLocalBounds(), text, ArmColours::muted, 9.5f, juce::Justification::centredLeft);
}
