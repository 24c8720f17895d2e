/*
 * Tests DiceButton and Knob by rendering them. The die test probes all seven pip positions for
 * every face, expecting the die's colour where the face has a pip and raised elsewhere; the roll
 * test clicks repeatedly and checks that every face turns up. The knob test draws the expected
 * label and value itself and compares the bottom strip pixel for pixel.
 */
#include "Snapshot.h"
#include "editor/ArmColours.h"
#include "editor/ArmLnF.h"
#include "editor/DiceButton.h"
#include "editor/Knob.h"
#include "language/Sprak.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace
{
// Pip centres as fractions of the die's side.
enum Pip { centre, topLeft, bottomRight, topRight, bottomLeft, midLeft, midRight, numPips };
// Indexed by Pip, each entry holding x then y.
constexpr std::array<std::array<float, 2>, numPips> kPipAt { { { 0.5f, 0.5f }, { 0.27f, 0.27f }, { 0.73f, 0.73f },
                                                              { 0.73f, 0.27f }, { 0.27f, 0.73f }, { 0.27f, 0.5f },
                                                              { 0.73f, 0.5f } } };

TEST (DiceButton, FacesOneToSixShowTheUsualPips)
{
    // Entry 0 is empty so faces 1 to 6 index the array directly.
    const std::set<Pip> expected[7] = {
        {},
        { centre },
        { topLeft, bottomRight },
        { centre, topLeft, bottomRight },
        { topLeft, bottomRight, topRight, bottomLeft },
        { centre, topLeft, bottomRight, topRight, bottomLeft },
        { topLeft, bottomRight, topRight, bottomLeft, midLeft, midRight },
    };

    DiceButton dice ("Slumpa kasten");
    EXPECT_EQ (dice.face, 5) << "a new die shows five";
    dice.colour = ArmColours::cold;
    dice.setBounds (0, 0, 60, 60);   // the die is 58 px from (1, 1)

    for (int face = 1; face <= 6; ++face)
    {
        SCOPED_TRACE (face);
        dice.face = face;
        const auto image = snap::render (dice);
        snap::save (image, "dice-" + juce::String (face));
        for (int p = 0; p < numPips; ++p)
        {
            // The die's 58 px side starts at (1, 1): topLeft's 0.27 gives 1 + 15.66, truncated to
            // 16; centre gives 30.
            const int x = (int) (1.0f + kPipAt[(size_t) p][0] * 58.0f);
            const int y = (int) (1.0f + kPipAt[(size_t) p][1] * 58.0f);
            const bool pip = expected[face].count ((Pip) p) > 0;
            EXPECT_TRUE (snap::pixelIs (image, x, y, pip ? ArmColours::cold : ArmColours::raised, 2)) << "pip " << p;
        }
    }
}

TEST (DiceButton, ClickRollsEveryFaceFromOneToSix)
{
    DiceButton dice ("Slumpa rummet");
    std::set<int> seen;
    // 600 clicks: each face must stay within 1 to 6, and all six must have appeared by the end.
    for (int i = 0; i < 600; ++i)
    {
        dice.clicked();
        ASSERT_GE (dice.face, 1);
        ASSERT_LE (dice.face, 6);
        seen.insert (dice.face);
    }
    EXPECT_EQ (seen.size(), 6u);
}

TEST (Knob, LabelAndValueSitInTheBottomStripInTheirColours)
{
    sprak::lage();
    sprak::laddat() = false;
    ArmLnF lnf;
    Knob knob;
    knob.setLookAndFeel (&lnf);
    knob.label = "MIX";
    knob.slider.setRange (0.0, 1.0);
    knob.slider.setValue (0.25);
    knob.setBounds (0, 0, 64, 64);
    // A 64 px knob puts the slider in the top 38 px, leaving a 26 px strip for the 12 px label and
    // the 14 px value.
    EXPECT_EQ (knob.slider.getBounds(), juce::Rectangle<int> (0, 0, 64, 38));
    const auto image = snap::render (knob);
    snap::save (image, "knob-64px");

    // Label 12 px at y 38 in muted, value 14 px at y 50 in text; the value follows the slider.
    juce::Image expected (juce::Image::ARGB, 64, 64, true);
    {
        juce::Graphics g (expected);
        g.setColour (ArmColours::muted);
        g.setFont (juce::Font (9.5f, juce::Font::plain));
        g.drawText ("MIX", 0, 38, 64, 12, juce::Justification::centred, true);
        g.setColour (ArmColours::text);
        g.setFont (juce::Font (11.0f, juce::Font::plain));
        g.drawText (knob.slider.getTextFromValue (0.25), 0, 50, 64, 14, juce::Justification::centred, true);
    }
    // Zero differing pixels: layout, fonts and colours in the strip match the reference exactly.
    EXPECT_EQ (snap::countDifferent (image, expected, { 0, 38, 64, 26 }), 0);

    knob.slider.setValue (0.75);   // its action repaints; the snapshot shows the new text
    // The reference still holds the 0.25 text, so the value rows must now differ from it.
    EXPECT_GT (snap::countDifferent (snap::render (knob), expected, { 0, 50, 64, 14 }), 0);
    knob.setLookAndFeel (nullptr);
}
} // namespace
