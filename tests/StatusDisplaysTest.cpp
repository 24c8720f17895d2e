/*
 * Renders editor status components offscreen with snap::render and checks pixels against
 * ArmColours values or against reference images drawn with the Graphics calls each component is
 * expected to make. svenska() and engelska() switch the sprak state, so text is checked either
 * untranslated or in English. Tests that switch to English switch back so later tests start in
 * Swedish. The tests cover Card headings, Tag labels, every FeedStatus line and bar state driven
 * by the feedShown fields, the loading view, AboutOverlay placement and click-to-hide, and Logo
 * clicks. Each render is also stored with snap::save under a name per case.
 */
#include "Snapshot.h"
#include "editor/AboutOverlay.h"
#include "editor/ArmColours.h"
#include "editor/Card.h"
#include "editor/FeedStatus.h"
#include "editor/Logo.h"
#include "editor/PanelDrawing.h"
#include "editor/Tag.h"
#include "language/Sprak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace
{
// Turns translation off through laddat alone and leaves lage as it was, which the sprak tests show
// has no effect while laddat is false.
void svenska()
{
    sprak::lage();
    sprak::laddat() = false;
}

// Loaded and English, so every sprak lookup translates.
void engelska()
{
    sprak::lage();
    sprak::laddat() = true;
    sprak::lage() = true;
}

// A synthetic single-click event at (5, 5) on c, so handlers can be called directly without a
// window or real input.
juce::MouseEvent click (juce::Component& c)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &c, &c, now, { 5.0f, 5.0f }, now, 1, false);
}

// One Card case: height, title, subtitle and whether a heading should be drawn.
struct CardCase
{
    int height;
    const char* title;
    const char* subtitle;
    bool heading;
};

TEST (Card, HeadingNeedsATitleAndRoom)
{
    svenska();
    const CardCase cases[] = {
        { 60, "SVÄNG", "", true },
        { 60, "SVÄNG", "undertext", true },
        { 60, "", "undertext", false },   // a subtitle without a title is not drawn
        { 14, "SVÄNG", "undertext", false },   // the heading's rectangle has zero height
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.height << " px, '" << c.title << "' / '" << c.subtitle << "'");
        Card card (juce::String::fromUTF8 (c.title), c.subtitle);
        card.setBounds (0, 0, 200, c.height);
        const auto image = snap::render (card);
        // The snapshot name encodes the case, for example card-60-title-subtitle for a 60 px card
        // with both texts.
        snap::save (image, "card-" + juce::String (c.height) + (*c.title ? "-title" : "") + (*c.subtitle ? "-subtitle" : ""));

        // A pixel on the left edge at half height must be the outline colour.
        EXPECT_TRUE (snap::pixelIs (image, 0, c.height / 2, ArmColours::line, 1)) << "outline";
        // Counts pixels that differ from the panel by more than 8 in a rectangle inset from the
        // edges, so the outline and corners stay out and any ink comes from the heading.
        const int ink = snap::countUnlike (image, { 6, 2, 188, c.height - 4 }, ArmColours::panel, 8);   // clear of the corners
        EXPECT_EQ (ink > 0, c.heading) << ink << " pixels differ from the panel";
        if (*c.subtitle && c.heading)
        {
            EXPECT_GT (snap::countUnlike (image, { 120, 8, 68, 16 }, ArmColours::panel, 8), 0) << "subtitle on the right";
        }
    }
}

// The Tag must match a reference drawn by hand: translated text, muted colour, 9.5 px bold,
// left-centred, with no ellipsis.
TEST (PanelDrawing, LabelTranslatesAndDrawsBoldWithoutEllipsis)
{
    engelska();
    Tag tag (juce::String::fromUTF8 ("ÖVERGÅNG"));
    tag.setBounds (0, 0, 90, 14);
    const auto image = snap::render (tag);
    snap::save (image, "tag-en");

    juce::Image expected (juce::Image::ARGB, 90, 14, true);
    {
        juce::Graphics g (expected);
        g.setColour (ArmColours::muted);
        g.setFont (juce::Font (9.5f, juce::Font::bold));
        // The final false turns off the ellipsis, so the text is drawn in full or clipped, never
        // shortened.
        g.drawText ("TRANSITION", juce::Rectangle<float> (0.0f, 0.0f, 90.0f, 14.0f), juce::Justification::centredLeft, false);
    }
    // Zero differing pixels over the whole tag, so font, colour, placement and translation must
    // all agree.
    EXPECT_EQ (snap::countDifferent (image, expected, image.getBounds()), 0);
    // Switches back to Swedish so later tests do not inherit English.
    svenska();
}

