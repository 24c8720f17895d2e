#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace vk
{
// The timeline's colours; the host plug-in fills them from its own look.
struct GuldPalette
{
    juce::Colour background; // component fill; strip darkened, buttons brightened
    juce::Colour outline;
    juce::Colour wave;       // overview bars
    juce::Colour selection;  // fill at alpha 0.22, edges opaque
    juce::Colour bookmark;
    juce::Colour nowLine;    // drawn at alpha 0.6
    juce::Colour caption;    // status line and selection label
    juce::Colour title;      // "ZAZO"; the bookmark button at alpha 0.25
};

namespace detail
{
inline juce::uint8 channel (double v)
{
    return (juce::uint8) std::lround (juce::jlimit (0.0, 255.0, v));
}
} // namespace detail

/// Each of red, green and blue times 1 / 1.3; alpha kept.
inline juce::Colour darkened (juce::Colour c)
{
    return juce::Colour (detail::channel (c.getRed() / 1.3), detail::channel (c.getGreen() / 1.3), detail::channel (c.getBlue() / 1.3),
                         c.getAlpha());
}

/// Each of red, green and blue, c, becomes 255 - (255 - c) / 1.08; alpha kept.
inline juce::Colour brightened (juce::Colour c)
{
    const auto up = [] (juce::uint8 v) { return detail::channel (255.0 - (255.0 - v) / 1.08); };
    return juce::Colour (up (c.getRed()), up (c.getGreen()), up (c.getBlue()), c.getAlpha());
}
} // namespace vk
