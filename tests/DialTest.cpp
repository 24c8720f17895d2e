/*
 * Checks the valve dial by rendering it into 300 x 300 images and comparing pixels, probed at
 * polar positions around the centre, with colours mixed from the same palette. Every test runs
 * through the DialTest fixture, which gives the dial its look and feel and bounds and resets the
 * language flag before and after each test. Most tests hide the slider through face(), so only the
 * dial's own painting is sampled; the last test renders the slider on top. Hits are written
 * straight into dial.view.events, with view.beat placing the play hand, and snapshots are saved
 * along the way.
 */
#include "Snapshot.h"
#include "editor/ArmColours.h"
#include "editor/ArmLnF.h"
#include "editor/Dial.h"
#include "language/Sprak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace
{
constexpr float kPi = juce::MathConstants<float>::pi;
// The kind table offsets hit radii from this value; kT - 8 = 122 is the x offset the fade and
// trace probes use.
constexpr float kT = 130.0f;   // hit track base radius on a 300 x 300 dial: R = 144, T = R - 14
const juce::Point<float> kCentre (150.0f, 150.0f);

// The valve dial at 300 x 300, as the panel places it, in Swedish.
class DialTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sprak::lage();
        // laddat() and lage() return assignable values, as the text test's writes show; clearing
        // laddat here starts each test with it false.
        sprak::laddat() = false;
        // Cleared again in TearDown so the dial no longer refers to lnf once the test ends.
        dial.setLookAndFeel (&lnf);
        // These bounds put the centre at (150, 150), matching kCentre and the slider's 190-pixel
        // square at (55, 55).
        dial.setBounds (0, 0, 300, 300);
    }

    void TearDown() override
    {
        // The text test sets laddat to true for its English cases; clearing it keeps that from
        // reaching the next test.
        sprak::laddat() = false;
        dial.setLookAndFeel (nullptr);
    }

    // The dial's own painting, without the slider drawn over its centre.
    juce::Image face()
    {
        // Hiding the slider keeps its painting out of the render; it is shown again so later calls
        // and tests find it visible.
        dial.slider.setVisible (false);
        auto image = snap::render (dial);
        dial.slider.setVisible (true);
        return image;
    }

    // Sets only beat, kind, level and shift; tests set ghost and thrown on the result where they
    // need them. kind is narrowed to uint16_t, which 256 and 258 fit.
    static sj::OnsetEvent hit (float beat, int kind, float level = 0.25f, float shift = 0.0f)
    {
        sj::OnsetEvent e;
        e.beat = beat;
        e.kind = (uint16_t) kind;
        e.level = level;
        e.shift = shift;
        return e;
    }

    SpjallProcessor processor;
    ArmLnF lnf;
    // Declared after processor and lnf, so it is built from an already constructed processor.
    Dial dial { processor };
};

TEST_F (DialTest, SliderIsTheCentredValveControl)
{
    // Centred: 55 + 190 / 2 = 150.
    EXPECT_EQ (dial.slider.getBounds(), juce::Rectangle<int> (55, 55, 190, 190));
    EXPECT_NE (dial.attachment, nullptr);
    const auto rotary = dial.slider.getRotaryParameters();
    // The arc spans 1.6 pi, so value v sits at (1.2 + 1.6 v) pi, the angle the arc test uses.
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, 1.2f * kPi);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, 2.8f * kPi);
    EXPECT_TRUE (rotary.stopAtEnd);
    EXPECT_EQ (dial.slider.getDoubleClickReturnValue(), 0.6);
}

// Wheel at n = 3.2 v - 1.6: spokes at n + j 2pi/5, ring 67..76, hub below 13, and the even-odd
// notches where a spoke crosses the ring (67..70) or the hub (6..13).
struct WheelCase
{
    // valve goes to the slider value, frost to view.frostMix.
    float valve, frost;
};

