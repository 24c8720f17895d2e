#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vk
{
// A text button whose selection leaves as a file: dragged more than 5 pixels, the file is
// written and handed to another application by an external drag; clicked, it is written into
// the export folder and reported through onSaved. Either way one file per gesture.
class DragOutButton : public juce::TextButton
{
public:
    static constexpr int kDragStartPixels = 6; // a gesture that moved less is a click

    // Starts an external drag of files from source; done runs when it is over. Returns false
    // when no drag could be started.
    using StartDrag = std::function<bool (const juce::StringArray& files, juce::Component* source,
                                          std::function<void()> done)>;

    /// The framework's external file drag (the files go out as file URIs).
    static bool externalFileDrag (const juce::StringArray& files, juce::Component* source, std::function<void()> done);

    using juce::TextButton::TextButton;

    std::function<juce::File()> makeFile;             // writes the file; an empty file when there is nothing
    std::function<void (const juce::File&)> onSaved;  // after a click has produced a file
    bool dragging = false;                            // an external drag of this gesture is under way
    StartDrag startDrag = externalFileDrag;           // replaced where there is no desktop to drag to

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    bool dragStarted = false; // this gesture has handed out a file: its release is no click
};
} // namespace vk
