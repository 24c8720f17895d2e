/*
 * Two paint helpers shared by the editor's panels. One draws a card's fill, outline and heading;
 * the other draws a single bold line of text. Both pass their text through sprak::tr on each call,
 * so callers hand in keys rather than finished text.
 */
#include "editor/PanelDrawing.h"

#include "editor/ArmColours.h"
#include "language/Sprak.h"

#include <algorithm>

void drawPanel (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title, const juce::String& subtitle)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    constexpr float radius = 6.0f;

    g.setColour (ArmColours::panel);
    g.fillRoundedRectangle (area.toFloat(), radius);
    g.setColour (ArmColours::line);
    // The half-pixel offset and one-pixel shrink lay the 1 px stroke inside the area. Sizes below
    // 1 are clamped to 0.
    g.drawRoundedRectangle ((float) x + 0.5f, (float) y + 0.5f, (float) std::max (w - 1, 0), (float) std::max (h - 1, 0),
                            radius, 1.0f);

    // With no title, the heading is skipped entirely, subtitle included.
    if (title.isEmpty())
        return;

    const juce::Rectangle<int> heading (x + 12, y + 8, std::max (w - 24, 0), std::min (std::max (h - 16, 0), 16));
    g.setColour (ArmColours::text);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (sprak::tr (title), heading, juce::Justification::centredLeft, true);

    if (subtitle.isNotEmpty())
    {
        g.setColour (ArmColours::muted);
        g.setFont (juce::Font (10.0f, juce::Font::plain));
        // The subtitle uses the same heading rectangle as the title, justified right instead of
        // left.
        g.drawText (sprak::tr (subtitle), heading, juce::Justification::centredRight, true);
    }
}

void label (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, juce::Colour colour, float size,
            juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (juce::Font (size, juce::Font::bold));
    g.drawText (sprak::tr (text), area.toFloat(), justification, false);
}
