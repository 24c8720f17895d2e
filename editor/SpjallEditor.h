#pragma once

#include "editor/ArmLnF.h"
#include "editor/SpjallContent.h"
#include "language/Knapp.h"
#include "processor/SpjallProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The plug-in window: one fixed 900 x 680 panel scaled as a whole, the language toggle over
// its logo, and file drops routed to the groove loader or the feed.
class SpjallEditor : public juce::AudioProcessorEditor,
                     public juce::FileDragAndDropTarget,
                     public juce::DragAndDropContainer
{
public:
    static constexpr int kWidth = 900, kHeight = 680;

    explicit SpjallEditor (SpjallProcessor& processor);
    ~SpjallEditor() override;

    void resized() override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /// Destroys the panel and builds a fresh one in the current language.
    void rebuildContent();

    /// The language toggle: flips and saves the language, then rebuilds asynchronously.
    void switchLanguage();

    /// True when a drop of files at point (panel coordinates) is a loop for the groove
    /// loader: one existing file on the groove combo or EGEN, or within 4 pixels of them.
    static bool dropIsGroove (const juce::StringArray& files, juce::Point<int> point, juce::Rectangle<int> combo,
                              juce::Rectangle<int> egen);

    SpjallContent* getContent() noexcept { return content.get(); }
    sprak::Knapp& getLanguageButton() noexcept { return languageButton; }

private:
    float scale() const noexcept { return (float) getWidth() / (float) kWidth; }

    SpjallProcessor& spjall;
    ArmLnF lookAndFeel;
    std::unique_ptr<SpjallContent> content;
    sprak::Knapp languageButton;
    juce::TooltipWindow tooltips { this, 600 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpjallEditor)
};