// The feed status display at the panel's 330 x 56: bar 314 px wide at (8, 42).
struct FeedCase
{
    const char* name;
    // Number of loops to publish (only 3 names exist), and the current and next indices, with -1
    // meaning none.
    int loops, current, next;
    // fade is the 0..1 progress of the change, and bars is the number of bars until the next
    // change; a negative bars hides that part of the second line.
    float fade, bars;
    bool english;
    const char* line1;
    const char* line2;
    // Expected number of fill-coloured pixels on row 46.
    int filled;
};

class FeedStatusTest : public ::testing::TestWithParam<FeedCase>
{
protected:
    // Switches back after every case, the English ones included.
    void TearDown() override { svenska(); }

    SpjallProcessor processor;
};

TEST_P (FeedStatusTest, ShowsWhatThePlayerPublishes)
{
    const auto& c = GetParam();
    c.english ? engelska() : svenska();
    auto& feed = processor.getFeed();
    // With loops > 0, a bank of empty loops with display names is published together with the
    // matching names; with 0 nothing is published, which gives the no-folder view.
    if (c.loops > 0)
    {
        auto bank = std::make_shared<sj::FeedBank>();
        const char* names[] = { "alfa", "beta", "gamma" };
        for (int i = 0; i < c.loops; ++i)
        {
            auto loop = std::make_shared<sj::FeedLoop>();
            loop->displayName = names[i];
            bank->loops.push_back (loop);
        }
        feed.publish (bank, juce::StringArray (names, c.loops));
    }
    // The shown fields are written directly, the way the player would publish them, so no playback
    // is needed.
    feed.feedShownCurrent = c.current;
    feed.feedShownNext = c.next;
    feed.feedShownFade = c.fade;
    feed.feedShownBars = c.bars;

    FeedStatus status (processor);
    status.setBounds (0, 0, 330, 56);
    const auto image = snap::render (status);
    snap::save (image, juce::String ("feed-status-") + c.name);

    // Only these two rectangles are compared with the reference, so the bar and the background
    // elsewhere cannot affect the text check.
    const juce::Rectangle<int> line1 (8, 6, 314, 16), line2 (8, 24, 314, 14);
    juce::Image expected (juce::Image::ARGB, 330, 56, true);
    {
        juce::Graphics g (expected);
        g.setColour (ArmColours::ground);
        g.fillRoundedRectangle (0.0f, 0.0f, 330.0f, 56.0f, 4.0f);
        const bool empty = c.loops == 0;
        label (g, line1, juce::String::fromUTF8 (c.line1), empty ? ArmColours::muted : ArmColours::text, empty ? 10.0f : 10.5f,
               juce::Justification::centredLeft);
        label (g, line2, juce::String::fromUTF8 (c.line2), ArmColours::muted, 9.5f, juce::Justification::centredLeft);
    }
    EXPECT_EQ (snap::countDifferent (image, expected, line1), 0) << c.line1;
    EXPECT_EQ (snap::countDifferent (image, expected, line2), 0) << c.line2;

    // Row 46 crosses the bar. filled counts pixels within 2 of the fill colour, which should be
    // fade × 314: 0.5 gives 157, and for 0.25 the expected value is 78, from 78.5.
    int filled = 0;
    for (int x = 0; x < 330; ++x)
        filled += snap::distance (image.getPixelAt (x, 46), ArmColours::box (5)) <= 2 ? 1 : 0;
    EXPECT_EQ (filled, c.filled);
    if (c.filled > 0)
    {
        EXPECT_TRUE (snap::pixelIs (image, 8, 46, ArmColours::box (5), 2)) << "filled from the left edge";
    }
    // x = 318 lies inside the 314 px bar that starts at x = 8, so an unfilled end shows the raised
    // colour there.
    if (c.loops > 0 && c.filled < 314)
    {
        EXPECT_TRUE (snap::pixelIs (image, 318, 46, ArmColours::raised, 2)) << "the empty bar";
    }
}

