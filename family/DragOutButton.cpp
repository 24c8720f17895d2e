#include "DragOutButton.h"

namespace vk
{
bool DragOutButton::externalFileDrag (const juce::StringArray& files, juce::Component* source, std::function<void()> done)
{
    return juce::DragAndDropContainer::performExternalDragDropOfFiles (files, false, source, std::move (done));
}

void DragOutButton::mouseDown (const juce::MouseEvent& e)
{
    dragStarted = false;
    juce::TextButton::mouseDown (e);
}

void DragOutButton::mouseDrag (const juce::MouseEvent& e)
{
    juce::TextButton::mouseDrag (e);
    if (dragging || dragStarted)
        return;
    if (e.getDistanceFromDragStart() < kDragStartPixels || ! makeFile)
        return;

    dragging = true;
    dragStarted = true;
    const juce::File file = makeFile();
    if (! file.existsAsFile() || ! startDrag)
    {
        dragging = false;
        return;
    }

    // The drag may end after this button is gone (the editor closed meanwhile).
    juce::Component::SafePointer<DragOutButton> self (this);
    const bool started = startDrag (juce::StringArray (file.getFullPathName()), this, [self] {
        if (self != nullptr)
            self->dragging = false;
    });
    if (! started)
        dragging = false;
}

void DragOutButton::mouseUp (const juce::MouseEvent& e)
{
    const int distance = e.getDistanceFromDragStart();
    const bool over = getLocalBounds().toFloat().contains (e.position);

    // The text button may call onClick, which may delete this button.
    juce::Component::SafePointer<DragOutButton> self (this);
    juce::TextButton::mouseUp (e);
    if (self == nullptr)
        return;

    // A drag cancelled by dropping it back on the button already wrote its file.
    if (distance < kDragStartPixels && ! dragStarted && over && makeFile)
    {
        const juce::File file = makeFile();
        if (file.existsAsFile() && onSaved)
            onSaved (file);
        if (self == nullptr)
            return;
    }
    dragging = false;
    dragStarted = false;
}
} // namespace vk
