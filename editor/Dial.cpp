#include "editor/Dial.h"

#include "editor/ArmColours.h"
#include "language/Sprak.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kPi = juce::MathConstants<float>::pi;
constexpr float kTwoPi = juce::MathConstants<float>::twoPi;
constexpr float kBeatsPerTurn = 4.0f;     // one bar per turn of the face
constexpr float kShiftTraceBeats = 0.002f;
constexpr double kDefaultValve = 0.6;

// One bar per turn, twelve o'clock at every downbeat.
float beatAngle (float beat)
{
    return std::fmod (beat, kBeatsPerTurn) / kBeatsPerTurn * kTwoPi;
}

juce::Point<float> onCircle (juce::Point<float> centre, float radius, float angle)
{
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}

juce::Rectangle<float> circle (juce::Point<float> centre, float diameter)
{
    return juce::Rectangle<float> (diameter, diameter).withCentre (centre);
}

// In float, as the parameter stores it: 0.45f lies just below the double 0.45 and must
// still read ÖPPEN.
const char* stateKey (float v)
{
    if (v < 0.05f)
        return "STÄNGD";
    if (v < 0.45f)
        return "HALVÖPPEN";
    if (v < 0.85f)
        return "ÖPPEN";
    return "VIDÖPPEN";
}

// Ring 67..76, five spokes 13..67 and a hub; even-odd leaves the overlaps empty, which
// notches the ring and the hub where the spokes meet them.
juce::Path valveWheel()
{
    juce::Path p;
    p.setUsingNonZeroWinding (false);
    p.addEllipse (-76.0f, -76.0f, 152.0f, 152.0f);
    p.addEllipse (-67.0f, -67.0f, 134.0f, 134.0f);
    for (int j = 0; j < 5; ++j)
    {
        juce::Path spoke;
        spoke.addRoundedRectangle (-4.0f, -70.0f, 8.0f, 64.0f, 3.0f);
        p.addPath (spoke, juce::AffineTransform::rotation ((float) j * kTwoPi / 5.0f));
    }
    p.addEllipse (-13.0f, -13.0f, 26.0f, 26.0f);
    return p;
}
} // namespace

Dial::Dial (SpjallProcessor& p)
    : processor (p)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setRotaryParameters (kPi * 1.2f, kPi * 2.8f, true);
    slider.setMouseDragSensitivity (320);
    // The dial paints the valve's opening itself; the slider's own arc stays invisible.
    slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::transparentBlack);
    slider.setTooltip (sprak::trU ("SPJALL: stängd = rakt igenom. Halvöppen = svängen och andningen kommer in. "
                                   "Öppen = kast, rum och slinga fullt igång."));
    slider.onValueChange = [this] { repaint(); };

    auto& tree = processor.getParameters();
    if (tree.getParameter ("spjall") != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, "spjall", slider);
    slider.setDoubleClickReturnValue (true, kDefaultValve, juce::ModifierKeys::altModifier);
    addAndMakeVisible (slider);
}

void Dial::resized()
{
    slider.setBounds (getWidth() / 2 - kSliderSidePx / 2, getHeight() / 2 - kSliderSidePx / 2, kSliderSidePx, kSliderSidePx);
}

