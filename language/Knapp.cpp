/*
 * Paints the language toggle: a rounded frame, brighter when hovered, around SV and EN halves,
 * with the active one lit.
 */
#include "language/Knapp.h"

#include "language/Sprak.h"

#include <algorithm>

namespace sprak
{
Knapp::Knapp()
    : juce::Button ("SV | EN")
{
    setTooltip ("Svenska / English");
}

void Knapp::paintButton (juce::Graphics& g, bool over, bool /*down: nothing extra*/)
{
    // One less than the size, drawn from 0.5, keeps the one-pixel stroke inside; max avoids
    // negative sizes.
    const float w = (float) std::max (getWidth() - 1, 0);
    const float h = (float) std::max (getHeight() - 1, 0);

    g.setColour (over ? juce::Colour (kAktiv).withAlpha (0.7f) : juce::Colour (kRam));
    g.drawRoundedRectangle (0.5f, 0.5f, w, h, 3.0f, 1.0f);

    g.setFont (juce::Font (std::min (h * 0.72f, 11.0f), juce::Font::bold));
    // EN is lit only once a choice is loaded and lage says English; otherwise SV is.
    const bool engelska = laddat() && lage();
    g.setColour (juce::Colour (engelska ? kVilande : kAktiv));
    g.drawText ("SV", juce::Rectangle<float> (0.5f, 0.5f, w / 2, h), juce::Justification::centred, false);
    g.setColour (juce::Colour (engelska ? kAktiv : kVilande));
    g.drawText ("EN", juce::Rectangle<float> (0.5f + w / 2, 0.5f, w / 2, h), juce::Justification::centred, false);
}
} // namespace sprak
