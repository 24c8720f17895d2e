/*
 * Tests GuldTimeline, the component that draws a GuldRecorder's ring as an overview strip with a
 * selection, and offers buttons for bookmarks, recall and WAV export. Each test prepares a
 * recorder, fills it through record, builds a timeline with a fixed palette, and drives it by
 * calling timerCallback, mouse handlers and button callbacks directly. Expectations are worked
 * numbers for several behaviours: how the selection follows the live end, pinning by press and
 * drag, label and idle text in both languages, click versus drag on the WAV button, button layout,
 * bookmark recall and painted pixel colours. Exports go under a per-test HOME, and host hooks such
 * as startDrag and openFolder are replaced by lambdas that record their calls.
 */
#include "PerTestHome.h"
#include "RecorderPattern.h"
#include "family/GuldTimeline.h"
#include "language/Sprak.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using vk::GuldRecorder;
using vk::GuldTimeline;

// The palette the plug-in passes: panel, line, sodium at 0.8, cold, concrete, text, muted, sodium.
const vk::GuldPalette kPalette { juce::Colour (0xff171c1f), juce::Colour (0xff283035),
                                 juce::Colour (0xff6fd3e8).withAlpha (0.8f), juce::Colour (0xffe07a3c),
                                 juce::Colour (0xffe8f6fa), juce::Colour (0xffd9dcd8),
                                 juce::Colour (0xff8a959a), juce::Colour (0xff6fd3e8) };

// The panel's timeline is 876 x 100: the strip is then (10, 36, 856, 56).
constexpr int kWidth = 876;
constexpr int kHeight = 100;
constexpr float kStripX = 10.0f;
constexpr float kStripW = 856.0f;
// The strip spans y 36 to 92, so its middle row is 64.
constexpr float kStripMidY = 64.0f;


// Builds a left-button event on c at `at`, with the press at `down`. It counts as dragged whenever
// the two differ, and clicks sets the click count for double-click cases.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::Point<float> down, int clicks = 1)
{
    const juce::Time now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, down, now, clicks, at != down);
}

// The x of the strip that frameAt maps to the fraction `along` of the ring.
float stripX (double along) { return kStripX + (float) along * kStripW; }

// The language for one test; the previous state comes back afterwards.
class Language
{
public:
    // Saves both sprak flags, then sets laddat to true and lage to the requested choice; the
    // destructor puts the saved values back, so each test leaves the language as it found it.
    explicit Language (bool english)
    {
        sprak::lage(); // settles the system default first, so it is not read over ours later
        savedLoaded = sprak::laddat();
        savedEnglish = sprak::lage();
        sprak::laddat() = true;
        sprak::lage() = english;
    }

    ~Language()
    {
        sprak::laddat() = savedLoaded;
        sprak::lage() = savedEnglish;
    }

private:
    bool savedLoaded = false;
    bool savedEnglish = false;
};

class Timeline : public PerTestHome
{
protected:
    Timeline() : PerTestHome ("guld-timeline") {}

    // What the exports wrote: the desktop's libraries may leave caches of their own in HOME.
    std::vector<fs::path> filesBelow() const
    {
        std::vector<fs::path> files;
        // Only Music below HOME is searched. When nothing was exported the folder may not exist,
        // and the list is empty.
        if (fs::exists (home / "Music"))
            for (const auto& entry : fs::recursive_directory_iterator (home / "Music"))
                if (entry.is_regular_file())
                    files.push_back (entry.path());
        return files;
    }
};

//==============================================================================
struct FollowCase
{
    const char* name;
    double rate;
    int minutes;
    double bpm;
    uint64_t recorded;
    uint64_t selStart; // selEnd is always the newest frame
};

void PrintTo (const FollowCase& c, std::ostream* os) { *os << c.name; }

class TimelineFollow : public ::testing::TestWithParam<FollowCase>
{
};