// In these cases bars 2.6 is shown as 3, a next index past the bank leaves an empty name after the
// arrow but still draws the bar, the fade is ignored when there is no next loop, and bars -1 drops
// the next-change part.
INSTANTIATE_TEST_SUITE_P (
    Feed, FeedStatusTest,
    ::testing::Values (
        FeedCase { "no-folder", 0, -1, -1, 0.0f, 8.0f, false,
                   "Ingen mapp. Ladda en mapp med loopar, så mixar SPJALL dem snyggt i takt.", "", 0 },
        FeedCase { "waiting", 3, -1, -1, 0.0f, 8.0f, false, "väntar på play", "3 ljud  ·  nästa byte om 8 takter", 0 },
        FeedCase { "fading-half", 3, 0, 2, 0.5f, 2.6f, false, "alfa  →  gamma", "3 ljud  ·  nästa byte om 3 takter", 157 },
        FeedCase { "fading-done", 3, 0, 1, 1.0f, 1.0f, false, "alfa  →  beta", "3 ljud  ·  nästa byte om 1 takter", 314 },
        FeedCase { "no-next-ignores-fade", 3, 1, -1, 0.5f, 12.0f, false, "beta", "3 ljud  ·  nästa byte om 12 takter", 0 },
        FeedCase { "change-off", 3, 1, -1, 0.0f, -1.0f, false, "beta", "3 ljud", 0 },
        FeedCase { "next-out-of-range", 3, 0, 7, 0.25f, 4.0f, false, "alfa  →  ", "3 ljud  ·  nästa byte om 4 takter", 78 },
        FeedCase { "english", 3, 0, 2, 0.5f, 2.6f, true, "alfa  →  gamma", "3 sounds  ·  next change in 3 bars", 157 },
        FeedCase { "english-waiting-change-off", 2, -1, -1, 0.0f, -1.0f, true, "waiting for play", "2 sounds", 0 },
        FeedCase { "english-no-folder", 0, -1, -1, 0.0f, 8.0f, true,
                   "No folder. Load a folder of loops and SPJALL mixes them neatly in time.", "", 0 }),
    [] (const auto& info) {
        auto name = std::string (info.param.name);
        // gtest allows only letters, digits and underscores in parameter names, so dashes become
        // underscores.
        std::replace (name.begin(), name.end(), '-', '_');
        return name;
    });

// A pending load must replace the usual lines, even though a bank with a next loop and half a fade
// is already published.
TEST (FeedStatus, WhileLoadingShowsOnlyTheLoadingLine)
{
    svenska();
    SpjallProcessor processor;
    juce::WaitableEvent release;
    auto alive = std::make_shared<int> (0);
    // One worker, held by the first job, so the load below stays queued.
    juce::ThreadPool pool (1);
    pool.addJob ([&release] { release.wait(); });   // holds the worker: the load below stays pending

    auto& feed = processor.getFeed();
    auto bank = std::make_shared<sj::FeedBank>();
    bank->loops.push_back (std::make_shared<sj::FeedLoop>());
    feed.publish (bank, { "a.wav" });
    feed.feedShownNext = 0;
    feed.feedShownFade = 0.5f;
    // The load stays queued behind the held job, so isLoading is still true while the status
    // renders.
    feed.load ({ "/nonexistent-loop-folder" }, pool, alive);
    ASSERT_TRUE (feed.isLoading());

    FeedStatus status (processor);
    status.setBounds (0, 0, 330, 56);
    const auto image = snap::render (status);
    // Releases the held job, so the pool can finish its jobs when it is destroyed, which happens
    // before release and processor because it was declared after them.
    release.signal();
    snap::save (image, "feed-status-loading");

    juce::Image expected (juce::Image::ARGB, 330, 56, true);
    {
        juce::Graphics g (expected);
        g.setColour (ArmColours::ground);
        g.fillRoundedRectangle (0.0f, 0.0f, 330.0f, 56.0f, 4.0f);
        label (g, { 8, 6, 314, 16 }, juce::String::fromUTF8 ("laddar och analyserar…"), ArmColours::sodium, 10.5f,
               juce::Justification::centredLeft);
    }
    EXPECT_EQ (snap::countDifferent (image, expected, { 8, 6, 314, 16 }), 0);
    EXPECT_EQ (snap::countUnlike (image, { 4, 24, 322, 30 }, ArmColours::ground, 0), 0) << "no count, no bar";
}

