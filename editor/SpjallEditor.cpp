/*
 * Builds the plug-in window around one fixed 900 x 680 panel, scales it by the window width, and
 * rebuilds it whenever the language changes. File drops are converted back to panel coordinates
 * and then sent either to the groove loader or to the feed.
 */
#include "SpjallEditor.h"

#include "language/Sprak.h"

#include <algorithm>

SpjallEditor::SpjallEditor (SpjallProcessor& p)
    : juce::AudioProcessorEditor (p), spjall (p)
{
    languageButton.setButtonText ("SV | EN");
    languageButton.setTooltip ("Svenska / English");
    languageButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setLookAndFeel (&lookAndFeel);

    sprak::laddaOm();
    rebuildContent();

    languageButton.onClick = [this] { switchLanguage(); };
    addAndMakeVisible (languageButton);
    languageButton.toFront (false);

    setResizable (true, true);
    // The limits run from 675 x 510 to 1350 x 1020. The fixed aspect ratio means the scale taken
    // from the width alone also fits the height.
    setResizeLimits (kWidth * 3 / 4, kHeight * 3 / 4, kWidth * 3 / 2, kHeight * 3 / 2);
    if (auto* c = getConstrainer())
        c->setFixedAspectRatio ((double) kWidth / (double) kHeight);
    setSize (kWidth, kHeight);
}

SpjallEditor::~SpjallEditor()
{
    setLookAndFeel (nullptr);
}

void SpjallEditor::rebuildContent()
{
    content.reset(); // the old panel and its timer go before the new one starts
    content = std::make_unique<SpjallContent> (spjall);
    sprak::oversattAllt (*content);
    addAndMakeVisible (*content);
    content->setBounds (0, 0, kWidth, kHeight);
    languageButton.toFront (false);
    languageButton.repaint();
    // Before the constructor's setSize the width is 0, and setSize then applies the transform
    // itself.
    if (getWidth() > 0)
        resized();
}

void SpjallEditor::switchLanguage()
{
    sprak::vaxla();
    // The safe pointer drops the rebuild if the editor is closed before the queued call runs.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<SpjallEditor> (this)] {
        if (safe != nullptr)
            safe->rebuildContent();
    });
}

void SpjallEditor::resized()
{
    // The factor is width over 900, so a window 1350 wide gives 1.5.
    const auto t = juce::AffineTransform::scale (scale());
    if (content != nullptr)
        content->setTransform (t);
    // The button is placed in unscaled panel coordinates and gets the panel's transform, so it
    // stays over the logo at any size.
    languageButton.setBounds (164, 22, 38, 14);
    languageButton.setTransform (t);
}

namespace
{
    const char* const kDropTypes = "wav;aif;aiff;flac;mp3;ogg";

    juce::Rectangle<int> grownBy4 (juce::Rectangle<int> r)
    {
        // A negative width or height is clamped to 0 before growing by 4 on each side.
        return { r.getX() - 4, r.getY() - 4, std::max (0, r.getWidth()) + 8, std::max (0, r.getHeight()) + 8 };
    }
} // namespace

bool SpjallEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& path : files)
    {
        const juce::File f (path);
        // Folders are accepted too, and they always go to the feed.
        if (f.isDirectory() || f.hasFileExtension (kDropTypes))
            return true;
    }
    return false;
}

bool SpjallEditor::dropIsGroove (const juce::StringArray& files, juce::Point<int> point, juce::Rectangle<int> combo,
                                 juce::Rectangle<int> egen)
{
    // Several files, or a folder, can never be a groove.
    if (files.size() != 1 || ! juce::File (files[0]).existsAsFile())
        return false;
    return grownBy4 (combo).contains (point) || grownBy4 (egen).contains (point);
}

void SpjallEditor::filesDropped (const juce::StringArray& files, int x, int y)
{
    const float s = scale();
    // At scale 1.5, a drop at (300, 150) maps to (200, 100) in the panel.
    const juce::Point<int> at ((int) ((float) x / s), (int) ((float) y / s));
    if (content != nullptr && dropIsGroove (files, at, content->grooveComboBounds(), content->egenButtonBounds()))
        spjall.loadGroove (juce::File (files[0]));
    else
        spjall.loadFeed (files);
}
