/*
 * A look-and-feel that maps the ArmColours palette onto JUCE's standard colour ids and redraws
 * buttons, combo boxes and rotary sliders as flat rounded shapes. The constructor first makes sure
 * fonts can be found, then sets the colours that the stock drawing and the overrides below look
 * up. Button states are shown by moving the fill towards white, further when pressed than when
 * hovered, and by switching the outline to a translucent accent. Shapes are inset by half a pixel
 * so their 1 px outlines fall on pixel centres.
 */
#include "editor/ArmLnF.h"

#include "editor/ArmColours.h"

#include <algorithm>

namespace
{
// JUCE finds fonts through the directories fontconfig's fonts.conf lists; without that
// file it looks only in an X11 folder that no current system has, and every text would
// draw as nothing. Must run before the first font is resolved.
void findFontsWithoutFontconfig()
{
    // Scans only when no typeface names are known, and only those of the two folders that exist.
    if (juce::Font::findAllTypefaceNames().isEmpty())
        for (auto* folder : { "/usr/share/fonts", "/usr/local/share/fonts" })
            if (juce::File (folder).isDirectory())
                juce::Typeface::scanFolderForFonts (juce::File (folder));
}

// Moves R, G and B towards white: 255 - (255 - c) * factor, truncated; alpha stays.
juce::Colour lighten (juce::Colour c, float factor)
{
    // Example: raised's red 0x1f = 31 becomes 255 - 224 × 0.8696 ≈ 60.2, truncated to 60, when
    // pressed, and 255 - 224 × 0.9434 ≈ 43.7, so 43, on hover.
    auto channel = [factor] (juce::uint8 v) { return (juce::uint8) (255.0f - (float) (255 - v) * factor); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}

constexpr float kDownFactor = 0.86956525f;        // 1 / 1.15
constexpr float kHighlightFactor = 0.9433963f;    // 1 / 1.06
} // namespace

ArmLnF::ArmLnF()
{
    findFontsWithoutFontconfig();

    using namespace ArmColours;
    setColour (juce::ResizableWindow::backgroundColourId, ground);
    setColour (juce::TextButton::buttonColourId, raised);
    setColour (juce::TextButton::buttonOnColourId, sodium);
    setColour (juce::TextButton::textColourOffId, text);
    // A toggled-on button is filled with the accent, so its text takes the dark ground colour.
    setColour (juce::TextButton::textColourOnId, ground);
    setColour (juce::ComboBox::backgroundColourId, raised);
    setColour (juce::ComboBox::textColourId, text);
    setColour (juce::ComboBox::outlineColourId, line2);
    setColour (juce::ComboBox::arrowColourId, sodium);
    setColour (juce::PopupMenu::backgroundColourId, panel);
    setColour (juce::PopupMenu::textColourId, text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, sodium);
    setColour (juce::PopupMenu::highlightedTextColourId, ground);
    setColour (juce::PopupMenu::headerTextColourId, muted);
    setColour (juce::Slider::rotarySliderFillColourId, sodium);
    setColour (juce::Slider::textBoxTextColourId, text);
    setColour (juce::Slider::textBoxBackgroundColourId, raised);
    setColour (juce::Slider::textBoxOutlineColourId, line2);
    setColour (juce::Label::textColourId, text);
    setColour (juce::ListBox::backgroundColourId, panel);
    setColour (juce::ScrollBar::thumbColourId, line2);
    setColour (juce::ToggleButton::textColourId, text);
    setColour (juce::ToggleButton::tickColourId, sodium);
}

void ArmLnF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& colour,
                                   bool highlighted, bool down)
{
    // Inset half a pixel and clamped at zero, so a button under 1 px still gives a valid
    // rectangle.
    const juce::Rectangle<float> area (0.5f, 0.5f, (float) std::max (0, button.getWidth() - 1),
                                       (float) std::max (0, button.getHeight() - 1));
    constexpr float corner = 4.0f;
    const bool on = button.getToggleState();
    // A toggled-on button ignores the colour passed in and uses buttonOnColourId.
    const auto base = on ? button.findColour (juce::TextButton::buttonOnColourId) : colour;

    juce::Colour fill = base;
    juce::Colour outline = on ? base : ArmColours::line2;
    // Pressing wins over hover. A pressed button that is on gets an outline equal to its fill,
    // while one that is off shows the accent outline only if the pointer is still over it.
    if (down)
    {
        fill = lighten (base, kDownFactor);
        outline = on ? fill : highlighted ? ArmColours::sodium.withAlpha (0.6f) : ArmColours::line2;
    }
    else if (highlighted)
    {
        fill = lighten (base, kHighlightFactor);
        outline = on ? fill : ArmColours::sodium.withAlpha (0.6f);
    }

    g.setColour (fill);
    g.fillRoundedRectangle (area, corner);
    g.setColour (outline);
    g.drawRoundedRectangle (area, corner, 1.0f);
}

juce::Font ArmLnF::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Half the button height, up to 13 px: a 20 px button gets 10 px text, and any button 26 px or
    // taller gets 13 px.
    return juce::Font (std::min (13.0f, (float) buttonHeight * 0.5f), juce::Font::plain);
}