TEST (AboutOverlay, CardSitsCentredOverADimmedContentAndAClickHidesIt)
{
    svenska();
    AboutOverlay about ("SPJALL", juce::String::fromUTF8 ("Trumbussens spjäll i Valsverkstad-familjen · v1.1"));
    about.setBounds (0, 0, 900, 680);
    about.setVisible (true);
    const auto image = snap::render (about);
    snap::save (image, "about-900x680");

    // The card is 680 × 520 and centred: (900 − 680) / 2 = 110 and (680 − 520) / 2 = 80.
    const int x0 = 110, y0 = 80;
    // Outside the card, the content is covered by ground at 90 % alpha.
    EXPECT_TRUE (snap::pixelIs (image, 50, 50, ArmColours::ground.withAlpha (0.9f), 2)) << "dimmed content";
    EXPECT_TRUE (snap::pixelIs (image, x0 + 20, y0 + 300, ArmColours::panel, 1)) << "card";
    EXPECT_TRUE (snap::pixelIs (image, x0, y0 + 260, ArmColours::sodium, 60)) << "outline";
    // Row y0 + 5 must hold plenty of both panel and sodium pixels, the stripes and the gaps
    // between them.
    EXPECT_GT (snap::countUnlike (image, { x0 + 1, y0 + 5, 678, 1 }, ArmColours::panel, 8), 200) << "stripes";
    EXPECT_GT (snap::countUnlike (image, { x0 + 1, y0 + 5, 678, 1 }, ArmColours::sodium, 8), 200) << "gaps between stripes";
    EXPECT_EQ (snap::countUnlike (image, { x0 + 10, y0 + 12, 660, 20 }, ArmColours::panel, 1), 0) << "stripes stay in 10 px";
    EXPECT_GT (snap::countUnlike (image, { x0 + 44, y0 + 170, 592, 150 }, ArmColours::panel, 8), 500) << "the story";
    EXPECT_GT (snap::countUnlike (image, { x0 + 44, y0 + 480, 100, 18 }, ArmColours::panel, 8), 20) << "footer, left";
    EXPECT_GT (snap::countUnlike (image, { x0 + 536, y0 + 480, 100, 18 }, ArmColours::panel, 8), 20) << "footer, right";

    // The click lands at (5, 5), outside the card, and still hides the overlay.
    about.mouseDown (click (about));
    EXPECT_FALSE (about.isVisible());
}

// With the overlay smaller than the card, the card covers every edge pixel.
TEST (AboutOverlay, OnASmallContentTheCardOverhangsEveryEdge)
{
    engelska();
    AboutOverlay about ("SPJALL", "The drum bus valve of the Valsverkstad family · v1.1");
    about.setBounds (0, 0, 600, 400);   // x0 = -40, y0 = -60
    const auto image = snap::render (about);
    snap::save (image, "about-600x400-en");
    // Both opposite corners show the card, so it overhangs on all four sides.
    EXPECT_TRUE (snap::pixelIs (image, 0, 0, ArmColours::panel, 1));
    EXPECT_TRUE (snap::pixelIs (image, 599, 399, ArmColours::panel, 1));
    EXPECT_EQ (snap::countUnlike (image, { 0, 0, 3, 400 }, ArmColours::panel, 1), 0) << "the card's left margin, clear of the text at x0 + 44";
    svenska();
}

// mouseUp triggers onClick, and with no handler set it must do nothing.
TEST (Logo, ClickCallsOnClickAndTheNameIsDrawnLarge)
{
    svenska();
    Logo logo;
    int clicks = 0;
    logo.onClick = [&] { ++clicks; };
    logo.setBounds (0, 0, 190, 54);
    const auto image = snap::render (logo);
    snap::save (image, "logo");
    // The background is transparent: more than 400 pixels in the top 40 rows, and more than 20 in
    // the 12 rows below, must differ from transparent by more than 100.
    EXPECT_GT (snap::countUnlike (image, { 0, 0, 190, 40 }, juce::Colours::transparentBlack, 100), 400) << "SPJALL";
    EXPECT_GT (snap::countUnlike (image, { 0, 40, 190, 12 }, juce::Colours::transparentBlack, 100), 20) << "the family line";

    // Calls the handler directly with a synthetic event; one call must give exactly one increment.
    logo.mouseUp (click (logo));
    EXPECT_EQ (clicks, 1);
    logo.onClick = nullptr;
    logo.mouseUp (click (logo));   // without a handler nothing happens
    EXPECT_EQ (clicks, 1);
}
} // namespace
