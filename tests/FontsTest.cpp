/*
 * Renders text with JUCE into a 40 × 40 transparent image and measures the ink: pixels with alpha
 * above 128, and the first row that has any. The first test checks that Å, Ä, Ö and their
 * lower-case forms draw more ink than A or O, and higher up. It also saves the six letters as a
 * snapshot strip. The second test reruns the test program on itself with an environment that hides
 * every font folder, and checks that the look and feel still finds fonts to draw with.
 */
#include "Snapshot.h"
#include "editor/ArmLnF.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
struct Ink
{
    int pixels = 0;
    int top = -1;   // first row with ink
};

Ink ink (const juce::String& text, juce::Image* keep = nullptr)
{
    juce::Image image (juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (24.0f, juce::Font::bold));
        // Drawn centred in the whole image, at 24-point bold.
        g.drawText (text, image.getBounds(), juce::Justification::centred, false);
    }
    Ink result;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            if (image.getPixelAt (x, y).getAlpha() > 128)
            {
                ++result.pixels;
                // Rows are scanned from the top, so the first inked pixel gives the topmost row.
                if (result.top < 0)
                    result.top = y;
            }
    if (keep != nullptr)
        *keep = image;
    return result;
}

// Every Swedish letter has its own glyph: ink, and marks above the base letter.
TEST (Fonts, SwedishLettersDrawAsRealGlyphs)
{
    ArmLnF lnf;
    EXPECT_TRUE (juce::Font (12.0f, juce::Font::plain).getTypefacePtr() != nullptr);
    EXPECT_FALSE (juce::Font::findAllTypefaceNames().isEmpty());

    juce::Image strip (juce::Image::ARGB, 200, 40, true);
    const struct { const char* letter; const char* base; } pairs[] = { { "Å", "A" }, { "Ä", "A" }, { "Ö", "O" },
                                                                       { "å", "a" }, { "ä", "a" }, { "ö", "o" } };
    int x = 0;
    for (const auto& p : pairs)
    {
        SCOPED_TRACE (p.letter);
        juce::Image letter;
        const auto marked = ink (juce::String::fromUTF8 (p.letter), &letter);
        const auto plain = ink (p.base);
        EXPECT_GT (plain.pixels, 20);
        EXPECT_GT (marked.pixels, plain.pixels) << "the ring or dots add ink";
        EXPECT_LT (marked.top, plain.top) << "and sit above the letter";
        juce::Graphics (strip).drawImageAt (letter, x, 0);
        // Six letters at 32 pixels each fit in the 200-pixel strip.
        x += 32;
    }
    snap::save (strip, "fonts-swedish-letters");
}

// With no font folders from fontconfig, the look and feel finds the system's fonts itself.
TEST (Fonts, LookAndFeelFindsFontsWithoutFontconfigFolders)
{
    // Only the child process has this variable set, so the child takes this branch and the parent
    // starts it.
    if (std::getenv ("SPJALL_FONT_CHILD") != nullptr)
    {
        EXPECT_TRUE (juce::Font::findAllTypefaceNames().isEmpty()) << "JUCE_FONT_PATH should hide every font";
        ArmLnF lnf;
        EXPECT_GT (ink ("A").pixels, 20);
        EXPECT_GT (ink (juce::String::fromUTF8 ("Å")).pixels, ink ("A").pixels);
        return;
    }

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { "env", "SPJALL_FONT_CHILD=1", "JUCE_FONT_PATH=/nonexistent-font-folder",
                                                  self, "--gtest_filter=Fonts.LookAndFeelFindsFontsWithoutFontconfigFolders" }));
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (60000));
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    // An exit code of 0 alone would also pass if the filter matched no test, so the output must
    // show this one test passed.
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
}
} // namespace