TEST_P (TimelineFollow, UntouchedSelectionIsTheLast32BarsClampedToTheRecording)
{
    const auto c = GetParam();
    GuldRecorder r;
    r.prepare (c.rate, c.minutes);
    r.bpm.store (c.bpm);
    record (r, c.recorded);
    GuldTimeline tl (r, kPalette);
    tl.setSize (kWidth, kHeight);

    // One timer tick lets the unpinned selection follow the live end.
    tl.timerCallback();

    EXPECT_FALSE (tl.pinned);
    EXPECT_EQ (tl.selEnd, c.recorded);
    // At 120 bpm, 32 bars of four beats are 64 s, or 3,072,000 frames at 48 kHz. At 41 bpm, 128 ×
    // 60 / 41 = 187.317 s becomes 1,498,536 frames after truncation. Below 40 bpm the window stays
    // at 192 s.
    EXPECT_EQ (tl.selStart, c.selStart);
}

// 32 bars at 120 bpm are 64 s; at 40 bpm and below 192 s; at 41 bpm 7680 / 41 s.
// A one-minute ring at 8 kHz holds 479232 frames.
INSTANTIATE_TEST_SUITE_P (
    Cases, TimelineFollow,
    ::testing::Values (FollowCase { "Bpm120Is64Seconds", 48000.0, 5, 120.0, 3360000, 3360000 - 3072000 },
                       FollowCase { "Bpm41IsJustUnder192Seconds", 8000.0, 5, 41.0, 1600000, 1600000 - 1498536 },
                       FollowCase { "Bpm40Is192Seconds", 8000.0, 5, 40.0, 1600000, 1600000 - 1536000 },
                       FollowCase { "Bpm20StaysAt192Seconds", 8000.0, 5, 20.0, 1600000, 1600000 - 1536000 },
                       FollowCase { "LessRecordedThanTheWindowStartsAtZero", 8000.0, 5, 120.0, 240000, 0 },
                       FollowCase { "RingShorterThanTheWindowStartsAtTheOldestFrame", 8000.0, 1, 120.0, 800000,
                                    800000 - 479232 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (Timeline, UntouchedSelectionExportsExactlyItsFramesAsWav)
{
    GuldRecorder r;
    r.prepare (48000.0, 5);
    r.bpm.store (120.0);
    // 70 s at 48 kHz, so the 64-second window starts at frame 288000.
    record (r, 3360000); // 70 s
    GuldTimeline tl (r, kPalette);
    tl.name = "SPJALL";
    tl.timerCallback();

    // makeFile is expected to return a WAV of the selection, already written into this test's
    // export folder.
    const juce::File file = tl.wavButton.makeFile();

    ASSERT_EQ (file.getParentDirectory().getFullPathName().toStdString(), folder().string());
    juce::WavAudioFormat wav;
    // The second argument lets the format delete the stream if opening fails.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    // Exactly the 3,072,000 selected frames, none more or fewer.
    ASSERT_EQ (reader->lengthInSamples, 3072000);
    juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);

    // 16-bit values lie 256 steps of 24 bits apart, so a frame off by one shows at once.
    double worst = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (audio.getSample (ch, i) - patternAt (288000 + (uint64_t) i, ch) / 32767.0));
    // Two 24-bit steps: a correct export stays well inside this, while a shift of one frame would
    // exceed it at once.
    EXPECT_LE (worst, 2.0 / 8388608.0);
}

//==============================================================================
TEST (TimelineSelection, PressInTheStripPinsDragsSpanFromTheAnchorAndDoubleClickFollowsAgain)
{
    GuldRecorder r;
    r.prepare (8000.0, 1); // 479232 frames
    r.bpm.store (120.0);
    record (r, 800000);    // full: the strip starts at frame 320768
    GuldTimeline tl (r, kPalette);
    tl.setSize (kWidth, kHeight);
    tl.timerCallback();
    // The ring is full, so its oldest frame is 800000 - 479232 = 320768. The 64-second window,
    // 512000 frames, is longer than the ring, so the selection starts at the oldest frame.
    const uint64_t oldest = 800000 - 479232;
    ASSERT_EQ (tl.selStart, oldest);

    // Title, button row, and just past the strip's right and bottom edges.
    for (const auto at : { juce::Point<float> (30, 15), juce::Point<float> (700, 15),
                           juce::Point<float> (866, 60), juce::Point<float> (400, 92) })
    {
        // Presses outside the strip neither pin nor move the selection; x 866 and y 92 lie just
        // past its right and bottom edges.
        tl.mouseDown (mouseAt (tl, at, at));
        EXPECT_FALSE (tl.pinned) << at.toString();
        EXPECT_EQ (tl.selStart, oldest);
        EXPECT_EQ (tl.selEnd, 800000u);
    }

    const auto middle = juce::Point<float> (stripX (0.5), kStripMidY);
    tl.mouseDown (mouseAt (tl, middle, middle));
    EXPECT_TRUE (tl.pinned);
    // Half of 479232 frames is 239616. The press pins and collapses the selection onto an anchor
    // there.
    EXPECT_EQ (tl.anchor, oldest + 239616);
    EXPECT_EQ (tl.selStart, tl.anchor);
    EXPECT_EQ (tl.selEnd, tl.anchor);

    // One pixel in is 479232 / 856 = 559.85 frames, rounded down.
    tl.mouseDrag (mouseAt (tl, { kStripX + 1.0f, kStripMidY }, middle));
    EXPECT_EQ (tl.selStart, oldest + 559);
    // A quarter of the ring is 119808 frames. The drag went left of the anchor, so the anchor
    // stays the end.
    tl.mouseDrag (mouseAt (tl, { stripX (0.25), kStripMidY }, middle));
    EXPECT_EQ (tl.selStart, oldest + 119808);
    EXPECT_EQ (tl.selEnd, tl.anchor);

    // Pinned: the live end moves on without the selection.
    record (r, 8000);
    // Pinned ends stay absolute frame numbers even though the ring's oldest frame moved on by
    // 8000.
    tl.timerCallback();
    EXPECT_EQ (tl.selStart, oldest + 119808);
    EXPECT_EQ (tl.selEnd, oldest + 239616);

    // A press on the title keeps the anchor; dragging past the strip's end reaches the newest frame.
    const auto title = juce::Point<float> (30, 15);
    tl.mouseDown (mouseAt (tl, title, title));
    // x 990 is past the strip's right edge, so the dragged end clamps to the newest frame, 808000;
    // the anchor kept from the earlier press becomes the start.
    tl.mouseDrag (mouseAt (tl, { 990, 15 }, title));
    EXPECT_EQ (tl.selStart, oldest + 239616);
    EXPECT_EQ (tl.selEnd, 808000u);

    // The second press of a double-click pins once more before the double-click lets go.
    tl.mouseDown (mouseAt (tl, middle, middle, 2));
    // The double-click unpins and the selection follows again. The window is longer than the ring,
    // so it spans 808000 - 479232 to 808000.
    tl.mouseDoubleClick (mouseAt (tl, middle, middle, 2));
    EXPECT_FALSE (tl.pinned);
    EXPECT_EQ (tl.selStart, 808000u - 479232);
    EXPECT_EQ (tl.selEnd, 808000u);

    // Unpinned, a drag selects nothing.
    tl.mouseDrag (mouseAt (tl, { stripX (0.1), kStripMidY }, title));
    EXPECT_EQ (tl.selStart, 808000u - 479232);
}

//==============================================================================
TEST (TimelineText, SelectionLabelGivesSecondsAndBarsInTheCurrentLanguage)
{
    GuldRecorder r;
    r.prepare (48000.0, 5);
    GuldTimeline tl (r, kPalette);

    // At 48 kHz, 153600 frames are 3.2 s. At 150 bpm a four-beat bar is 1.6 s, giving 2.0 bars. An
    // empty selection gives an empty label.
    const struct
    {
        bool english;
        double bpm;
        uint64_t frames;
        const char* label;
    } cases[] = {
        { true, 150.0, 153600, "3.2 s  ·  2.0 bars" },
        { false, 150.0, 153600, "3.2 s  ·  2.0 takter" },
        { true, 120.0, 3072000, "64.0 s  ·  32.0 bars" },
        { true, 120.0, 0, "" },
    };
    for (const auto& c : cases)
    {
        // A fresh Language per case; its destructor restores the flags before the next case.
        Language language (c.english);
        r.bpm.store (c.bpm);
        tl.selStart = 1000;
        tl.selEnd = 1000 + c.frames;
        EXPECT_EQ (tl.selectionLabel(), juce::String::fromUTF8 (c.label));
    }
}

TEST (TimelineText, IdleLineNamesTheRecorderLengthInMinutes)
{
    // 44100 Hz for 5 minutes gives 13,229,056 frames, 4.9996 minutes, which is shown as 5 rather
    // than 4. An unprepared recorder has capacity 0 and shows 0 minutes.
    const struct
    {
        bool english;
        double rate;
        int minutes; // 0: not prepared
        const char* line;
    } cases[] = {
        { true, 48000.0, 5, "always on · last 5 min · select and drag out" },
        { true, 44100.0, 5, "always on · last 5 min · select and drag out" }, // 4.9996 minutes
        { true, 48000.0, 0, "always on · last 0 min · select and drag out" },
        { false, 48000.0, 10, "alltid på · senaste 10 min · markera och dra ut" },
    };
    for (const auto& c : cases)
    {
        Language language (c.english);
        GuldRecorder r;
        if (c.minutes > 0)
            r.prepare (c.rate, c.minutes);
        GuldTimeline tl (r, kPalette);
        // statusLine is given the current millisecond counter, against which a transient status is
        // timed.
        EXPECT_EQ (tl.statusLine (juce::Time::getMillisecondCounter()), juce::String::fromUTF8 (c.line));
    }
}

//==============================================================================
struct GestureCase
{
    const char* name;
    uint64_t recorded;
    juce::Point<float> down;
    std::vector<juce::Point<float>> path; // drag positions, the last one is the release
    bool drags;
    bool saves;
};

void PrintTo (const GestureCase& c, std::ostream* os) { *os << c.name; }

class TimelineGesture : public Timeline, public ::testing::WithParamInterface<GestureCase>
{
};

// Drags and folder openings are caught here instead of reaching a desktop.
TEST_P (TimelineGesture, SixPixelsDragTheFileOutAndAClickSavesItAndOpensTheFolder)
{
    const auto c = GetParam();
    Language swedish (false);
    GuldRecorder r;
    r.prepare (48000.0, 1);
    r.bpm.store (120.0);
    record (r, c.recorded);
    GuldTimeline tl (r, kPalette);
    tl.name = "SPJALL";
    tl.setSize (kWidth, kHeight);
    tl.timerCallback();

    struct Drag
    {
        juce::StringArray files;
        juce::Component* source = nullptr;
        std::function<void()> done;
    };
    std::vector<Drag> drags;
    // Stands in for the desktop drag: it stores what would be dragged along with the completion
    // callback, and reports the drag as started.
    tl.wavButton.startDrag = [&] (const juce::StringArray& files, juce::Component* source, std::function<void()> done) {
        drags.push_back ({ files, source, std::move (done) });
        return true;
    };
    std::vector<juce::File> opened;
    juce::String statusWhenOpened;
    // Captures the folder and the status at the moment of opening, so the save message must
    // already be set by then.
    tl.openFolder = [&] (const juce::File& f) {
        opened.push_back (f);
        statusWhenOpened = tl.status;
    };

    auto& button = tl.wavButton;
    // In the cases, (3, 4) is 5 pixels and (5, 2) is 5.39, rounding to 5: both are clicks. (6, 0)
    // is 6 and (4, 4) is 5.66, rounding to 6: both are drags. The press at x 2 released at x -3
    // moves 5 pixels but ends off the button, so it saves nothing.
    button.mouseDown (mouseAt (button, c.down, c.down));
    for (const auto& at : c.path)
        button.mouseDrag (mouseAt (button, at, c.down));
    // dragging is checked before release, and mouseUp must always clear it.
    EXPECT_EQ (button.dragging, c.drags);
    button.mouseUp (mouseAt (button, c.path.back(), c.down));
    EXPECT_FALSE (button.dragging);

    const auto files = filesBelow();
    // A drag writes the file it drags and a click writes the file it saves. A drag dropped back on
    // the button still writes only one file, and with nothing recorded neither writes anything.
    ASSERT_EQ (files.size(), c.drags || c.saves ? 1u : 0u);

    ASSERT_EQ (drags.size(), c.drags ? 1u : 0u);
    if (c.drags)
    {
        EXPECT_EQ (drags[0].files, juce::StringArray (juce::String (files[0].string())));
        EXPECT_EQ (drags[0].source, &button);
    }

    ASSERT_EQ (opened.size(), c.saves ? 1u : 0u);
    if (c.saves)
    {
        EXPECT_EQ (files[0].parent_path(), folder());
        EXPECT_EQ (opened[0].getFullPathName().toStdString(), folder().string());
        const juce::String message = "Sparad: " + juce::String (files[0].filename().string());
        EXPECT_EQ (statusWhenOpened, message);
        // The save message lasts 4000 ms from statusTime: it is shown at +3999 and replaced by the
        // idle line at +4000.
        EXPECT_EQ (tl.statusLine (tl.statusTime + 3999), message);
        EXPECT_EQ (tl.statusLine (tl.statusTime + 4000), juce::String::fromUTF8 ("alltid på · senaste 1 min · markera och dra ut"));
    }
    else
    {
        EXPECT_TRUE (tl.status.isEmpty());
    }
}

// The button is 86 x 22; distances are rounded to whole pixels.
INSTANTIATE_TEST_SUITE_P (
    Cases, TimelineGesture,
    ::testing::Values (
        GestureCase { "Moved5PixelsIsAClick", 96000, { 20, 10 }, { { 23, 14 } }, false, true },
        GestureCase { "Moved5Point4PixelsIsAClick", 96000, { 20, 10 }, { { 25, 12 } }, false, true },
        GestureCase { "Moved6PixelsIsADrag", 96000, { 20, 10 }, { { 26, 10 } }, true, false },
        GestureCase { "Moved5Point7PixelsRoundsToADrag", 96000, { 20, 10 }, { { 24, 14 } }, true, false },
        GestureCase { "ShortPressReleasedOutsideSavesNothing", 96000, { 2, 10 }, { { -3, 10 } }, false, false },
        GestureCase { "DragDroppedBackOnTheButtonWritesOnlyTheDraggedFile", 96000, { 20, 10 },
                      { { 40, 10 }, { 60, 12 }, { 22, 10 } }, true, false },
        GestureCase { "ClickWithNothingRecordedSavesNothing", 0, { 20, 10 }, { { 20, 10 } }, false, false },
        GestureCase { "DragWithNothingRecordedStartsNothing", 0, { 20, 10 }, { { 40, 10 } }, false, false }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (Timeline, DragEndsWhenTheDesktopSaysSoAndOnlyOneFileLeavesPerGesture)
{
    GuldRecorder r;
    r.prepare (48000.0, 1);
    record (r, 48000);
    GuldTimeline tl (r, kPalette);
    tl.name = "SPJALL";
    tl.setSize (kWidth, kHeight);
    tl.timerCallback();
    std::vector<std::function<void()>> ends;
    tl.wavButton.startDrag = [&] (const juce::StringArray&, juce::Component*, std::function<void()> done) {
        ends.push_back (std::move (done));
        return true;
    };

    auto& button = tl.wavButton;
    const juce::Point<float> down (20, 10);
    button.mouseDown (mouseAt (button, down, down));
    button.mouseDrag (mouseAt (button, { 30, 10 }, down));
    ASSERT_EQ (ends.size(), 1u);
    EXPECT_TRUE (button.dragging);
    // Calling the stored completion callback ends the drag as the desktop would.
    ends[0]();
    EXPECT_FALSE (button.dragging);

    // Further movement in the same gesture must not start a second drag.
    button.mouseDrag (mouseAt (button, { 50, 10 }, down));
    EXPECT_EQ (ends.size(), 1u);

    // A desktop that refuses the drag leaves nothing under way.
    button.mouseUp (mouseAt (button, { 50, 10 }, down));
    // When startDrag returns false, the button must not think a drag is under way.
    tl.wavButton.startDrag = [] (const juce::StringArray&, juce::Component*, std::function<void()>) { return false; };
    button.mouseDown (mouseAt (button, down, down));
    button.mouseDrag (mouseAt (button, { 30, 10 }, down));
    EXPECT_FALSE (button.dragging);
}

//==============================================================================
struct LayoutCase
{
    const char* name;
    int width, height;
    bool showMidi;
    juce::Rectangle<int> bookmark, recall, wav, midi, strip;
};

void PrintTo (const LayoutCase& c, std::ostream* os) { *os << c.name; }

class TimelineLayout : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P (TimelineLayout, ButtonsTakeNinetyPixelSlotsFromTheRightAndTheStripFillsTheRest)
{
    const auto c = GetParam();
    GuldRecorder r;
    GuldTimeline tl (r, kPalette);
    // Set before setSize, so the layout made for the new size already knows whether the MIDI slot
    // exists.
    tl.showMidi = c.showMidi;
    tl.setSize (c.width, c.height);

    EXPECT_EQ (tl.bookmarkButton.getBounds(), c.bookmark);
    EXPECT_EQ (tl.recallButton.getBounds(), c.recall);
    EXPECT_EQ (tl.wavButton.getBounds(), c.wav);
    EXPECT_EQ (tl.midiButton.isVisible(), c.showMidi);
    if (c.showMidi)
    {
        EXPECT_EQ (tl.midiButton.getBounds(), c.midi);
    }
    EXPECT_EQ (tl.strip, c.strip);
}

// With MIDI the four buttons sit 90 pixels apart, 86 wide, the last ending at 864; without it the
// three sit at 588, 678 and 768. At 200 x 30 the third slot starts at 192 with zero width, the
// buttons are 14 high and the strip has zero height.
INSTANTIATE_TEST_SUITE_P (
    Cases, TimelineLayout,
    ::testing::Values (
        LayoutCase { "PanelSizeWithMidi", 876, 100, true, { 508, 8, 86, 22 }, { 598, 8, 86, 22 }, { 688, 8, 86, 22 },
                     { 778, 8, 86, 22 }, { 10, 36, 856, 56 } },
        LayoutCase { "PanelSizeWithoutMidi", 876, 100, false, { 588, 8, 86, 22 }, { 678, 8, 86, 22 },
                     { 768, 8, 86, 22 }, {}, { 10, 36, 856, 56 } },
        LayoutCase { "NarrowAndLowTheLastSlotShrinksToNothing", 200, 30, false, { 12, 8, 86, 14 },
                     { 102, 8, 86, 14 }, { 192, 8, 0, 14 }, {}, { 10, 28, 180, 0 } }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct RecallCase
{
    const char* name;
    std::vector<vk::GuldBookmark> bookmarks;
    int recalled; // -1: none
};

void PrintTo (const RecallCase& c, std::ostream* os) { *os << c.name; }

class TimelineRecall : public ::testing::TestWithParam<RecallCase>
{
};

TEST_P (TimelineRecall, RecallTakesTheNewestBookmarkInTheSelectionElseTheNewestOfAll)
{
    const auto c = GetParam();
    Language swedish (false);
    GuldRecorder r;
    GuldTimeline tl (r, kPalette);
    tl.selStart = 1000;
    tl.selEnd = 2000;
    std::vector<int> recalled;
    tl.bookmarkCount = (int) c.bookmarks.size();
    // Each bookmark in the cases is a position and a flag; the cases treat a false flag as
    // invalid.
    tl.bookmarkAt = [&] (int i) { return c.bookmarks[(size_t) i]; };
    tl.recallBookmark = [&] (int i) { recalled.push_back (i); };

    // onClick is called directly; a successful recall also sets the status to the recall message
    // in the chosen language.
    tl.recallButton.onClick();

    EXPECT_EQ (recalled, c.recalled >= 0 ? std::vector<int> { c.recalled } : std::vector<int> {});
    EXPECT_EQ (tl.status, c.recalled >= 0 ? juce::String::fromUTF8 ("Återkallat bokmärke") : juce::String());
}

// The selection 1000 to 2000 includes both ends. "Newest" means the greatest position among valid
// bookmarks, with ties going to the lower index. Only when no valid bookmark lies inside does the
// greatest valid position overall win.
INSTANTIATE_TEST_SUITE_P (
    Cases, TimelineRecall,
    ::testing::Values (
        RecallCase { "NewestInsideWins", { { 500, true }, { 1800, true }, { 1500, true }, { 2500, true } }, 1 },
        RecallCase { "BothEndsAreInside", { { 2001, true }, { 2000, true }, { 999, true } }, 1 },
        RecallCase { "StartIsInside", { { 999, true }, { 1000, true } }, 1 },
        RecallCase { "EqualPositionsTheLowerIndexWins", { { 1200, true }, { 1500, true }, { 1500, true } }, 1 },
        RecallCase { "NoneInsideTakesTheNewestValid", { { 500, true }, { 3000, false }, { 2500, true }, { 2500, true } }, 2 },
        RecallCase { "InvalidInsideIsPassedOver", { { 1500, false }, { 300, true } }, 1 },
        RecallCase { "NoValidBookmarkRecallsNothing", { { 1500, false } }, -1 },
        RecallCase { "NoBookmarksRecallsNothing", {}, -1 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (TimelineRecall, WithoutHostHooksTheZazoAndRecallButtonsDoNothing)
{
    GuldRecorder r;
    GuldTimeline tl (r, kPalette);
    // A count is set but bookmarkAt and recallBookmark are not, so both clicks must do nothing and
    // leave the status empty.
    tl.bookmarkCount = 3; // hooks still empty
    tl.bookmarkButton.onClick();
    tl.recallButton.onClick();
    EXPECT_TRUE (tl.status.isEmpty());

    int bookmarks = 0;
    // Once onBookmark is set, a click on the bookmark button calls it once.
    tl.onBookmark = [&] { ++bookmarks; };
    tl.bookmarkButton.onClick();
    EXPECT_EQ (bookmarks, 1);
}

//==============================================================================
// Three minutes of pulses with a silent stretch from 60 to 80 s, on a five-minute ring.
void recordPulses (GuldRecorder& r)
{
    const double rate = r.sampleRate;
    // 180 s of a 220 Hz tone. From 60 to 80 s the level is 0, but it is still written with playing
    // set, so the silence is recorded.
    for (uint64_t i = 0; i < (uint64_t) (180 * rate); ++i)
    {
        const double t = (double) i / rate;
        // beat is the fractional part of 2t, so a pulse starts every half second and decays
        // exponentially; the slow sine varies its height.
        const double beat = t * 2.0 - std::floor (t * 2.0);
        const double level = (t >= 60.0 && t < 80.0) ? 0.0
                                                     : 0.2 + 0.7 * std::exp (-6.0 * beat) * (0.6 + 0.4 * std::sin (t * 0.4));
        const auto x = (float) (level * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t));
        r.write (x, x, true);
    }
}

// Within a few steps per channel: antialiased edges and premultiplied alpha round.
testing::AssertionResult near (juce::Colour seen, juce::Colour expected)
{
    // Compares the largest of the red, green and blue differences; alpha is not compared.
    const int d = std::max ({ std::abs (seen.getRed() - expected.getRed()), std::abs (seen.getGreen() - expected.getGreen()),
                              std::abs (seen.getBlue() - expected.getBlue()) });
    if (d <= 3)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "saw " << seen.toDisplayString (false) << ", expected "
                                       << expected.toDisplayString (false);
}

// Maps seconds to a strip column on a five-minute 48 kHz ring of 14,399,488 frames that has not
// wrapped. Example: 30 s gives 10 + 85.6, column 95.
float xAt (double seconds) { return kStripX + (float) (seconds * 48000.0 / 14399488.0 * kStripW); }

TEST (TimelinePaint, OverviewSelectionAndLiveEndLandOnTheirColumns)
{
    GuldRecorder r;
    r.prepare (48000.0, 5);
    r.bpm.store (120.0);
    recordPulses (r);
    GuldTimeline tl (r, kPalette);
    tl.setSize (kWidth, kHeight);
    tl.timerCallback();
    const juce::Point<float> from (xAt (65.0), kStripMidY);
    tl.mouseDown (mouseAt (tl, from, from));
    // Selects 65 s to 100 s, covering part of the silent stretch (70 s) and recorded sound (90 s).
    tl.mouseDrag (mouseAt (tl, { xAt (100.0), kStripMidY }, from));

    const juce::Image image = tl.createComponentSnapshot (tl.getLocalBounds());

    // The snapshot is saved as a PNG artefact. Any older file is removed first, so a failed write
    // cannot leave a stale image behind.
    const fs::path png = fs::path (SPJALL_TEST_ARTEFACTS) / "guld-timeline.png";
    fs::create_directories (png.parent_path());
    fs::remove (png);
    {
        juce::FileOutputStream out ((juce::File (png.string())));
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    // Expected colours: the strip is the darkened background, a selection overlays the selection
    // colour at 22 % alpha, and recorded sound overlays the wave colour on top of either.
    const juce::Colour stripFill = vk::darkened (kPalette.background);
    const juce::Colour selected = stripFill.overlaidWith (kPalette.selection.withAlpha (0.22f));
    const int y = (int) kStripMidY;
    EXPECT_TRUE (near (image.getPixelAt ((int) xAt (30.0), y), stripFill.overlaidWith (kPalette.wave)));
    EXPECT_TRUE (near (image.getPixelAt ((int) xAt (70.0), y), selected));                           // silent, selected
    EXPECT_TRUE (near (image.getPixelAt ((int) xAt (90.0), y), selected.overlaidWith (kPalette.wave)));
    EXPECT_TRUE (near (image.getPixelAt ((int) xAt (240.0), y), stripFill));                         // not recorded yet
    // x 865 is the strip's last column, where the live-end line is expected as nowLine at 60 %
    // alpha.
    EXPECT_TRUE (near (image.getPixelAt (865, y), stripFill.overlaidWith (kPalette.nowLine.withAlpha (0.6f))));
    // x 3 lies left of the strip, on the plain panel background.
    EXPECT_TRUE (near (image.getPixelAt (3, 50), kPalette.background));
}

TEST (TimelinePaint, UnpreparedRecorderShowsAnEmptyStripWithoutTheLiveEnd)
{
    GuldRecorder r;
    GuldTimeline tl (r, kPalette);
    tl.setSize (kWidth, kHeight);
    tl.selStart = 0;
    tl.selEnd = 0;

    const juce::Image image = tl.createComponentSnapshot (tl.getLocalBounds());

    const juce::Colour stripFill = vk::darkened (kPalette.background);
    // Every 50 pixels across the strip shows only the fill: no overview and no selection.
    for (int x = 12; x < 864; x += 50)
        EXPECT_TRUE (near (image.getPixelAt (x, (int) kStripMidY), stripFill)) << x;
    // An unprepared recorder draws no live-end line in the last column.
    EXPECT_TRUE (near (image.getPixelAt (865, (int) kStripMidY), stripFill));
}
} // namespace
