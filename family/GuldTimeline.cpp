/*
 * Draws the recorder's overview as a strip with a selection, bookmark markers and a now line, and
 * lays out a right-aligned row of bookmark, recall, wav and MIDI buttons above it. A timer
 * repaints every kTimerMs. While the selection is not pinned, follow() keeps it on the last
 * kFollowBeats beats written. A press on the strip pins and anchors a selection that dragging
 * widens, and a double click unpins it. The export buttons build files from selStart..selEnd, and
 * saved() and recall() post a status that statusLine shows for kStatusMs.
 */
#include "GuldTimeline.h"

#include "GuldExport.h"
#include "language/Sprak.h"

#include <algorithm>
#include <cmath>

namespace vk
{
namespace
{
constexpr int kMarginPx = 10;       // left, right and between rows
constexpr int kTopPx = 8;           // the button row and the title start here
constexpr int kRowPx = 22;          // tallest button row
constexpr int kSlotPx = 90;         // one button's slot in the row
constexpr int kRowWithMidiPx = 360;
constexpr int kRowWithoutMidiPx = 280;
constexpr int kTitlePx = 48;
constexpr int kTextLeftPx = 12;
constexpr float kCornerPx = 6.0f;
constexpr float kStripCornerPx = 4.0f;
constexpr float kSelectionAlpha = 0.22f;
constexpr float kNowAlpha = 0.6f;
constexpr float kBookmarkFillAlpha = 0.25f;
constexpr float kWaveHeight = 0.45f; // of the strip, either side of its middle
constexpr float kMarkerHalfPx = 5.0f;
constexpr float kMarkerDepthPx = 8.0f;
constexpr double kSecondsPerMinute = 60.0;
constexpr double kBeatsPerBar = 4.0;
} // namespace

// laneName starts from defaultLaneName, while the onBookmark, recallBookmark and bookmarkAt hooks
// stay empty until the host assigns them.
GuldTimeline::GuldTimeline (const GuldRecorder& r, GuldPalette p)
    : laneName (defaultLaneName),
      recorder (r),
      palette (p),
      bookmarkButton (sprak::trU ("ZAZO")),
      recallButton (sprak::trU ("ÅTERKALLA")),
      wavButton (sprak::trU ("DRA UT WAV")),
      midiButton (sprak::trU ("DRA UT MIDI"))
{
    // Every button first gets the brightened background as fill; the bookmark button's translucent
    // title fill is set after this loop, so that order must hold or the loop would overwrite it.
    for (juce::Button* b : { static_cast<juce::Button*> (&bookmarkButton), static_cast<juce::Button*> (&wavButton),
                             static_cast<juce::Button*> (&midiButton), static_cast<juce::Button*> (&recallButton) })
    {
        addAndMakeVisible (*b);
        b->setColour (juce::TextButton::buttonColourId, brightened (palette.background));
    }
    bookmarkButton.setColour (juce::TextButton::buttonColourId, palette.title.withAlpha (kBookmarkFillAlpha));

    // Tested on each click, since the host may set or clear onBookmark at any time after
    // construction.
    bookmarkButton.onClick = [this] {
        if (onBookmark)
            onBookmark();
    };
    recallButton.onClick = [this] { recall(); };
    // These lambdas read selStart, selEnd, name, laneCount and laneName when the file is made, not
    // when they are installed, so later changes to those members reach the export.
    wavButton.makeFile = [this] { return makeWav (recorder, selStart, selEnd, name); };
    midiButton.makeFile = [this] { return makeMidi (recorder, selStart, selEnd, name, laneCount, laneName); };
    // Both export buttons share one completion path: status message first, then the folder.
    wavButton.onSaved = [this] (const juce::File& f) { saved (f); };
    midiButton.onSaved = [this] (const juce::File& f) { saved (f); };

    bookmarkButton.setTooltip (sprak::trU ("Sätt ett bokmärke här och nu. Mönstret sparas också."));
    recallButton.setTooltip (sprak::trU ("Spela vidare från bokmärket i markeringen."));
    wavButton.setTooltip (sprak::trU ("Dra ut markeringen till Bitwig som wav. Klick = spara i Musik/Grovsmedja."));
    midiButton.setTooltip (sprak::trU ("Dra ut markeringen som MIDI, ett spår per KOLV-spår."));

    // Starts the follow/repaint cycle; the destructor stops it.
    startTimer (kTimerMs);
}

GuldTimeline::~GuldTimeline()
{
    // Stopped before the members go, so no further timerCallback is delivered during destruction.
    stopTimer();
}

void GuldTimeline::openWithDesktop (const juce::File& folder)
{
    juce::Process::openDocument (folder.getFullPathName(), {});
}

//==============================================================================
int GuldTimeline::rowHeight() const
{
    // The row shrinks with the component and is clamped to 0..kRowPx: with height 30 it is 30 - 16
    // = 14.
    return std::min (std::max (getHeight() - 2 * kTopPx, 0), kRowPx);
}

void GuldTimeline::resized()
{
    const int width = getWidth();
    const int inner = std::max (width - 2 * kMarginPx, 0);
    const int rows = std::max (getHeight() - 2 * kTopPx, 0);
    const int rowH = rowHeight();

    // The button row is right-aligned and at most inner wide. With width 300 and MIDI shown, row
    // is min(280, 360) = 280, so x starts at 300 - 10 - 280 = 10 and the slots come out 90, 90, 90
    // and 10.
    const int row = std::min (inner, showMidi ? kRowWithMidiPx : kRowWithoutMidiPx);
    int x = width - kMarginPx - row;
    int remaining = row;
    // Layout order, left to right; it differs from the constructor's list, which only sets
    // colours.
    for (juce::Button* b : { static_cast<juce::Button*> (&bookmarkButton), static_cast<juce::Button*> (&recallButton),
                             static_cast<juce::Button*> (&wavButton), static_cast<juce::Button*> (&midiButton) })
    {
        // MIDI keeps its old bounds when skipped; the setVisible below hides it instead.
        if (b == &midiButton && ! showMidi)
            break;
        // Each slot takes up to kSlotPx from what is left, so the last buttons shrink toward zero
        // on a narrow row; the 2 px inset on each side leaves a 4 px gap between buttons.
        const int slot = std::min (remaining, kSlotPx);
        b->setBounds (x + 2, kTopPx, std::max (slot - 4, 0), rowH);
        x += slot;
        remaining -= slot;
    }
    midiButton.setVisible (showMidi);

    // paint, frameAt and mouseDown all depend on strip, which is only set here. With height 100
    // and rowH 22 it starts at y 36 and is 84 - 22 - 6 = 56 tall.
    strip = { kMarginPx, rowH + kTopPx + 6, inner, std::max (rows - rowH - 6, 0) };
}

//==============================================================================
void GuldTimeline::follow()
{
    // The window is kFollowBeats beats at the current tempo, with the tempo floored at kSlowestBpm
    // so that a zero or very slow tempo still gives a finite window. At 120 bpm and 48000 Hz that
    // is 2 beats per second, so 128 beats last 64 s, or 3,072,000 frames.
    const GuldRecorder::Reader reader (recorder);
    const uint64_t written = reader.written();
    const uint64_t capacity = reader.capacity();
    const double bpm = recorder.bpm.load();
    const double beatsPerSecond = (bpm > kSlowestBpm ? bpm : kSlowestBpm) / kSecondsPerMinute;
    const auto window = (uint64_t) std::floor (reader.sampleRate() * kFollowBeats / beatsPerSecond);

    // The selection ends at the newest frame and reaches back one window. It is clamped at 0, then
    // at written - capacity, the oldest frame the ring still holds.
    selEnd = written;
    selStart = written > window ? written - window : 0;
    if (written > capacity)
        selStart = std::max (selStart, written - capacity);
}

void GuldTimeline::timerCallback()
{
    // While unpinned, the selection is refitted to the live end on every tick.
    if (! pinned)
        follow();
    repaint(); // also when pinned: the overview keeps moving
}

uint64_t GuldTimeline::frameAt (double x) const
{
    const GuldRecorder::Reader reader (recorder);
    const uint64_t written = reader.written();
    const uint64_t capacity = reader.capacity();
    const uint64_t oldest = written > capacity ? written - capacity : 0;
    // along is x's fraction of the strip, clamped to 0..1, and the max with 1 avoids dividing by a
    // zero width. The strip spans a full capacity from the oldest held frame, so before the ring
    // fills its right part clamps to written: with capacity 1000 and written 400, the strip's
    // middle gives 500, clamped to 400.
    const double along = std::clamp ((x - strip.getX()) / std::max (strip.getWidth(), 1), 0.0, 1.0);
    return std::min (written, oldest + (uint64_t) std::floor ((double) capacity * along));
}

void GuldTimeline::mouseDown (const juce::MouseEvent& e)
{
    // Presses outside the strip leave the selection alone; pinning stops follow() from moving the
    // new one.
    if (! strip.toFloat().contains (e.position))
        return;
    pinned = true;
    anchor = frameAt (e.position.x);
    // A plain click leaves start == end, which paint and selectionLabel treat as nothing selected.
    selStart = selEnd = anchor;
    repaint();
}

void GuldTimeline::mouseDrag (const juce::MouseEvent& e)
{
    // While unpinned the selection belongs to follow(), so a drag then is ignored.
    if (! pinned)
        return;
    const uint64_t q = frameAt (e.position.x);
    // Ordering against the anchor keeps selStart <= selEnd when the drag goes left of the press.
    selStart = std::min (anchor, q);
    selEnd = std::max (anchor, q);
    repaint();
}

void GuldTimeline::mouseDoubleClick (const juce::MouseEvent&)
{
    pinned = false;
    follow();
    repaint();
}

//==============================================================================
void GuldTimeline::recall()
{
    // Without both hooks or any bookmark, the button does nothing.
    if (! bookmarkAt || ! recallBookmark || bookmarkCount <= 0)
        return;

    // Strictly greater, so on equal positions the lower index stays.
    int inside = -1, newest = -1;
    uint64_t insideAt = 0, newestAt = 0;
    for (int i = 0; i < bookmarkCount; ++i)
    {
        const GuldBookmark b = bookmarkAt (i);
        if (! b.valid)
            continue;
        // newest tracks the highest position among valid bookmarks, and inside does the same for
        // those within selStart..selEnd inclusive.
        if (newest < 0 || b.position > newestAt)
        {
            newest = i;
            newestAt = b.position;
        }
        if (b.position >= selStart && b.position <= selEnd && (inside < 0 || b.position > insideAt))
        {
            inside = i;
            insideAt = b.position;
        }
    }

    // For bookmarks at 100, 500 and 900 and a selection of 400..600, the one at 500 is chosen
    // although 900 is newer. With none inside, the one at 900 is chosen.
    const int chosen = inside >= 0 ? inside : newest;
    if (chosen < 0)
        return;
    recallBookmark (chosen);
    status = sprak::trU ("Återkallat bokmärke");
    // statusTime opens the kStatusMs window in which statusLine shows this text instead of the
    // idle line.
    statusTime = juce::Time::getMillisecondCounter();
    repaint();
}

void GuldTimeline::saved (const juce::File& file)
{
    status = sprak::trU ("Sparad: ") + file.getFileName();
    statusTime = juce::Time::getMillisecondCounter();
    // openFolder defaults to openWithDesktop and may be replaced or cleared; an empty hook only
    // skips the opening.
    const juce::File folder = file.getParentDirectory();
    if (folder.isDirectory() && openFolder)
        openFolder (folder);
    repaint();
}

//==============================================================================
juce::String GuldTimeline::statusLine (juce::uint32 now) const
{
    // Unsigned difference: right across the counter's wrap.
    if (status.isNotEmpty() && now - statusTime < kStatusMs)
        return sprak::tr (status);

    const GuldRecorder::Reader reader (recorder);
    // The idle line gives the ring's length in whole minutes, rounded: capacity 2,880,000 at 48000
    // Hz is 60 s, so 1.
    const auto minutes = std::llround ((double) reader.capacity() / reader.sampleRate() / kSecondsPerMinute);
    return sprak::tr (sprak::trU ("alltid på · senaste ") + juce::String ((juce::int64) minutes)
                      + sprak::trU (" min · markera och dra ut"));
}

juce::String GuldTimeline::selectionLabel() const
{
    // An empty or point selection gets no label, matching paint's own check.
    if (selEnd <= selStart)
        return {};
    const GuldRecorder::Reader reader (recorder);
    const double seconds = (double) (selEnd - selStart) / reader.sampleRate();
    // Bars use the current tempo and kBeatsPerBar: 96000 frames at 48000 Hz are 2 s, and at 120
    // bpm that is 120 × 2 / 60 / 4 = 1 bar.
    const double bars = recorder.bpm.load() * seconds / kSecondsPerMinute / kBeatsPerBar;
    return juce::String (seconds, 1) + juce::String::fromUTF8 (" s  ·  ") + juce::String (bars, 1)
         + sprak::trU (" takter");
}

void GuldTimeline::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();
    const int rowH = rowHeight();

