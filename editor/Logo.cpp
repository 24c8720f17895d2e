/*
 * Paints the product name with a smaller byline below it, and passes a mouse release on to onClick
 * when one is set.
 */
#include "editor/Logo.h"

#include "editor/ArmColours.h"
#include "language/Sprak.h"

#include <algorithm>

void Logo::mouseEnter (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void Logo::mouseUp (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

void Logo::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // The name takes up to the top 40 px, and the byline gets at most 12 px beneath it.
    const int t = std::min (h, 40);

    g.setColour (ArmColours::sodium);
    g.setFont (juce::Font (38.0f, juce::Font::bold).withHorizontalScale (0.85f));
    g.drawText (sprak::tr ("SPJALL"), 0, 0, w, t, juce::Justification::centredLeft, true);
    g.setFont (juce::Font (9.0f, juce::Font::bold));
    g.drawText (sprak::trU ("VALSVERKSTAD · Grovsmedja AUDIO"), 0, t, w, std::min (h - t, 12), juce::Justification::centredLeft, true);
}