TEST_F (DialTest, ValveWheelTurnsFadesInAndFrostsWithItsNotches)
{
    const WheelCase cases[] = { { 0.0f, 0.0f }, { 0.5f, 0.0f }, { 1.0f, 0.0f }, { 1.0f, 1.0f }, { 0.5f, 0.5f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "valve " << c.valve << ", frost " << c.frost);
        dial.slider.setValue (c.valve);
        dial.view.frostMix = c.frost;
        const auto image = face();
        snap::save (image, juce::String::formatted ("dial-wheel-v%.2f-frost%.1f", c.valve, c.frost));

        // The wheel's angle: v = 0.5 gives 0, v = 1 gives 1.6 radians.
        const float n = 3.2f * c.valve - 1.6f;
        // Half the spoke spacing of 2pi/5 away from a spoke, the middle of the gap between spokes.
        const float between = n + kPi / 5.0f;
        // Frost pulls the tint toward concrete by at most 80 %; frost 0.5 gives a 0.4 mix.
        const auto tint = ArmColours::sodium.interpolatedWith (ArmColours::concrete, 0.8f * c.frost);
        // Alpha runs from 0.25 at a closed valve to 1.0 when open, laid over the raised colour.
        const auto wheel = ArmColours::raised.overlaidWith (tint.withAlpha (0.25f + 0.75f * c.valve));
        const auto bare = ArmColours::raised;

        // Notch probes sit on a spoke's own angle inside the notch bands, so they must show the
        // bare raised colour, not the wheel's.
        const struct { float r, a; juce::Colour colour; const char* what; } probes[] = {
            { 40.0f, n, wheel, "spoke" },          { 40.0f, between, bare, "between spokes" },
            { 72.0f, between, wheel, "ring" },     { 68.5f, n, bare, "ring notch" },
            { 9.5f, between, wheel, "hub" },       { 9.5f, n, bare, "hub notch" },
            { 40.0f, n + 2.0f * kPi / 5.0f, wheel, "third spoke" },
        };
        for (const auto& p : probes)
        {
            const auto at = snap::polar (kCentre, p.r, p.a);
            EXPECT_TRUE (snap::pixelIs (image, at.x, at.y, p.colour, 3)) << p.what;
        }
    }
}

TEST_F (DialTest, OpeningArcRunsFromTheStartToTheValvesAngle)
{
    for (float v : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (v);
        dial.slider.setValue (v);
        const auto image = face();
        // v = 0.5 ends the arc at 2.0 pi, v = 1 at 2.8 pi.
        const float start = 1.2f * kPi, end = (1.2f + 1.6f * v) * kPi;

        const auto first = snap::polar (kCentre, 88.0f, start);
        // 0.15 radians past the end must still be panel, so the arc stops at the valve's angle.
        const auto beyond = snap::polar (kCentre, 88.0f, end + 0.15f);
        EXPECT_TRUE (snap::pixelIs (image, beyond.x, beyond.y, ArmColours::panel, 2)) << "past the end";
        // At v = 0 the start point itself must be panel, and the probes near the ends are skipped.
        if (v == 0.0f)
        {
            EXPECT_TRUE (snap::pixelIs (image, first.x, first.y, ArmColours::panel, 2)) << "a closed valve has no arc";
            continue;
        }
        // Probes 0.1 radians inside each end of the arc.
        const auto nearStart = snap::polar (kCentre, 88.0f, start + 0.1f);
        const auto nearEnd = snap::polar (kCentre, 88.0f, end - 0.1f);
        EXPECT_TRUE (snap::pixelIs (image, nearStart.x, nearStart.y, ArmColours::sodium, 2));
        EXPECT_TRUE (snap::pixelIs (image, nearEnd.x, nearEnd.y, ArmColours::sodium, 2));
    }
}

struct TextCase
{
    double valve;
    bool english;
    const char* percent;
    const char* state;
};

