#pragma once

// Offscreen rendering for the editor tests: snapshots, saved PNGs to look at, pixel checks.
#include "editor/ArmColours.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace snap
{
inline juce::Image render (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

/** Writes the image, laid on the window background, as SPJALL_TEST_ARTEFACTS/name.png. */
inline void save (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (SPJALL_TEST_ARTEFACTS);
    folder.createDirectory();
    juce::Image flat (juce::Image::RGB, image.getWidth(), image.getHeight(), true);
    {
        juce::Graphics g (flat);
        g.fillAll (ArmColours::ground);
        g.drawImageAt (image, 0, 0);
    }
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (flat, out));
}

inline juce::String hex (juce::Colour c)
{
    return c.toDisplayString (true);
}

/** Every channel of the pixel within tolerance of the expected colour. */
inline ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 3)
{
    if (! image.getBounds().contains (x, y))
        return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is outside the image";
    const auto p = image.getPixelAt (x, y);
    const bool near = std::abs (p.getRed() - expected.getRed()) <= tolerance
                   && std::abs (p.getGreen() - expected.getGreen()) <= tolerance
                   && std::abs (p.getBlue() - expected.getBlue()) <= tolerance
                   && std::abs (p.getAlpha() - expected.getAlpha()) <= tolerance;
    if (near)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << hex (p) << ", expected "
                                         << hex (expected) << " +- " << tolerance;
}

/** Largest channel difference between two colours. */
inline int distance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()) });
}

/** Pixels inside area whose colour is more than tolerance away from colour. */
inline int countUnlike (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 8)
{
    int n = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += distance (image.getPixelAt (x, y), colour) > tolerance ? 1 : 0;
    return n;
}

/** Pixels inside area that differ between two images of the same size. */
inline int countDifferent (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, int tolerance = 1)
{
    int n = 0;
    area = area.getIntersection (a.getBounds()).getIntersection (b.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += distance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > tolerance ? 1 : 0;
    return n;
}

/** Pixel at radius r and angle a (0 at twelve o'clock, clockwise) around a centre. */
inline juce::Point<int> polar (juce::Point<float> centre, float r, float a)
{
    return { (int) std::floor (centre.x + r * std::sin (a)), (int) std::floor (centre.y - r * std::cos (a)) };
}
} // namespace snap
