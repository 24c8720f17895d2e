/*
 * Draws an about card centred on the component over a dimmed backdrop: a rounded panel with a
 * sodium outline, a band of diagonal stripes along its top edge, a title, a maker line, a heading,
 * a word-wrapped story and a footer. The story is rebuilt as an attributed string on each paint,
 * mixing plain text with bold sodium names, and laid out to a fixed width. Every visible string
 * passes through the sprak translation calls. A mouse press only hides the component; it is not
 * removed.
 */
#include "editor/AboutOverlay.h"

#include "editor/ArmColours.h"
#include "language/Sprak.h"

#include <algorithm>

namespace
{
constexpr float kStoryFontPx = 14.5f;
// As wide as the other texts' 592 px, so with the 44 px left inset it leaves 44 px on the right of
// the 680 px card.
constexpr float kStoryWidthPx = 592.0f;
// Caps the story's drawn height, so a translation that wraps to more lines is cut at 322 px.
constexpr float kStoryMaxHeightPx = 322.0f;

juce::AttributedString story()
{
    using namespace ArmColours;
    const juce::Font regular (kStoryFontPx, juce::Font::plain);
    const juce::Font bold (kStoryFontPx, juce::Font::bold);

    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.setLineSpacing (5.0f);
    // The joining spaces sit outside the translation calls, so they stay the same whatever the
    // translated text.
    s.append (sprak::trU ("Vi är en liten smedja i") + " ", regular, text);
    s.append (sprak::trU ("Bergslagen"), bold, sodium);
    s.append (" " + sprak::trU ("som bygger verktyg för dub- och technoproducenter. Varje verktyg provas på riktiga set innan det lämnar verkstaden."),
              regular, text);
    s.append ("\n\n", regular, text);
    s.append (sprak::trU ("Lägg spjället på trumbussen och öppna det långsamt. Slagen svängs om, bandet vajar, filtret andas över frasen, "
                          "och ibland kastas ett slag in i ekot och rummet. Basen under 120 Hz rörs aldrig."),
              regular, text);
    s.append ("\n\n", regular, text);
    s.append (sprak::tr ("SPJALL"), bold, sodium);
    s.append (" " + sprak::trU ("håller toppen under -0,3 dBFS och minns de senaste minuterna i ZAZO, så det bästa du spelade kan dras ut efteråt."),
              regular, text);
    return s;
}
} // namespace

AboutOverlay::AboutOverlay (const juce::String& n, const juce::String& t)
    : name (n), tagline (t)
{
}

void AboutOverlay::mouseDown (const juce::MouseEvent&)
{
    setVisible (false);
}

void AboutOverlay::paint (juce::Graphics& g)
{
    using namespace ArmColours;
    // Centred in the component. If the component is smaller than the card, these offsets go
    // negative and the card is cut off at the edges.
    const int x0 = (getWidth() - kCardWidthPx) / 2;
    const int y0 = (getHeight() - kCardHeightPx) / 2;
    const auto left = juce::Justification::centredLeft;

    // A 90 % opaque ground over everything beneath the overlay.
    g.fillAll (ground.withAlpha (0.9f));

    g.setColour (panel);
    g.fillRoundedRectangle ((float) x0, (float) y0, (float) kCardWidthPx, (float) kCardHeightPx, 8.0f);
    g.setColour (sodium);
    g.drawRoundedRectangle ((float) x0 + 0.5f, (float) y0 + 0.5f, (float) kCardWidthPx - 1.0f, (float) kCardHeightPx - 1.0f,
                            8.0f, 1.2f);

    // Warning stripes along the top edge.
    {
        juce::Graphics::ScopedSaveState clip (g);
        // Clipped to the top 10 px inside the outline's 1 px sides. Each stripe is a parallelogram
        // 10 px high leaning right and 10 px wide at top and bottom, repeated every 20 px, in the
        // sodium colour that is still set.
        g.reduceClipRegion (x0 + 1, y0, kCardWidthPx - 2, 10);
        const float top = (float) y0;
        // Starting one period left of the clip fills the corner. The first stripe's top edge spans
        // x0 - 9 to x0 + 1, which just reaches into the clip.
        for (int sx = x0 + 1 - 20; sx < x0 + 1 + kCardWidthPx - 2; sx += 20)
        {
            const float x = (float) sx;
            juce::Path stripe;
            stripe.startNewSubPath (x, top + 10.0f);
            stripe.lineTo (x + 10.0f, top);
            stripe.lineTo (x + 20.0f, top);
            stripe.lineTo (x + 10.0f, top + 10.0f);
            stripe.closeSubPath();
            g.fillPath (stripe);
        }
    }

    const int x = x0 + 44;
    const int width = 592;
    g.setColour (sodium);
    g.setFont (juce::Font (46.0f, juce::Font::bold).withHorizontalScale (0.8f));
    g.drawText (sprak::tr ("VALSVERKSTAD"), x, y0 + 38, width, 48, left, true);

    g.setColour (muted);
    g.setFont (juce::Font (10.5f, juce::Font::plain));
    g.drawText (sprak::trU ("GROVSMEDJA AUDIO"), x, y0 + 86, width, 16, left, true);

    g.setColour (text);
    g.setFont (juce::Font (24.0f, juce::Font::bold));
    g.drawText (sprak::trU ("Ett spjäll för trumbussen"), x, y0 + 128, width, 30, left, true);

    juce::TextLayout layout;
    // Laid out on every paint at the fixed width. The drawing box adds 4 px to the measured
    // height, capped at the maximum.
    layout.createLayout (story(), kStoryWidthPx);
    layout.draw (g, { (float) x, (float) y0 + 170.0f, kStoryWidthPx, std::min (layout.getHeight() + 4.0f, kStoryMaxHeightPx) });

    g.setColour (muted);
    g.setFont (juce::Font (10.5f, juce::Font::plain));
    g.drawText (name + sprak::trU ("  ·  ") + tagline, x, y0 + 480, width, 18, left, true);
    // Shares the footer row with the name and tagline, right-aligned within the same 592 px line.
    g.drawText (sprak::trU ("Klicka för att stänga"), x, y0 + 480, width, 18, juce::Justification::centredRight, true);
}