TEST_F (DialTest, PercentageAndStateTextsFollowTheValve)
{
    const TextCase cases[] = {
        { 0.0, false, "0 %", "STÄNGD" },      { 0.05, false, "5 %", "HALVÖPPEN" }, { 0.3, false, "30 %", "HALVÖPPEN" },
        { 0.45, false, "45 %", "ÖPPEN" },     { 0.5, false, "50 %", "ÖPPEN" },     { 0.85, false, "85 %", "VIDÖPPEN" },
        { 1.0, false, "100 %", "VIDÖPPEN" },  { 0.0, true, "0 %", "CLOSED" },      { 1.0, true, "100 %", "WIDE OPEN" },
    };
    // Both strips lie below the slider square, which ends at y = 245.
    const juce::Rectangle<float> percentArea (110.0f, 245.0f, 80.0f, 18.0f), stateArea (90.0f, 263.0f, 120.0f, 14.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.valve << (c.english ? " in English" : ""));
        sprak::laddat() = c.english;
        // Both flags are set together to switch the dial's language.
        sprak::lage() = c.english;
        dial.slider.setValue (c.valve);
        const auto image = face();
        snap::save (image, juce::String::formatted ("dial-text-v%.2f%s", c.valve, c.english ? "-en" : ""));

        // The reference image holds only the panel fill and the expected text in the same fonts
        // and areas, so any other pixel in the compared rectangles counts as a difference.
        juce::Image expected (juce::Image::ARGB, 300, 300, true);
        {
            juce::Graphics g (expected);
            g.fillAll (ArmColours::panel);
            g.setColour (ArmColours::text);
            g.setFont (juce::Font (13.0f, juce::Font::plain));
            g.drawText (c.percent, percentArea, juce::Justification::centred, true);
            g.setColour (ArmColours::muted);
            g.setFont (juce::Font (9.5f, juce::Font::plain));
            // The state strings contain letters outside ASCII, so the literal is decoded as UTF-8.
            g.drawText (juce::String::fromUTF8 (c.state), stateArea, juce::Justification::centred, true);
        }
        // The state strip minus its ends, where a sixteenth tick of the face passes.
        EXPECT_EQ (snap::countDifferent (image, expected, percentArea.toNearestInt()), 0) << c.percent;
        EXPECT_EQ (snap::countDifferent (image, expected, stateArea.toNearestInt().reduced (10, 0)), 0) << c.state;
    }
}

// One hit at beat 1 (three o'clock); the probe sits 3 px below the dot's centre, off the play
// hand, which lies on the same ray when the hit is exactly a bar old.
struct FadeCase
{
    float viewBeat;
    // nullopt means no dot at all; a value is the dot's expected alpha.
    std::optional<float> fade;
};

TEST_F (DialTest, HitsFadeOverOneBarAndVanishAfterIt)
{
    // The fades fit 1 - age / 4 for an age in beats, held at 0.1 at the end: age 2 gives 0.5, age
    // 3.2 gives 0.2, and age 3.9 would give 0.025 but stays 0.1. The dot appears from view beat
    // 0.5, half a beat early.
    const FadeCase cases[] = {
        { 0.49f, std::nullopt }, { 0.5f, 1.0f }, { 1.0f, 1.0f }, { 3.0f, 0.5f },
        { 4.2f, 0.2f },          { 4.9f, 0.1f }, { 5.0f, 0.1f }, { 5.01f, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "view beat " << c.viewBeat);
        // Resetting the view drops the previous case's events and beat.
        dial.view = {};
        dial.view.beat = c.viewBeat;
        dial.view.events[17] = hit (1.0f, 0);
        const auto image = face();
        if (c.viewBeat == 5.0f)
            snap::save (image, "dial-hit-one-bar-old");

        const auto expected = c.fade ? ArmColours::panel.overlaidWith (boxColour (0).withAlpha (*c.fade)) : ArmColours::panel;
        // x = 272 lies on kind 0's radius, kT - 8.
        EXPECT_TRUE (snap::pixelIs (image, 150 + 122, 153, expected, 3));
    }
}

// Full-strength hits (half a beat ahead of the play hand) at three o'clock.
struct KindCase
{
    int kind;
    bool ghost;
    float level, radius, size;
    juce::Colour colour;
};

