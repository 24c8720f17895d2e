/*
 * Two clamped colour lookups: box gives one of six section colours, boxColour one of five hit-kind
 * colours. The tables agree except at index 3, where boxColour holds the sodium value.
 */
#include "editor/ArmColours.h"

#include <array>

namespace ArmColours
{
juce::Colour box (int i)
{
    static const std::array<juce::Colour, 6> table { juce::Colour (0xffe07a3c), juce::Colour (0xffe8c25a),
                                                     juce::Colour (0xffd77fa1), juce::Colour (0xff7fa6c4),
                                                     juce::Colour (0xff8fb59a), juce::Colour (0xffb0a4d6) };
    // Out-of-range indices clamp, so -2 gives the first colour and 9 the sixth.
    return table[(size_t) juce::jlimit (0, 5, i)];
}
} // namespace ArmColours

juce::Colour boxColour (int kind)
{
    // Like box() but TON is sodium, so a tonal hit reads as the main accent.
    static const std::array<juce::Colour, 5> table { juce::Colour (0xffe07a3c), juce::Colour (0xffe8c25a),
                                                     juce::Colour (0xffd77fa1), juce::Colour (0xff6fd3e8),
                                                     juce::Colour (0xff8fb59a) };
    return table[(size_t) juce::jlimit (0, 4, kind)];
}
