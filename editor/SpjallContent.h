#pragma once

#include "editor/AboutOverlay.h"
#include "editor/Card.h"
#include "editor/DiceButton.h"
#include "editor/Dial.h"
#include "editor/FeedStatus.h"
#include "editor/Knob.h"
#include "editor/Logo.h"
#include "editor/ParamCombo.h"
#include "editor/ParamToggle.h"
#include "editor/Tag.h"
#include "engine/View.h"
#include "family/GuldTimeline.h"
#include "processor/Presets.h"
#include "processor/SpjallProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

/** Fills box with the presets: a section heading wherever the category changes to a
    non-empty one, and an item with id index + 1 for every preset that has a name. */
void fillPresetBox (juce::ComboBox& box, const std::vector<sj::Preset>& list);

// The main panel: every control of the product at fixed coordinates in 900 x 680, bound to
// the parameter tree. The window scales it as a whole and builds a new one on a language
// change. Message thread only.
class SpjallContent : public juce::Component, public juce::Timer
{
public:
    static constexpr int kWidth = 900;
    static constexpr int kHeight = 680;
    static constexpr int kTimerMs = 33;
    static constexpr juce::uint32 kStatusMs = 3000; // how long the SPARA TILL KOLV message stays

    explicit SpjallContent (SpjallProcessor& processor);
    ~SpjallContent() override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    /** Where a dropped drum loop counts as meant for the groove, in panel coordinates. */
    juce::Rectangle<int> grooveComboBounds() const { return dnaBox.getBounds(); }
    juce::Rectangle<int> egenButtonBounds() const { return egenButton.getBounds(); }

    /** Binds k to the parameter id (left unbound when the tree has no such id) and adds it. */
    void knob (Knob& k, const char* id, const juce::String& label, juce::Colour colour, const juce::String& tooltip);
    /** Fills box with the choices of id (none unless it is a choice parameter), binds and adds it. */
    void bindCombo (ParamCombo& box, const char* id, const juce::String& tooltip);
    /** The dice's colour and its action: randomize the section ("svang" .. "matning"). */
    void bindDice (DiceButton& dice, const char* section, juce::Colour colour);

    void chooseGroove();
    void chooseFeed();

    SpjallProcessor& processor;
    sj::View view {};   // the last snapshot read by the timer
    bool frostHeld = false;
    juce::Rectangle<int> macroArea { 12, 394, 280, 80 };
    juce::Rectangle<int> howArea { 608, 394, 280, 80 };
    juce::Rectangle<int> feedArea { 146, 506, 330, 56 };
    juce::String statusText;            // shown above the SLINGA card for kStatusMs
    juce::uint32 statusTime = 0;        // millisecond counter when statusText was set
    std::unique_ptr<juce::FileChooser> chooser;   // a new dialog replaces the open one

    // Children, in the order they are added (later ones are drawn on top).
    Logo logo;
    juce::ComboBox presetBox;
    ParamCombo dnaBox, tonartBox;
    juce::TextButton egenButton;
    Knob mixKnob, utKnob;
    Card svangCard, andningCard, kastCard, rumCard, frostCard, slingaCard;
    Knob svangKnob, mangdKnob, stokaKnob, kanslighetKnob;
    Knob bandKnob, tonhojdKnob, tidKnob, filterKnob;
    ParamCombo frasBox;
    Knob kastKnob;
    ParamCombo kasttidBox;
    Knob ekoKnob, kastMorkerKnob;
    std::array<ParamToggle, 5> throwBoxes;   // KLICK, TICK, RÖST, TON, BRUS
    juce::TextButton throwNowButton;
    Knob rumKnob, storlekKnob, rumMorkerKnob;
    ParamCombo ackordBox;
    juce::TextButton frostButton;
    ParamCombo frostlangdBox;
    Knob isbildningKnob, slingaKnob, kanalKnob;
    juce::TextButton kolvButton;
    Dial valve;
    vk::GuldTimeline timeline;
    Card matningCard;
    DiceButton swingDice, breathDice, throwDice, roomDice, frostDice, feedDice;
    juce::TextButton randomizeAllButton, undoButton;
    juce::TextButton loadFolderButton, clearButton, nextButton;
    Knob matningKnob, variationKnob;
    ParamCombo byteBox, overgangBox;
    FeedStatus feedStatus;
    Tag byteTag, overgangTag;
    AboutOverlay about;

private:
    void layOutKnobRow (juce::Rectangle<int> card, std::initializer_list<Knob*> knobs, int reservedRight);
    juce::Rectangle<int> statusArea() const;
    juce::Rectangle<int> slingaStrip() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpjallContent)
};
