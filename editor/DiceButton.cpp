/*
 * Draws a square die whose pips show the current face. Each click draws a new face from 1 to 6 in
 * clicked(), which the Button base runs before the click action. The state passed to paintButton
 * picks one of three colourings: resting, hovered or pressed.
 */
#include "editor/DiceButton.h"

#include "editor/ArmColours.h"

#include <algorithm>

DiceButton::DiceButton (const juce::String& tooltip)
    : juce::Button ("slump"), colour (ArmColours::sodium)
{
    setTooltip (tooltip);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void DiceButton::clicked()
{
    // nextInt (6) gives 0..5, so face lands in 1..6, the range the pip rules below expect.
    face = 1 + juce::Random::getSystemRandom().nextInt (6);
}

void DiceButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const juce::Rectangle<float> area (1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f);
    // A component under 2 px in either direction leaves a non-positive area, so side drops to 0
    // and no negative size reaches the drawing calls.
    const float side = (area.getWidth() > 0.0f && area.getHeight() > 0.0f)
                           ? std::min (area.getWidth(), area.getHeight()) : 0.0f;
    const auto die = juce::Rectangle<float> (side, side).withCentre (area.getCentre());

    juce::Colour fill = ArmColours::raised, outline = ArmColours::line2, pips = colour;
    if (down)
    {
        fill = colour;
        outline = colour;
        pips = ArmColours::ground;
    }
    else if (highlighted)
    {
        fill = colour.withAlpha (0.35f);
        outline = colour;
        pips = ArmColours::text;
    }

    const float corner = 0.22f * side;
    g.setColour (fill);
    g.fillRoundedRectangle (die, corner);
    g.setColour (outline);
    g.drawRoundedRectangle (die.withSizeKeepingCentre (std::max (0.0f, side - 1.0f), std::max (0.0f, side - 1.0f)),
                            corner, 1.0f);

    const float p = 0.17f * side;
    g.setColour (pips);
    auto pip = [&] (float fx, float fy) {
        g.fillEllipse (juce::Rectangle<float> (p, p).withCentre ({ die.getX() + fx * side, die.getY() + fy * side }));
    };
    // The pips build up by rule: odd faces get the centre, faces from 2 get one diagonal, from 4
    // the other diagonal, and 6 the middle pair. For example, 5 is the centre plus four corners.
    if (face % 2 == 1)
        pip (0.5f, 0.5f);
    if (face > 1)
    {
        pip (0.27f, 0.27f);
        pip (0.73f, 0.73f);
    }
    if (face >= 4)
    {
        pip (0.73f, 0.27f);
        pip (0.27f, 0.73f);
    }
    if (face == 6)
    {
        pip (0.27f, 0.5f);
        pip (0.73f, 0.5f);
    }
}