juce::Font ArmLnF::getPopupMenuFont()
{
    return juce::Font (14.0f, juce::Font::plain);
}

void ArmLnF::drawComboBox (juce::Graphics& g, int width, int height, bool /*isButtonDown*/, int /*buttonX*/,
                           int /*buttonY*/, int /*buttonW*/, int /*buttonH*/, juce::ComboBox& box)
{
    const juce::Rectangle<float> area (0.5f, 0.5f, (float) std::max (0, width - 1), (float) std::max (0, height - 1));
    g.setColour (ArmColours::raised);
    g.fillRoundedRectangle (area, 4.0f);
    // The outline turns to the accent while the box or any of its children holds keyboard focus.
    g.setColour (box.hasKeyboardFocus (true) ? ArmColours::sodium : ArmColours::line2);
    g.drawRoundedRectangle (area, 4.0f, 1.0f);

    // The arrow is a triangle 8 px wide centred 14 px from the right edge, spanning width - 18 to
    // width - 10, inside the 24 px the text label leaves free.
    const float ax = (float) width - 14.0f;
    const float cy = (float) height * 0.5f;
    juce::Path arrow;
    arrow.addTriangle (ax - 4.0f, cy - 2.0f, ax + 4.0f, cy - 2.0f, ax, cy + 3.0f);
    g.setColour (ArmColours::sodium);
    g.fillPath (arrow);
}

juce::Font ArmLnF::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (13.0f, juce::Font::plain);
}

void ArmLnF::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // 6 px in from the left and 24 px short of the full width, clear of the arrow.
    label.setBounds (6, 1, box.getWidth() - 24, box.getHeight() - 2);
    const auto font = getComboBoxFont (box);
    if (label.getFont() != font)   // setFont repaints even when nothing changes
        label.setFont (font);
}

void ArmLnF::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                               float startAngle, float endAngle, juce::Slider& slider)
{
    const juce::Rectangle<float> bounds ((float) x + 2.0f, (float) y + 2.0f, (float) width - 4.0f, (float) height - 4.0f);
    // s is the side of the largest square that fits, or 0 when the 2 px margin leaves no area.
    const float s = (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
                        ? std::min (bounds.getWidth(), bounds.getHeight()) : 0.0f;
    const auto square = juce::Rectangle<float> (s, s).withCentre (bounds.getCentre());

    // The stroke is 9 % of the square, at least 2.5 px. For a 60 × 60 slider the bounds are 56 px,
    // w ≈ 5.04, the arc runs through stroke centres at radius ≈ 25.5, and the body is reduced by k
    // ≈ 8.57 on each side to a diameter of about 38.9.
    const float w = std::max (0.09f * s, 2.5f);
    const auto arcSquare = square.reduced (w * 0.5f);
    const float r = std::max (0.0f, arcSquare.getWidth() * 0.5f);
    const float cx = arcSquare.getCentreX();
    const float cy = arcSquare.getCentreY();
    // Linear from startAngle at position 0 to endAngle at 1.
    const float a = startAngle + sliderPos * (endAngle - startAngle);
    const juce::PathStrokeType stroke (w, juce::PathStrokeType::curved, juce::PathStrokeType::butt);

    // Both arcs are skipped when there is no room for a radius.
    if (r > 0.0f)
    {
        juce::Path track;
        track.addCentredArc (cx, cy, r, r, 0.0f, startAngle, endAngle, true);
        g.setColour (ArmColours::line);
        g.strokePath (track, stroke);

        // A bipolar parameter grows from the centre of the travel.
        const bool bipolar = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
        const float from = bipolar ? (startAngle + endAngle) * 0.5f : startAngle;
        juce::Path value;
        // min and max order the arc's ends, so for a bipolar value below the centre the arc runs
        // from the value up to the middle.
        value.addCentredArc (cx, cy, r, r, 0.0f, std::min (from, a), std::max (from, a), true);
        // A disabled slider draws its value arc in muted instead of the fill colour.
        g.setColour (slider.isEnabled() ? slider.findColour (juce::Slider::rotarySliderFillColourId) : ArmColours::muted);
        g.strokePath (value, stroke);
    }

    const float k = 1.7f * w;
    const auto body = square.reduced (k);
    if (body.isEmpty())
        return;   // its outline would still leave a dot
    g.setColour (ArmColours::raised);
    g.fillEllipse (body);
    g.setColour (ArmColours::line2);
    g.drawEllipse (body, 1.0f);

    // Starts 3 px inside the body's rim and reaches 32 % of its diameter inwards.
    const float d = body.getWidth();
    juce::Path pointer;
    // Built upright around the origin, its top 3 px below the rim at -d/2, then rotated by the
    // slider angle and moved to the body's centre, so angle 0 points straight up.
    pointer.addRoundedRectangle (-1.5f, 3.0f - d * 0.5f, 3.0f, 0.32f * d, 1.5f);
    g.setColour (juce::Colour (0xfff2efe8));
    g.fillPath (pointer, juce::AffineTransform::rotation (a).translated (body.getCentreX(), body.getCentreY()));
}
