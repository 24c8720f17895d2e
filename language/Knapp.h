#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace sprak
{
/** The "SV | EN" language toggle; the active language is lit. The editor sets its click
    handler (sprak::vaxla, then a rebuild) and its mouse cursor. */
class Knapp : public juce::Button
{
public:
    Knapp();

    void paintButton (juce::Graphics& g, bool over, bool down) override;

    static constexpr juce::uint32 kRam = 0xFF34383B;
    static constexpr juce::uint32 kAktiv = 0xFFFF8A1F;
    static constexpr juce::uint32 kVilande = 0xFF8B8E91;
};
} // namespace sprak