void Dial::paint (juce::Graphics& g)
{
    using namespace ArmColours;
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const juce::Point<float> centre (w / 2.0f, h / 2.0f);
    const float cx = centre.x, cy = centre.y;
    const float R = std::min (w, h) / 2.0f - 6.0f;
    const float T = R - 14.0f;

    g.setColour (panel);
    g.fillEllipse (circle (centre, 2.0f * R));
    g.setColour (line2);
    g.drawEllipse (circle (centre, 2.0f * R), 1.0f);

    // Sixteenths; the beats longer and brighter.
    for (int i = 0; i < 16; ++i)
    {
        const bool beat = i % 4 == 0;
        const float a = (float) i / 16.0f * kTwoPi;
        g.setColour (beat ? muted : line2);
        g.drawLine ({ onCircle (centre, T + 6.0f, a), onCircle (centre, T + 6.0f + (beat ? 8.0f : 4.0f), a) }, 1.2f);
    }

    for (const auto& e : view.events)
    {
        if (e.level <= 0.0f)
            continue;
        const float age = view.beat - e.beat;
        if (age < -0.5f || age > 4.0f)
            continue;
        const float fade = juce::jlimit (0.1f, 1.0f, 1.0f - age / 4.0f);
        const float a0 = beatAngle (e.beat);
        const float a1 = beatAngle (e.beat + e.shift);

        const bool kick = (e.kind & 256) != 0;
        const int k = e.kind & 0xff;
        const juce::Colour colour = kick ? text : boxColour (std::min (k, 4));
        const float radius = kick ? T : T - (6.0f * (float) (k % 3) + 8.0f);
        const auto p0 = onCircle (centre, radius, a0);
        const auto p1 = onCircle (centre, radius, a1);

        // A moved hit leaves a trace from where it was played to where it was put.
        if (std::abs (e.shift) > kShiftTraceBeats)
        {
            g.setColour (colour.withAlpha (0.4f * fade));
            g.drawEllipse (circle (p0, 6.0f), 1.0f);
            g.drawLine ({ p0, p1 }, 1.0f);
        }

        const float s = e.ghost != 0 ? 4.0f : kick ? 5.0f : 4.0f + 6.0f * juce::jlimit (0.0f, 1.0f, 4.0f * e.level);
        g.setColour (colour.withAlpha (fade));
        g.fillEllipse (circle (p1, s));

        if (e.thrown != 0)
        {
            g.setColour (cold.withAlpha (fade));
            g.drawEllipse (circle (p1, s + 6.0f), 1.4f);
        }
    }

    const float hand = beatAngle (std::max (view.beat, 0.0f));
    g.setColour (text.withAlpha (0.5f));
    g.drawLine ({ onCircle (centre, T - 34.0f, hand), onCircle (centre, T + 4.0f, hand) }, 1.5f);

    const double v = slider.getValue();
    const float vf = (float) v;
    const float needle = 3.2f * vf - 1.6f;   // -1.6 rad closed .. +1.6 rad wide open

    g.setColour (raised);
    g.fillEllipse (circle (centre, 2.0f * 82.0f));

    g.setColour (sodium.interpolatedWith (concrete, 0.8f * view.frostMix).withAlpha (0.25f + 0.75f * vf));
    g.fillPath (valveWheel(), juce::AffineTransform::rotation (needle).translated (cx, cy));

    g.setColour (text);
    g.setFont (juce::Font (13.0f, juce::Font::plain));
    g.drawText (juce::String (juce::roundToInt (100.0 * v)) + " %", juce::Rectangle<float> (cx - 40.0f, cy + 95.0f, 80.0f, 18.0f),
                juce::Justification::centred, true);

    g.setColour (muted);
    g.setFont (juce::Font (9.5f, juce::Font::plain));
    g.drawText (sprak::trU (stateKey (vf)), juce::Rectangle<float> (cx - 60.0f, cy + 113.0f, 120.0f, 14.0f),
                juce::Justification::centred, true);
}

void Dial::paintOverChildren (juce::Graphics& g)
{
    // Over the slider: its track lies on radius 76..93 and would hide the opening entirely.
    // A closed valve has no opening; a zero-length arc would still leave its round caps.
    const float vf = (float) slider.getValue();
    if (vf <= 0.0f)
        return;
    const float cx = (float) getWidth() / 2.0f, cy = (float) getHeight() / 2.0f;
    juce::Path opening;
    opening.addCentredArc (cx, cy, 88.0f, 88.0f, 0.0f, 1.2f * kPi, (1.2f + 1.6f * vf) * kPi, true);
    g.setColour (ArmColours::sodium);
    g.strokePath (opening, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
