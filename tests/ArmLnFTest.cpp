/*
 * Checks the ArmLnF look-and-feel and the palette by drawing controls into images and sampling
 * single pixels against expected colours within a small tolerance. Each case attaches the
 * look-and-feel to a component, sets its size and state, renders it through snap, saves the image
 * and probes fill, outline, arrow, arc or text areas. Components given the look-and-feel are
 * detached from it before they go out of scope. Case tables with SCOPED_TRACE name the failing
 * state.
 */
#include "Snapshot.h"
#include "editor/ArmColours.h"
#include "editor/ArmLnF.h"
#include "editor/Knob.h"
#include "editor/ParamCombo.h"
#include "editor/ParamToggle.h"

#include <gtest/gtest.h>

namespace
{
constexpr float kPi = juce::MathConstants<float>::pi;

// Fixed ARGB values for the accents and box tables, plus how boxColour relates to ArmColours::box:
// equal at 0, different at 3 where it gives the sodium value, and index 7 matching index 4.
TEST (Palette, AccentsAndTablesHoldTheirEasilyConfusedEntries)
{
    EXPECT_EQ (ArmColours::sodium.getARGB(), 0xff6fd3e8u);   // cyan, not orange
    EXPECT_EQ (ArmColours::cold.getARGB(), 0xffe07a3cu);     // orange, not blue
    EXPECT_EQ (ArmColours::box (5).getARGB(), 0xffb0a4d6u);
    EXPECT_EQ (ArmColours::box (3).getARGB(), 0xff7fa6c4u);
    EXPECT_EQ (boxColour (3).getARGB(), 0xff6fd3e8u);        // TON is sodium here
    EXPECT_EQ (boxColour (7), boxColour (4));
    EXPECT_EQ (boxColour (0), ArmColours::box (0));
}

// The background of a 40 x 22 text button: the middle shows the fill, the left edge the outline.
struct ButtonCase
{
    const char* name;
    bool on;
    // When set, stored as the button's buttonOnColourId before drawing; the expected fill and
    // outline then use it in place of sodium.
    std::optional<juce::Colour> ownOnColour;
    bool highlighted, down;
    juce::Colour fill;
    std::optional<juce::Colour> outline;   // none where it is translucent over the fill's edge
};

TEST (ArmLnF, ButtonBackgroundFollowsToggleHighlightAndPress)
{
    const juce::Colour sodiumDown (0xff81d8eb), sodiumOver (0xff77d5e9);
    const juce::Colour raisedDown (0xff3c4244), raisedOver (0xff2b3235);
    const juce::Colour pink = boxColour (2), pinkDown (0xffdc8fad);
    // Pressed wins over highlighted: 'on, pressed' sets both yet expects the pressed colour. Only
    // 'off, over' has no solid outline.
    const ButtonCase cases[] = {
        { "off", false, {}, false, false, ArmColours::raised, ArmColours::line2 },
        { "off, over", false, {}, true, false, raisedOver, {} },
        { "off, pressed", false, {}, false, true, raisedDown, ArmColours::line2 },
        { "on", true, {}, false, false, ArmColours::sodium, ArmColours::sodium },
        { "on, over", true, {}, true, false, sodiumOver, sodiumOver },
        { "on, pressed", true, {}, true, true, sodiumDown, sodiumDown },
        { "on with its own on colour", true, pink, false, false, pink, pink },
        { "on with its own on colour, pressed", true, pink, false, true, pinkDown, pinkDown },
    };

    ArmLnF lnf;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::TextButton button;
        button.setLookAndFeel (&lnf);
        button.setBounds (0, 0, 40, 22);
        button.setToggleState (c.on, juce::dontSendNotification);
        if (c.ownOnColour)
            button.setColour (juce::TextButton::buttonOnColourId, *c.ownOnColour);

        juce::Image image (juce::Image::ARGB, 40, 22, true);
        juce::Graphics g (image);
        g.fillAll (ArmColours::ground);
        // Called directly with raised as the background colour, so only the background is drawn,
        // not the button text.
        lnf.drawButtonBackground (g, button, ArmColours::raised, c.highlighted, c.down);

        EXPECT_TRUE (snap::pixelIs (image, 20, 11, c.fill, 1));
        // The left column: half covered by the fill, then wholly by the 1 px outline.
        const auto translucent = ArmColours::ground.overlaidWith (c.fill.withAlpha (0.5f))
                                     .overlaidWith (ArmColours::sodium.withAlpha (0.6f));
        // With no outline the expected edge is ground, then the fill at half alpha, then sodium at
        // 0.6 alpha, and the tolerance widens from 1 to 4 for the two blends.
        EXPECT_TRUE (snap::pixelIs (image, 0, 11, c.outline ? *c.outline : translucent, c.outline ? 1 : 4));
        button.setLookAndFeel (nullptr);
    }
}