    g.setColour (palette.background);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), kCornerPx);
    g.setColour (palette.outline);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) std::max (width - 1, 0), (float) std::max (height - 1, 0), kCornerPx, 1.0f);

    // The title takes up to kTitlePx of the text width, and the status line takes the rest of the
    // row.
    const int textW = std::max (width - 2 * kTextLeftPx, 0);
    const int titleW = std::min (textW, kTitlePx);
    g.setColour (palette.title);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText (sprak::trU ("ZAZO"), juce::Rectangle<int> (kTextLeftPx, kTopPx, titleW, rowH), juce::Justification::centredLeft, true);

    g.setColour (palette.caption);
    g.setFont (juce::Font (10.5f, juce::Font::plain));
    g.drawText (statusLine (juce::Time::getMillisecondCounter()), juce::Rectangle<int> (kTextLeftPx + titleW, kTopPx, textW - titleW, rowH),
                juce::Justification::centredLeft, true);

    g.setColour (darkened (palette.background));
    g.fillRoundedRectangle (strip.toFloat(), kStripCornerPx);

    const GuldRecorder::Reader reader (recorder);
    const uint64_t capacity = reader.capacity();
    // With zero capacity no frame can be placed on the strip, so only the frame, the text and the
    // empty strip are drawn.
    if (capacity == 0)
        return;
    const uint64_t written = reader.written();
    const uint64_t oldest = written > capacity ? written - capacity : 0;

    const auto top = (float) strip.getY();
    const auto bottom = (float) strip.getBottom();
    // toX is the inverse of frameAt's mapping, and frames below oldest clamp to the left edge:
    // with capacity 1000, oldest 0 and a strip at x 10 that is 200 wide, frame 500 lands at 110.
    const auto toX = [&] (uint64_t p) {
        return strip.getX() + (double) (p - std::min (oldest, p)) / (double) capacity * strip.getWidth();
    };

    if (selEnd > selStart)
    {
        const double x1 = toX (selStart);
        const double x2 = toX (selEnd);
        g.setColour (palette.selection.withAlpha (kSelectionAlpha));
        // At least 1 px wide, so a very short selection still shows.
        g.fillRect (juce::Rectangle<float> ((float) x1, top, (float) std::max (x2 - x1, 1.0), (float) strip.getHeight()));
        g.setColour (palette.selection);
        g.drawVerticalLine ((int) std::floor (x1), top, bottom);
        g.drawVerticalLine ((int) std::floor (x2), top, bottom);
    }

    // Drawn after the selection fill so the wave lies over it, and before the bookmarks and now
    // line so those stay on top.
    paintOverview (g, oldest, written, capacity, reader);

    g.setColour (palette.bookmark);
    // bookmarkAt is tested on every pass, so an empty hook draws no markers even with a nonzero
    // bookmarkCount. Bookmarks older than the ring are skipped.
    for (int i = 0; i < bookmarkCount && bookmarkAt; ++i)
    {
        const GuldBookmark b = bookmarkAt (i);
        if (! b.valid || b.position < oldest)
            continue;
        const auto x = (float) toX (b.position);
        juce::Path marker;
        marker.addTriangle (x - kMarkerHalfPx, top, x + kMarkerHalfPx, top, x, top + kMarkerDepthPx);
        g.fillPath (marker);
        g.drawVerticalLine ((int) std::floor (x), top, bottom);
    }

    g.setColour (palette.nowLine.withAlpha (kNowAlpha));
    // Fixed at the right edge, where toX places oldest + capacity; once the ring has filled, that
    // is the written end.
    g.drawVerticalLine (strip.getRight() - 1, top, bottom);

    if (selEnd > selStart)
    {
        g.setColour (palette.caption);
        g.setFont (juce::Font (9.5f, juce::Font::plain));
        g.drawText (selectionLabel(),
                    juce::Rectangle<int> (strip.getX() + 6, strip.getY() + 3, std::max (strip.getWidth() - 12, 0),
                                          std::max (strip.getHeight() - 6, 0)),
                    juce::Justification::topLeft, true);
    }
}

