#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace sj
{
/// Random values for a dice button's section ("svang", "andning", "kast", "rum", "frost",
/// "matning") or "allt", in each parameter's own units, drawn within ranges that keep the
/// result musical. Empty for an unknown section.
std::vector<std::pair<juce::String, float>> randomValues (const juce::String& section, juce::Random& random);

/// The parameter ids a section's dice may move.
juce::StringArray randomizedIds (const juce::String& section);
} // namespace sj
