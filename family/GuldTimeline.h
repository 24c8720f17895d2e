#pragma once

#include "DragOutButton.h"
#include "GuldPalette.h"
#include "GuldRecorder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace vk
{
// Where a host's bookmark lies on the recorder's axis.
struct GuldBookmark
{
    uint64_t position = 0;
    bool valid = false;
};

// The ZAZO strip: the recorder's overview, a selection that follows the last 32 bars until
// the user marks one, and the buttons that take the selection out as a file.
// Message thread only; it reads the recorder through GuldRecorder::Reader while the audio
// thread writes.
class GuldTimeline : public juce::Component, public juce::Timer
{
public:
    static constexpr int kTimerMs = 66;
    static constexpr juce::uint32 kStatusMs = 4000; // how long a status message stays
    static constexpr double kFollowBeats = 32 * 4;  // 32 bars of four beats
    static constexpr double kSlowestBpm = 40.0;     // at and below it the window stays 192 s

    GuldTimeline (const GuldRecorder& recorder, GuldPalette palette);
    ~GuldTimeline() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // Host hooks; all empty, so the ZAZO and recall buttons do nothing unless a host sets them.
    std::function<void()> onBookmark;
    std::function<void (int)> recallBookmark;
    std::function<GuldBookmark (int)> bookmarkAt;
    int bookmarkCount = 0;

    juce::String name { "VALSVERKSTAD" };          // export folder and file names
    std::function<juce::String (int)> laneName;    // MIDI track names; "Spår k+1" by default
    int laneCount = 1;
    bool showMidi = true;                          // takes effect at the next resized()

    const GuldRecorder& recorder;
    GuldPalette palette;
    juce::TextButton bookmarkButton;
    juce::TextButton recallButton;
    DragOutButton wavButton;
    DragOutButton midiButton;

    juce::Rectangle<int> strip;                    // the overview; set by resized()
    uint64_t selStart = 0;                         // frames on the recorder's axis, selStart <= selEnd
    uint64_t selEnd = 0;
    uint64_t anchor = 0;                           // where the mouse selection began
    bool pinned = false;                           // false: the selection follows the live end
    juce::String status;                           // transient message, shown kStatusMs
    juce::uint32 statusTime = 0;                   // millisecond counter when status was set

    /// Opens a folder with the desktop's default handler; replaced where there is no desktop.
    std::function<void (const juce::File& folder)> openFolder = openWithDesktop;
    static void openWithDesktop (const juce::File& folder);

    /// What the wav and MIDI buttons call after a click wrote a file: the saved message, then
    /// the folder opened.
    void saved (const juce::File& file);

    /// The recall button: the newest valid bookmark inside the selection, else the newest valid one.
    void recall();

    /// The line beside the title at millisecond counter now: a fresh status, else the idle line.
    juce::String statusLine (juce::uint32 now) const;

    /// "<seconds> s  ·  <bars> takter" of the selection; empty when nothing is selected.
    juce::String selectionLabel() const;

    /// The frame under the strip's x coordinate, clamped to the strip and to what is written.
    uint64_t frameAt (double x) const;

private:
    void follow();
    int rowHeight() const;
    void paintOverview (juce::Graphics& g, uint64_t oldest, uint64_t written, uint64_t capacity,
                        const GuldRecorder::Reader& reader);

    std::vector<uint8_t> overview; // the held overview bytes, copied per paint; sized by capacity
};
} // namespace vk