// One overview byte per 1024 frames of each column's span, never the samples. The bytes come
// through the reader, which hands out only whole blocks it knows the writer has not touched.
void GuldTimeline::paintOverview (juce::Graphics& g, uint64_t oldest, uint64_t written, uint64_t capacity,
                                  const GuldRecorder::Reader& reader)
{
    // The range runs from the block holding oldest up to the block holding the last written frame,
    // rounded up: with 1024-frame blocks, oldest 0 and written 2500, that is blocks 0 to 2, three
    // in all.
    const uint64_t block = GuldRecorder::kBlockFrames;
    const uint64_t firstBlock = oldest / block;
    const uint64_t endBlock = (written + block - 1) / block;
    // The buffer only grows, so paints after the first reuse its memory.
    const size_t needed = (size_t) (capacity / block + 1);
    if (overview.size() < needed)
        overview.resize (needed);
    reader.copyPeaks (firstBlock, (int) (endBlock - firstBlock), overview.data());

    const auto columns = (uint64_t) strip.getWidth();
    const auto middle = (float) (strip.getY() + strip.getHeight() / 2);
    const float reach = (float) strip.getHeight() * kWaveHeight;
    g.setColour (palette.wave);
    for (uint64_t c = 0; c < columns; ++c)
    {
        // Integer spans: exactly the floor of c / width x capacity.
        const uint64_t s = oldest + c * capacity / columns;
        // Column c covers frames s up to e from oldest: with capacity 1000 and 300 columns, column
        // 1 covers offsets 3 to 6.
        const uint64_t e = oldest + (c + 1) * capacity / columns;
        if (s >= written)
            break; // the rest of the strip is still empty
        uint8_t v = 0;
        // Each column keeps the largest byte of the blocks it steps through, one step per block
        // from s, indexed relative to firstBlock as copyPeaks filled them.
        for (uint64_t p = s; p < e && p < written; p += block)
            v = std::max (v, overview[(size_t) (p / block - firstBlock)]);
        // Columns with a zero peak draw nothing, so silence shows as bare strip.
        if (v == 0)
            continue;
        // A byte of 255 reaches kWaveHeight of the strip's height both above and below the middle.
        const float level = (float) v / 255.0f * reach;
        g.drawVerticalLine (strip.getX() + (int) c, middle - level, middle + level);
    }
}
} // namespace vk
