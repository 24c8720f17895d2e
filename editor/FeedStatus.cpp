/*
 * Paints the feed player's state from what the player publishes: a loading notice, a prompt when
 * no loops are loaded, or two text lines and a fade bar. Each paint reads the player's values
 * afresh, so the panel timer's repaint keeps it current. The three rows sit at fixed offsets of 6,
 * 24 and 42 px.
 */
#include "editor/FeedStatus.h"

#include "editor/ArmColours.h"
#include "editor/PanelDrawing.h"
#include "language/Sprak.h"

#include <algorithm>
#include <cmath>

FeedStatus::FeedStatus (SpjallProcessor& p)
    : processor (p)
{
}

void FeedStatus::paint (juce::Graphics& g)
{
    using namespace ArmColours;
    const int W = getWidth(), H = getHeight();
    const auto left = juce::Justification::centredLeft;
    auto& feed = processor.getFeed();

    g.setColour (ground);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);

    // Each height is clamped to what is left below its row, so a short component gets empty
    // rectangles rather than negative ones.
    const juce::Rectangle<int> line1 (8, 6, std::max (W - 16, 0), std::min (std::max (H - 12, 0), 16));
    const juce::Rectangle<int> line2 (8, 24, std::max (W - 16, 0), std::min (std::max (H - 30, 0), 14));
    const juce::Rectangle<int> bar (8, 42, std::max (W - 16, 0), std::min (std::max (H - 48, 0), 8));

    // The loading flag first: it is cleared only after a new bank is owned, so a count read
    // after it is never older than the flag.
    if (feed.isLoading())
    {
        label (g, line1, sprak::trU ("laddar och analyserar…"), sodium, 10.5f, left);
        return;
    }

    const int n = feed.numLoops();

    if (n <= 0)
    {
        label (g, line1, sprak::trU ("Ingen mapp. Ladda en mapp med loopar, så mixar SPJALL dem snyggt i takt."), muted, 10.0f, left);
        return;
    }

    // A negative current shows the waiting text instead of a loop name. A negative next drops the
    // arrow part and leaves the fade bar empty.
    const int current = feed.feedShownCurrent.load();
    const int next = feed.feedShownNext.load();
    const juce::String nextPart = next >= 0 ? sprak::trU ("  →  ") + feed.loopName (next) : juce::String();
    const juce::String currentPart = current < 0 ? sprak::trU ("väntar på play") : feed.loopName (current);
    label (g, line1, currentPart + nextPart, text, 10.5f, left);

    // With "byte" at AV and no transition running there is no next change to count down to.
    const float bars = feed.feedShownBars.load();
    // A negative bar count means there is nothing to count down to, so only the loop count is
    // shown. Otherwise the count is rounded: 3.6 shows as 4.
    const juce::String counts = bars < 0.0f
        ? juce::String (n) + sprak::trU (" ljud")
        : juce::String (n) + sprak::trU (" ljud  ·  nästa byte om ") + juce::String (juce::roundToInt (bars)) + sprak::tr (" takter");
    label (g, line2, counts, muted, 9.5f, left);

    g.setColour (raised);
    g.fillRoundedRectangle (bar.toFloat(), 3.0f);
    const float progress = next >= 0 ? feed.feedShownFade.load() : 0.0f;
    // The fade fraction times the bar width, floored and kept within 0..width. For example, 0.5 on
    // a 100 px bar fills 50 px.
    const int filled = std::max ((int) std::floor (progress * (float) bar.getWidth()), 0);
    g.setColour (box (5));
    g.fillRect (bar.withWidth (std::min (filled, bar.getWidth())));
}