TEST (ArmLnF, ToggledThrowBoxShowsItsOnColourAndGroundText)
{
    ArmLnF lnf;
    ParamToggle box;
    box.setLookAndFeel (&lnf);
    box.setButtonText ("TON");
    box.setClickingTogglesState (true);
    box.setColour (juce::TextButton::buttonOnColourId, boxColour (2));
    box.setBounds (0, 0, 40, 22);

    const auto off = snap::render (box);
    box.setToggleState (true, juce::dontSendNotification);
    const auto on = snap::render (box);
    snap::save (off, "toggle-off");
    snap::save (on, "toggle-on");

    // x 2 lies inside the 1 px outline at x 0: off shows raised inside and line2 at the edge; on,
    // both become the on colour.
    EXPECT_TRUE (snap::pixelIs (off, 2, 11, ArmColours::raised, 1));
    EXPECT_TRUE (snap::pixelIs (off, 0, 11, ArmColours::line2, 1));
    EXPECT_TRUE (snap::pixelIs (on, 2, 11, boxColour (2), 1));
    EXPECT_TRUE (snap::pixelIs (on, 0, 11, boxColour (2), 1));
    // The text is drawn in ground on the on colour: dark pixels inside the label area.
    EXPECT_GT (snap::countUnlike (on, { 8, 5, 24, 12 }, boxColour (2), 60), 10);
    box.setLookAndFeel (nullptr);
}

TEST (ArmLnF, ComboBoxIsRaisedWithLine2OutlineSodiumArrowAndInsetText)
{
    ArmLnF lnf;
    ParamCombo box;
    box.setLookAndFeel (&lnf);
    box.addItem ("1/8 PUNKT", 1);
    box.setSelectedId (1, juce::dontSendNotification);
    box.setBounds (0, 0, 120, 24);
    const auto image = snap::render (box);
    snap::save (image, "combo");

    EXPECT_TRUE (snap::pixelIs (image, 2, 12, ArmColours::raised, 1));
    EXPECT_TRUE (snap::pixelIs (image, 0, 12, ArmColours::line2, 1));
    EXPECT_TRUE (snap::pixelIs (image, 106, 11, ArmColours::sodium, 1));   // arrow at width - 14
    EXPECT_TRUE (snap::pixelIs (image, 106, 16, ArmColours::raised, 1));   // its tip ends at cy + 3

    // The combo's first child is taken to be its text label; ASSERT_NE stops the test before it is
    // used if it is not.
    auto* text = dynamic_cast<juce::Label*> (box.getChildComponent (0));
    ASSERT_NE (text, nullptr);
    // The inset leaves 1 px above and below on the 24 px box and 18 px right of the text (120 - 6
    // - 96), where the arrow at width - 14 sits.
    EXPECT_EQ (text->getBounds(), juce::Rectangle<int> (6, 1, 96, 22));
    EXPECT_FLOAT_EQ (text->getFont().getHeight(), 13.0f);
    box.setLookAndFeel (nullptr);
}

// A 64 x 64 knob's rotary (slider 64 x 38): arc radius 15.47 around (32, 19). Sampled half a
// radian either side of twelve o'clock, which is the middle of the knob's travel.
struct RotaryCase
{
    const char* name;
    // Range and value given to the slider; left and right are the colours expected half a radian
    // either side of the top.
    double min, max, value;
    bool enabled;
    juce::Colour left, right;
};