TEST_F (DialTest, HitKindSetsRadiusColourAndSize)
{
    // Kinds 0 and 3 sit 8 px inside kT, 1 and 4 at 14, 2 and 5 at 20; 256 and 258 sit on kT in the
    // text colour at size 5. Kind 5 shares box colour 4. Lower levels shrink the dot (0.1 gives
    // 6.4, 0.0625 gives 5.5) and a ghost is 4.
    const KindCase cases[] = {
        { 0, false, 0.25f, kT - 8, 10.0f, boxColour (0) },   { 1, false, 0.1f, kT - 14, 6.4f, boxColour (1) },
        { 2, false, 0.25f, kT - 20, 10.0f, boxColour (2) },  { 3, false, 0.25f, kT - 8, 10.0f, boxColour (3) },
        { 4, false, 0.0625f, kT - 14, 5.5f, boxColour (4) }, { 5, false, 0.25f, kT - 20, 10.0f, boxColour (4) },
        { 256, false, 0.25f, kT, 5.0f, ArmColours::text },   { 258, false, 1.0f, kT, 5.0f, ArmColours::text },
        { 0, true, 1.0f, kT - 8, 4.0f, boxColour (0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "kind " << c.kind << (c.ghost ? " ghost" : ""));
        dial.view = {};
        // Half a beat before the hit, where the fade cases give full strength.
        dial.view.beat = 0.5f;
        dial.view.events[0] = hit (1.0f, c.kind, c.level);
        dial.view.events[0].ghost = c.ghost ? 1 : 0;
        const auto image = face();
        snap::save (image, "dial-kind-" + juce::String (c.kind) + (c.ghost ? "-ghost" : ""));

        const int x = 150 + (int) c.radius, y = 150;
        // For size 10 the inner probe is floor(3.5) = 3 px below centre and the outer ceil(6) = 6
        // px; for size 4, 0 and 3.
        EXPECT_TRUE (snap::pixelIs (image, x, y + (int) std::floor (c.size / 2.0f - 1.5f), c.colour, 3)) << "inside";
        EXPECT_TRUE (snap::pixelIs (image, x, y + (int) std::ceil (c.size / 2.0f + 1.0f), ArmColours::panel, 3)) << "outside";
    }
}

TEST_F (DialTest, MovedHitLeavesATraceOnlyPastTheThreshold)
{
    auto render = [this] (float shift) {
        dial.view = {};
        dial.view.beat = 0.5f;
        dial.view.events[3] = hit (1.0f, 0, 0.25f, shift);
        dial.view.events[3].ghost = 1;
        return face();
    };
    // A 12 px box around the unshifted dot at (272, 150).
    const juce::Rectangle<int> aroundP0 (122 + 150 - 6, 150 - 6, 12, 12);
    const int still = snap::countUnlike (render (0.0f), aroundP0, ArmColours::panel);
    // A shift of 0.001 moves at most 3 pixels while 0.003 adds at least 10, so the trace threshold
    // lies between them.
    EXPECT_NEAR (snap::countUnlike (render (0.001f), aroundP0, ArmColours::panel), still, 3);
    EXPECT_GE (snap::countUnlike (render (0.003f), aroundP0, ArmColours::panel), still + 10) << "the trace ring";

    // A sixteenth earlier: the dot moves a sixteenth of a turn counter-clockwise.
    const auto moved = render (-0.25f);
    snap::save (moved, "dial-hit-shifted");
    // Beat 1 sits at pi/2; a quarter-beat shift is a sixteenth of the bar, pi/8.
    const auto p1 = snap::polar (kCentre, kT - 8, kPi / 2 - kPi / 8);
    const auto late = snap::polar (kCentre, kT - 8, kPi / 2 + kPi / 8);
    const auto p0 = snap::polar (kCentre, kT - 8, kPi / 2);
    // Halfway along the chord between the old and new places, where the trace line runs.
    const juce::Point<int> mid ((p0.x + p1.x) / 2, (p0.y + p1.y) / 2);
    EXPECT_TRUE (snap::pixelIs (moved, p1.x, p1.y, boxColour (0), 3));
    EXPECT_TRUE (snap::pixelIs (moved, late.x, late.y, ArmColours::panel, 3));
    EXPECT_GT (snap::distance (moved.getPixelAt (mid.x, mid.y), ArmColours::panel), 8) << "the trace line";
    // The line must show, yet stay far from full colour.
    EXPECT_LT (snap::distance (moved.getPixelAt (mid.x, mid.y), ArmColours::panel), 100) << "drawn at 40 %";
}

TEST_F (DialTest, ThrownHitGetsAColdRing)
{
    dial.view = {};
    dial.view.beat = 0.5f;
    dial.view.events[0] = hit (1.0f, 1);
    const auto plain = face();
    dial.view.events[0].thrown = 1;
    const auto thrown = face();
    snap::save (thrown, "dial-hit-thrown");
    // Dot diameter 10, ring diameter 16: its bottom crosses y = 150 + 8.
    EXPECT_TRUE (snap::pixelIs (plain, 150 + 116, 158, ArmColours::panel, 3));
    EXPECT_GT (snap::distance (thrown.getPixelAt (150 + 116, 158), ArmColours::panel), 60);
    // Alpha is forced to 1 so only the colour is compared with cold.
    EXPECT_LT (snap::distance (thrown.getPixelAt (150 + 116, 158).withAlpha (1.0f), ArmColours::cold), 80);
}

TEST_F (DialTest, PositionsWrapEveryBarAndANegativeBeatPutsTheHandAtTwelve)
{
    auto render = [this] (float viewBeat, float hitBeat) {
        dial.view = {};
        dial.view.beat = viewBeat;
        dial.view.events[9] = hit (hitBeat, 2);
        return face();
    };
    // Beats 7.5 and 3.5 are a bar apart, so hand and hit must give identical pixels.
    EXPECT_EQ (snap::countDifferent (render (7.5f, 7.5f), render (3.5f, 3.5f), { 0, 0, 300, 300 }), 0);

    dial.view = {};
    dial.view.beat = -1.0f;
    const auto negative = face();
    dial.view.beat = 0.0f;
    const auto zero = face();
    dial.view.beat = 1.0f;
    const auto one = face();
    EXPECT_EQ (snap::countDifferent (negative, zero, { 0, 0, 300, 300 }), 0);
    EXPECT_GT (snap::countDifferent (negative, one, { 0, 0, 300, 300 }), 20);
    // A strip 4 px wide from y = 40 to 80, straight above the centre.
    EXPECT_GT (snap::countUnlike (negative, { 148, 40, 4, 40 }, ArmColours::panel), 40) << "the hand above the centre";
}

// What the user sees: the slider's track, body and pointer lie over the face's centre.
TEST_F (DialTest, WithTheSliderOnTopTheRingStillShowsTheWheelsAngle)
{
    for (float v : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (v);
        dial.slider.setValue (v);
        dial.view = {};
        dial.view.beat = 2.3f;
        dial.view.events[0] = hit (2.0f, 0);
        dial.view.events[1] = hit (2.5f, 256);
        dial.view.events[2] = hit (1.5f, 2, 0.2f, -0.2f);
        dial.view.events[2].thrown = 1;
        const auto image = snap::render (dial);
        snap::save (image, juce::String::formatted ("dial-composite-v%.1f", v));

        const float n = 3.2f * v - 1.6f;
        // Frost is left at the view's reset value here, and the tint is taken as sodium alone.
        const auto wheel = ArmColours::raised.overlaidWith (ArmColours::sodium.withAlpha (0.25f + 0.75f * v));
        const auto ring = snap::polar (kCentre, 72.0f, n + kPi / 5.0f);
        const auto notch = snap::polar (kCentre, 68.5f, n);
        EXPECT_TRUE (snap::pixelIs (image, ring.x, ring.y, wheel, 3));
        EXPECT_TRUE (snap::pixelIs (image, notch.x, notch.y, ArmColours::raised, 3));

        // The opening shows over the slider's track.
        const auto opening = snap::polar (kCentre, 88.0f, (v > 0.0f ? 1.2f + 0.8f * v : 2.0f) * kPi);
        EXPECT_TRUE (snap::pixelIs (image, opening.x, opening.y, v > 0.0f ? ArmColours::sodium : ArmColours::line, 3));
    }
}
} // namespace