TEST (ArmLnF, RotaryValueArcGrowsFromStartOrCentreAndGoesMutedWhenDisabled)
{
    const auto fill = ArmColours::cold, track = ArmColours::line, muted = ArmColours::muted;
    // A range from 0 fills from its start, so half way colours only the left sample; a range of -1
    // to 1 fills from its centre, so 0 shows bare track, -1 only the left and 1 only the right.
    // Disabled turns a full arc muted.
    const RotaryCase cases[] = {
        { "at the start", 0.0, 1.0, 0.0, true, track, track },
        { "half way", 0.0, 1.0, 0.5, true, fill, track },
        { "full", 0.0, 1.0, 1.0, true, fill, fill },
        { "full, disabled", 0.0, 1.0, 1.0, false, muted, muted },
        { "bipolar at its centre", -1.0, 1.0, 0.0, true, track, track },
        { "bipolar at its minimum", -1.0, 1.0, -1.0, true, fill, track },
        { "bipolar at its maximum", -1.0, 1.0, 1.0, true, track, fill },
    };

    ArmLnF lnf;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Knob knob;
        knob.setLookAndFeel (&lnf);
        knob.slider.setRange (c.min, c.max);
        knob.slider.setValue (c.value, juce::dontSendNotification);
        knob.slider.setColour (juce::Slider::rotarySliderFillColourId, fill);
        knob.slider.setEnabled (c.enabled);
        knob.setBounds (0, 0, 64, 64);
        const auto image = snap::render (knob);
        snap::save (image, juce::String ("rotary ") + c.name);

        const juce::Point<float> centre (32.0f, 19.0f);
        const auto l = snap::polar (centre, 15.47f, 2.0f * kPi - 0.5f);
        const auto r = snap::polar (centre, 15.47f, 2.0f * kPi + 0.5f);
        EXPECT_TRUE (snap::pixelIs (image, l.x, l.y, c.left, 2));
        EXPECT_TRUE (snap::pixelIs (image, r.x, r.y, c.right, 2));
        // The knob's centre must show the raised body, whatever the value.
        EXPECT_TRUE (snap::pixelIs (image, 32, 19, ArmColours::raised, 2)) << "the body";
        knob.setLookAndFeel (nullptr);
    }
}

TEST (ArmLnF, DegenerateRotariesDrawWithoutFailing)
{
    ArmLnF lnf;
    juce::Slider slider;
    juce::Image image (juce::Image::ARGB, 20, 20, true);
    {
        juce::Graphics g (image);
        g.fillAll (ArmColours::ground);
        // A 0 by 0 area; the tolerance of 0 below means a single changed pixel fails.
        lnf.drawRotarySlider (g, 10, 10, 0, 0, 0.5f, 1.25f * kPi, 2.75f * kPi, slider);
    }
    EXPECT_EQ (snap::countUnlike (image, image.getBounds(), ArmColours::ground, 0), 0) << "a 0 x 0 slider draws nothing";

    // A 10-pixel knob: no room for the slider; the label fills the strip and there is no value.
    Knob knob;
    knob.setLookAndFeel (&lnf);
    knob.label = "MIX";
    knob.slider.setValue (5.0);
    // Only 10 px tall, which the checks below expect to leave the slider 0 px high with just the
    // label drawn.
    knob.setBounds (0, 0, 60, 10);
    const auto small = snap::render (knob);
    snap::save (small, "knob-10px");
    EXPECT_EQ (knob.slider.getHeight(), 0);
    // More than 5 pixels differing from transparent by over 40 count as the label having been
    // drawn.
    EXPECT_GT (snap::countUnlike (small, small.getBounds(), juce::Colours::transparentBlack, 40), 5) << "the label";
    int brightest = 0;   // among well-covered pixels: faint edges lose precision when unpremultiplied
    for (int y = 0; y < small.getHeight(); ++y)
        for (int x = 0; x < small.getWidth(); ++x)
            if (const auto p = small.getPixelAt (x, y); p.getAlpha() >= 200)
                brightest = std::max (brightest, (int) p.getGreen());
    // Only the green channel is compared: no opaque pixel may be greener than muted by more than
    // 2.
    EXPECT_LE (brightest, ArmColours::muted.getGreen() + 2) << "nothing in the value's text colour";
    knob.setLookAndFeel (nullptr);
}
} // namespace
