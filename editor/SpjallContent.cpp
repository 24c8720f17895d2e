/*
 * Builds the SPJALL editor panel. It binds each knob, combo box and toggle to its processor
 * parameter when the tree has one, wires buttons to processor and feed-player actions, and places
 * every child at fixed pixel positions. It also paints the panel-level parts itself: the macro
 * bars, the help text, the status line and captions that sit inside cards. A timer copies the
 * engine's view snapshot whenever readView returns true, hands it to the valve dial, recolours the
 * freeze button and repaints only the regions that depend on it. The binding helpers drop any old
 * attachment before making a new one, so they can be called again.
 */
#include "editor/SpjallContent.h"

#include "editor/ArmColours.h"
#include "editor/PanelDrawing.h"
#include "family/GuldExport.h"
#include "family/UserDirs.h"
#include "language/Sprak.h"

#include <algorithm>

namespace
{
// Index i in these two arrays matches throw box i and its colour boxColour (i). kThrowIds are the
// parameter ids.
constexpr const char* kThrowNames[5] = { "KLICK", "TICK", "RÖST", "TON", "BRUS" };
constexpr const char* kThrowIds[5] = { "kast_klick", "kast_tick", "kast_rost", "kast_ton", "kast_brus" };
// Captions for the five macro bars, in the same order as view.stage.
constexpr const char* kMacroCaptions[5] = { "SVÄNG", "ANDNING", "KAST", "RUM", "SLINGA" };

// Knob rows: inside the card's 8 px margins, 62 px knobs centred in equal slots.
constexpr int kKnobMarginPx = 8;
// kKnobMaxPx caps a knob's side; a narrower slot shrinks the knob to fit. The top offset and
// height are measured from the card's top edge.
constexpr int kKnobMaxPx = 62;
constexpr int kKnobTopPx = 37;
constexpr int kKnobHeightPx = 64;
constexpr int kDelayComboRoomPx = 72;   // kept free right of the KAST row

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

vk::GuldPalette timelinePalette()
{
    // The fields are filled positionally, so their order must follow vk::GuldPalette's.
    return { ArmColours::panel,    ArmColours::line, ArmColours::sodium.withAlpha (0.8f), ArmColours::cold,
             ArmColours::concrete, ArmColours::text, ArmColours::muted,                   ArmColours::sodium };
}

juce::File musicFolder()
{
    // An empty path gives a default juce::File, which the file choosers then receive as their
    // starting folder.
    const auto path = vk::userDir ("XDG_MUSIC_DIR", "Music");
    return path.empty() ? juce::File() : juce::File (juce::String::fromUTF8 (path.c_str()));
}

juce::Rectangle<int> diceOn (juce::Rectangle<int> card)
{
    // A 22 px square in the card's top-right corner, 10 px in from the right edge and 6 px down.
    return { card.getRight() - 32, card.getY() + 6, 22, 22 };
}
} // namespace

// Item ids are list index + 1, because a ComboBox treats id 0 as no selection; the onChange
// handler and the timer undo this offset. Entries without a name are skipped but keep their index,
// so ids can have gaps.
void fillPresetBox (juce::ComboBox& box, const std::vector<sj::Preset>& list)
{
    juce::String category;
    for (int i = 0; i < (int) list.size(); ++i)
    {
        const auto& preset = list[(size_t) i];
        // A heading is added whenever the category differs from the previous entry's. Presets need
        // to be grouped by category to get one heading per group.
        if (preset.category != category)
        {
            category = preset.category;
            if (category.isNotEmpty())
                box.addSectionHeading (category);
        }
        if (preset.name.isNotEmpty())
            box.addItem (preset.name, i + 1);
    }
}

SpjallContent::SpjallContent (SpjallProcessor& p)
    : processor (p),
      svangCard (sprak::trU ("SVÄNG")),
      andningCard ("ANDNING"),
      kastCard ("KAST"),
      rumCard ("RUM"),
      frostCard ("AVFROST"),
      slingaCard ("SLINGA"),
      valve (p),
      timeline (p.getEngine().recorder, timelinePalette()),
      matningCard ("MATNING"),
      swingDice (sprak::trU ("Slumpa svängen")),
      breathDice (sprak::trU ("Slumpa andningen")),
      throwDice (sprak::trU ("Slumpa kasten")),
      roomDice (sprak::trU ("Slumpa rummet")),
      frostDice (sprak::trU ("Slumpa frysningen")),
      feedDice (sprak::trU ("Slumpa mixen: bytestakt, övergång och variation")),
      feedStatus (p),
      byteTag ("BYTE"),
      overgangTag (utf8 ("ÖVERGÅNG")),
      about ("SPJALL", sprak::trU ("Trumbussens spjäll i Valsverkstad-familjen") + utf8 (" · v1.1"))
{
    addAndMakeVisible (logo);

    presetBox.setTextWhenNothingSelected ("PRESET");
    fillPresetBox (presetBox, sj::presets());
    presetBox.onChange = [this] {
        // Id 0 (nothing selected) gives -1, so no preset is applied.
        const int id = presetBox.getSelectedId();
        if (id - 1 >= 0)
            processor.applyPreset (id - 1);
    };
    addAndMakeVisible (presetBox);

    // bindCombo fills these boxes from the choice parameters' own lists of choices.
    bindCombo (dnaBox, "dna", sprak::trU ("Groove-DNA som slagen svängs om till."));
    bindCombo (tonartBox, "tonart", sprak::trU ("Tonart för RUM-ackordet."));
    egenButton.setButtonText (sprak::trU ("EGEN…"));
    egenButton.setTooltip (sprak::trU ("Dra in eller välj ett trumloop: SPJALL plockar ut dess sväng till EGEN."));
    egenButton.onClick = [this] { chooseGroove(); };
    addAndMakeVisible (egenButton);
    knob (mixKnob, "mix", "MIX", ArmColours::text, sprak::trU ("Torr/våt."));
    knob (utKnob, "ut", "UT", ArmColours::text, sprak::trU ("Utnivå. Golvgarantin håller toppen under -0,3 dBFS."));

    for (auto* card : { &svangCard, &andningCard, &kastCard, &rumCard, &frostCard, &slingaCard })
        addAndMakeVisible (*card);

    knob (svangKnob, "svang", sprak::trU ("SVÄNG"), ArmColours::sodium,
          sprak::trU ("Hur mycket av DNA:ts mikrotiming. 120 = lite förbi."));
    knob (mangdKnob, "mangd", sprak::trU ("MÄNGD"), ArmColours::sodium, sprak::trU ("Hur hårt slagen dras mot den nya svängen."));
    knob (stokaKnob, "stoka", sprak::trU ("STÖKA"), ArmColours::sodium,
          sprak::trU ("Lägger till spökslag på tomma 16-delar och tar ibland bort svaga."));
    knob (kanslighetKnob, "kanslighet", sprak::trU ("KÄNSLIGHET"), ArmColours::muted, sprak::trU ("Hur lätt ett slag räknas som slag."));
    knob (bandKnob, "band", "BAND", ArmColours::concrete, sprak::trU ("Bandets wow och flutter."));
    knob (tonhojdKnob, "tonhojd", sprak::trU ("TONHÖJD"), ArmColours::concrete, sprak::trU ("Långsam tonhöjdsdrift, upp till ±15 cent."));
    knob (tidKnob, "tid", "TID", ArmColours::concrete, sprak::trU ("Slagen rör sig ±4 ms men landar alltid på ettan."));
    knob (filterKnob, "filter", "FILTER", ArmColours::concrete, sprak::trU ("Filtret andas i takt med fraserna."));
    bindCombo (frasBox, "fras", sprak::trU ("Hur långa fraser filtret andas över."));
    knob (kastKnob, "kast", "KAST", ArmColours::cold,
          sprak::trU ("Hur ofta. Oftast på sista slaget i en fras, som vid ett mixerbord."));
    bindCombo (kasttidBox, "kasttid", sprak::trU ("Delay-tid i takt."));
    knob (ekoKnob, "aterkoppling", "EKO", ArmColours::cold,
          sprak::trU ("Hur länge ekot lever. Kan självsvänga försiktigt men begränsas alltid."));
    knob (kastMorkerKnob, "kastmorker", sprak::trU ("MÖRKER"), ArmColours::cold, sprak::trU ("Filtrering i återkopplingen."));

    auto& tree = processor.getParameters();
    // Each throw box becomes a toggle, bound to its parameter when the tree has one. Unbound, it
    // still toggles locally.
    for (int i = 0; i < 5; ++i)
    {
        auto& box = throwBoxes[(size_t) i];
        box.setButtonText (sprak::trU (kThrowNames[i]));
        box.setClickingTogglesState (true);
        if (tree.getParameter (kThrowIds[i]) != nullptr)
            box.attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (tree, kThrowIds[i], box);
        // buttonOnColourId shows the section colour only while the box is toggled on.
        box.setColour (juce::TextButton::buttonOnColourId, boxColour (i));
        box.setTooltip (sprak::trU ("Får ") + sprak::trU (kThrowNames[i]) + sprak::trU ("-ljud kastas iväg?"));
        addAndMakeVisible (box);
    }

    throwNowButton.setButtonText (sprak::trU ("KASTA NU"));
    throwNowButton.setColour (juce::TextButton::buttonColourId, ArmColours::cold.withAlpha (0.35f));
    throwNowButton.setTooltip (sprak::trU ("Nästa slag kastas, oavsett låda."));
    // Sets the engine's atomic throwNext flag; the previous value returned by exchange is ignored.
    throwNowButton.onClick = [this] { processor.getEngine().throwNext.exchange (true); };
    addAndMakeVisible (throwNowButton);

    knob (rumKnob, "rum", "RUM", ArmColours::sodium, sprak::trU ("Hur mycket som går in i rummet."));
    knob (storlekKnob, "storlek", "STORLEK", ArmColours::sodium, sprak::trU ("Rummets storlek och svans."));
    knob (rumMorkerKnob, "rummorker", sprak::trU ("MÖRKER"), ArmColours::sodium, sprak::trU ("Dämpning av diskanten i svansen."));
    bindCombo (ackordBox, "ackord",
               sprak::trU ("Rummets kamfilter stäms till ett ackord, så svansen blir en ton (dub techno)."));

    frostButton.setButtonText (sprak::trU ("AVFROST"));
    frostButton.setColour (juce::TextButton::buttonColourId, ArmColours::concrete.withAlpha (0.18f));
    frostButton.setTooltip (sprak::trU ("Håll in: fryser senaste biten exakt på rutnätet. "
                                        "Släpp: den smälter tillbaka med fallande tonhöjd."));
    // On state changes, not clicks: a pointer dragged off the held button releases too.
    frostButton.onStateChange = [this] {
        // held follows only the buttonDown state, and frostHeld keeps the last value sent. So the
        // parameter is written once per press and once per release, and hover changes don't write
        // it.
        const bool held = frostButton.getState() == juce::Button::buttonDown;
        if (held != frostHeld)
        {
            frostHeld = held;
            // The parameter is set directly to 1 or 0, so the freeze follows the press rather than
            // a toggle state.
            processor.setParam ("avfrost", held ? 1.0f : 0.0f);
        }
    };
    addAndMakeVisible (frostButton);

    bindCombo (frostlangdBox, "frostlangd", sprak::trU ("Hur lång bit som fryses."));
    knob (isbildningKnob, "isbildning", "ISBILDNING", ArmColours::concrete,
          sprak::trU ("Korta automatiska frysningar inför fraser, som mikroredigeringar."));
    knob (slingaKnob, "slinga", "SLINGA", ArmColours::box (5), sprak::trU ("Hur mycket som skickas till KOLV (spöken)."));
    knob (kanalKnob, "slingakanal", "KANAL", ArmColours::box (5), sprak::trU ("Kanal 1–4. Välj samma i KOLV."));

    kolvButton.setButtonText (sprak::trU ("SPARA TILL KOLV"));
    kolvButton.setTooltip (sprak::trU ("Reserv: sparar de senaste 2 minuterna så KOLV kan hämta dem med HÄMTA SPJALL."));
    kolvButton.onClick = [this] {
        // Each of the three outcomes maps to its own status message. The time stamp starts the
        // kStatusMs window that paint checks.
        switch (vk::sparaTillKolv (processor.getEngine().recorder))
        {
            case vk::KolvBackup::saved: statusText = sprak::tr ("Sparat till KOLV"); break;
            case vk::KolvBackup::nothingToSave: statusText = sprak::trU ("Inget att spara än"); break;
            case vk::KolvBackup::failed: statusText = sprak::tr ("Kunde inte spara till KOLV"); break;
        }
        statusTime = juce::Time::getMillisecondCounter();
        // The strip includes the status line above the card, so the new message shows at once.
        repaint (slingaStrip());
    };
    addAndMakeVisible (kolvButton);
    addAndMakeVisible (valve);
    timeline.name = "SPJALL";
    timeline.showMidi = false;
    addAndMakeVisible (timeline);

    addAndMakeVisible (matningCard);
    bindDice (swingDice, "svang", ArmColours::sodium);
    bindDice (breathDice, "andning", ArmColours::concrete);
    bindDice (throwDice, "kast", ArmColours::cold);
    bindDice (roomDice, "rum", ArmColours::sodium);
    bindDice (frostDice, "frost", ArmColours::concrete);
    // Each dice button gets its section's colour and a section key that the processor's randomize
    // understands.
    bindDice (feedDice, "matning", ArmColours::box (5));

    randomizeAllButton.setButtonText (sprak::trU ("SLUMPA ALLT"));
    randomizeAllButton.setColour (juce::TextButton::buttonColourId, ArmColours::sodium.withAlpha (0.3f));
    randomizeAllButton.setTooltip (sprak::trU ("Slumpa allt i SPJALL, inom gränser som låter bra. ÅNGRA tar tillbaka."));
    // The whole-panel roll uses the key "allt"; single sections use the keys given to bindDice.
    randomizeAllButton.onClick = [this] { processor.randomize ("allt"); };
    undoButton.setButtonText (sprak::trU ("ÅNGRA"));
    undoButton.setTooltip (sprak::trU ("Tillbaka till hur det var före senaste slumpen eller presetet."));
    undoButton.onClick = [this] { processor.undo(); };
    // Right from the start, not only from the first tick.
    undoButton.setEnabled (processor.getUndoDepth() > 0);
    addAndMakeVisible (randomizeAllButton);
    addAndMakeVisible (undoButton);

    loadFolderButton.setButtonText (sprak::trU ("LADDA MAPP…"));
    loadFolderButton.setTooltip (sprak::trU ("Välj en mapp (eller filer). SPJALL spelar ljuden själv i takt och mixar mellan "
                                             "dem som en DJ. Du kan också dra in en mapp i fönstret."));
    loadFolderButton.onClick = [this] { chooseFeed(); };
    clearButton.setButtonText (sprak::trU ("RENSA"));
    // The player swaps the bank out and frees it only once no audio block can still read it.
    clearButton.onClick = [this] { processor.getFeed().clear(); };
    nextButton.setButtonText (sprak::trU ("NÄSTA"));
    nextButton.setTooltip (sprak::trU ("Börja mixa över till nästa ljud nu (vid nästa takt)."));
    nextButton.onClick = [this] { processor.getFeed().requestChange(); };
    addAndMakeVisible (loadFolderButton);
    addAndMakeVisible (clearButton);
    addAndMakeVisible (nextButton);

    knob (matningKnob, "matning", "MATNING", ArmColours::box (5),
          sprak::trU ("Hur mycket av mappens ljud som går in i SPJALL. 0 = bara spåret SPJALL ligger på."));
    knob (variationKnob, "variation", "VARIATION", ArmColours::box (5),
          sprak::trU ("Låg = nästa ljud liknar det som spelas. Hög = större kliv."));
    bindCombo (byteBox, "byte", sprak::trU ("Hur ofta mixen byter ljud."));
    bindCombo (overgangBox, "overgang",
               sprak::trU ("Hur lång övertoningen är. Basen byts rent i mitten, diskanten tonas över."));

    // These three take no mouse clicks, so a click on them falls through to the panel behind.
    for (juce::Component* c : { static_cast<juce::Component*> (&feedStatus), static_cast<juce::Component*> (&byteTag),
                                static_cast<juce::Component*> (&overgangTag) })
    {
        c->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*c);
    }
    // The about overlay is added hidden; the logo's click handler shows it.
    addChildComponent (about);

    logo.onClick = [this] {
        about.setVisible (true);
        // toFront (false) raises the overlay over every sibling without taking keyboard focus.
        about.toFront (false);
    };

    // setSize triggers resized, which places every child; the timer starts only after that.
    setSize (kWidth, kHeight);
    startTimer (kTimerMs);
}

// "avfrost" is left as it is: a panel closed while AVFROST is held keeps the freeze on.
SpjallContent::~SpjallContent()
{
    // Stopping the timer first keeps timerCallback from running while members are being destroyed.
    stopTimer();
}

// Drops any earlier attachment first, so a knob can be rebound. If no parameter has this id, the
// slider stays unbound and double-click return stays off, as Knob's constructor set it. When
// bound, Alt+double-click returns to the parameter's default, converted from normalised 0..1 into
// the slider's range.
void SpjallContent::knob (Knob& k, const char* id, const juce::String& labelKey, juce::Colour colour,
                          const juce::String& tooltip)
{
    k.attachment.reset();
    k.label = labelKey;

    auto& tree = processor.getParameters();
    if (auto* param = tree.getParameter (id))
    {
        k.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, id, k.slider);
        k.slider.setDoubleClickReturnValue (true, param->convertFrom0to1 (param->getDefaultValue()),
                                            juce::ModifierKeys::altModifier);
    }

    // Repaint so the new label shows at once, even if nothing was bound.
    k.repaint();
    k.slider.setColour (juce::Slider::rotarySliderFillColourId, colour);
    k.slider.setTooltip (tooltip);
    addAndMakeVisible (k);
}

void SpjallContent::bindCombo (ParamCombo& box, const char* id, const juce::String& tooltip)
{
    // Dropping the attachment first stops it from following the box while its items are replaced.
    box.attachment.reset();
    box.clear (juce::dontSendNotification);

    auto& tree = processor.getParameters();
    auto* param = tree.getParameter (id);
    // A choice parameter supplies the items with ids from 1, which matches the attachment's
    // mapping of choice index i to id i + 1. A parameter of any other type gets an attachment but
    // no items.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
        box.addItemList (choice->choices, 1);
    if (param != nullptr)
        box.attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (tree, id, box);

    box.setTooltip (tooltip);
    addAndMakeVisible (box);
}

void SpjallContent::bindDice (DiceButton& dice, const char* section, juce::Colour colour)
{
    dice.colour = colour;
    // DiceButton rolls its face in clicked() before onClick runs; this then asks the processor to
    // randomize the named section.
    dice.onClick = [this, key = juce::String (section)] { processor.randomize (key); };
    addAndMakeVisible (dice);
}

void SpjallContent::chooseGroove()
{
    // launchAsync returns at once, so the chooser is held in a member until its callback runs. A
    // new call replaces the previous chooser.
    chooser = std::make_unique<juce::FileChooser> (sprak::trU ("Välj ett trumloop"), musicFolder(),
                                                   "*.wav;*.aif;*.aiff;*.flac;*.mp3");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [this] (const juce::FileChooser& fc) {
                              const auto file = fc.getResult();
                              // A cancelled dialog returns an empty File, which fails
                              // existsAsFile, so nothing is loaded.
                              if (file.existsAsFile())
                                  processor.loadGroove (file);
                          });
}

void SpjallContent::chooseFeed()
{
    chooser = std::make_unique<juce::FileChooser> (sprak::trU ("Välj en mapp med ljud"), musicFolder(),
                                                   "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg");
    // Files and folders can both be picked, several at once, and all chosen paths go to loadFeed
    // together.
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::canSelectDirectories
                              | juce::FileBrowserComponent::canSelectMultipleItems,
                          [this] (const juce::FileChooser& fc) {
                              juce::StringArray paths;
                              for (const auto& f : fc.getResults())
                                  paths.add (f.getFullPathName());
                              // A cancelled dialog must not cut short a load already running.
                              if (! paths.isEmpty())
                                  processor.loadFeed (paths);
                          });
}

// Splits the usable width (card width minus both margins and reservedRight) into n equal slots,
// and centres a knob of side min (62, slot) in each. Example: the SVÄNG card is 280 px wide, so
// usable = 264, q = 66 and d = 62, and each knob sits 2 px into its slot. Any remainder left by
// the integer division stays at the right. knobs must not be empty, since the width is divided by
// its count.
void SpjallContent::layOutKnobRow (juce::Rectangle<int> card, std::initializer_list<Knob*> knobs, int reservedRight)
{
    const int n = (int) knobs.size();
    int usable = std::max (0, std::max (0, card.getWidth() - 2 * kKnobMarginPx) - reservedRight);
    const int q = usable / n;
    const int d = std::min (kKnobMaxPx, q);
    int x = card.getX() + kKnobMarginPx;
    for (auto* k : knobs)
    {
        const int slot = std::min (q, usable);
        k->setBounds (x + (slot - d) / 2, card.getY() + kKnobTopPx, d, kKnobHeightPx);
        x += slot;
        usable -= slot;
    }
}

juce::Rectangle<int> SpjallContent::statusArea() const
{
    const auto s = slingaCard.getBounds();
    // A 200 x 14 px line just above the SLINGA card, starting at its left edge and wider than the
    // 116 px card.
    return { s.getX(), s.getY() - 16, 200, 14 };
}

// The card with the status line above it and the link indicator in it. The status line is
// wider than the card, and a long message reaches past it: repaint all of it, or the end of
// an expired message would stay on screen.
juce::Rectangle<int> SpjallContent::slingaStrip() const
{
    const auto s = slingaCard.getBounds();
    // Starts 18 px above the card, and the extra 36 px of height carries the strip 18 px below the
    // card as well.
    const juce::Rectangle<int> strip (s.getX(), s.getY() - 18, std::max (0, s.getWidth()), std::max (0, s.getHeight() + 36));
    return strip.getUnion (statusArea());
}

void SpjallContent::resized()
{
    // Areas the panel paints itself rather than through children; paint and the timer's partial
    // repaints rely on them.
    macroArea = { 12, 394, 280, 80 };
    howArea = { 608, 394, 280, 80 };
    feedArea = { 146, 506, 330, 56 };

    // Every position is a fixed pixel value; nothing scales with the component's size.
    logo.setBounds (16, 10, 190, 54);
    presetBox.setBounds (214, 18, 220, 26);
    randomizeAllButton.setBounds (214, 48, 104, 20);
    undoButton.setBounds (322, 48, 64, 20);
    dnaBox.setBounds (442, 18, 132, 26);
    egenButton.setBounds (578, 18, 58, 26);
    tonartBox.setBounds (642, 18, 56, 26);
    mixKnob.setBounds (770, 6, 52, 58);
    utKnob.setBounds (828, 6, 52, 58);

    svangCard.setBounds (12, 72, 280, 150);
    andningCard.setBounds (12, 228, 280, 160);
    kastCard.setBounds (608, 72, 280, 150);
    rumCard.setBounds (608, 228, 280, 160);
    frostCard.setBounds (300, 372, 180, 104);
    slingaCard.setBounds (484, 372, 116, 104);
    matningCard.setBounds (12, 482, 876, 86);

    const auto sv = svangCard.getBounds(), an = andningCard.getBounds(), ka = kastCard.getBounds(),
               ru = rumCard.getBounds(), fr = frostCard.getBounds(), sl = slingaCard.getBounds(),
               ma = matningCard.getBounds();

    layOutKnobRow (sv, { &svangKnob, &mangdKnob, &stokaKnob, &kanslighetKnob }, 0);
    layOutKnobRow (an, { &bandKnob, &tonhojdKnob, &tidKnob, &filterKnob }, 0);
    // The combo sits to the right of the FRAS caption, which paintOverChildren draws at card x +
    // 12.
    frasBox.setBounds (an.getX() + 60, an.getBottom() - 38, 120, 24);
    layOutKnobRow (ka, { &kastKnob, &ekoKnob, &kastMorkerKnob }, kDelayComboRoomPx);
    // Fills the 72 px kept free to the right of the KAST knob row, beneath its TID caption.
    kasttidBox.setBounds (ka.getRight() - 80, ka.getY() + 56, 70, 24);

    // The five throw boxes, then KASTA NU in what is left of the row.
    int x = ka.getX() + 10, remaining = 260;
    const int rowY = ka.getBottom() - 36;
    for (auto& box : throwBoxes)
    {
        // Five 40 px slots out of 260 px leave 60 px for KASTA NU. Each box is inset 1 px per
        // side, giving 38 px.
        const int g = std::min (remaining, 40);
        box.setBounds (x + 1, rowY, std::max (0, g - 2), 22);
        x += g;
        remaining -= g;
    }
    // The button spans the remaining 60 px, less 2 px on each side.
    throwNowButton.setBounds (x + 2, rowY, std::max (0, remaining - 4), 22);

    layOutKnobRow (ru, { &rumKnob, &storlekKnob, &rumMorkerKnob }, 0);
    ackordBox.setBounds (ru.getX() + 60, ru.getBottom() - 38, 120, 24);

    // The valve dial fills the 300 px square between the left and right card columns.
    valve.setBounds (300, 68, 300, 300);
    frostButton.setBounds (fr.getX() + 10, fr.getY() + 32, 100, 62);
    frostlangdBox.setBounds (fr.getX() + 116, fr.getY() + 32, 56, 22);
    isbildningKnob.setBounds (fr.getX() + 114, fr.getY() + 54, 60, 50);
    slingaKnob.setBounds (sl.getX() + 4, sl.getY() + 28, 54, 52);
    kanalKnob.setBounds (sl.getX() + 58, sl.getY() + 28, 54, 52);
    kolvButton.setBounds (sl.getX() + 6, sl.getBottom() - 24, 104, 20);

    loadFolderButton.setBounds (24, 512, 112, 24);
    clearButton.setBounds (24, 540, 112, 22);
    feedStatus.setBounds (feedArea);
    nextButton.setBounds (486, 512, 64, 24);
    byteTag.setBounds (560, 498, 90, 14);
    byteBox.setBounds (560, 512, 90, 20);
    overgangTag.setBounds (560, 534, 90, 14);
    overgangBox.setBounds (560, 548, 90, 18);
    matningKnob.setBounds (666, 498, 62, 66);
    variationKnob.setBounds (734, 498, 62, 66);

    // Each die sits in the top-right corner of its section's card.
    swingDice.setBounds (diceOn (sv));
    breathDice.setBounds (diceOn (an));
    throwDice.setBounds (diceOn (ka));
    roomDice.setBounds (diceOn (ru));
    frostDice.setBounds (diceOn (fr));
    feedDice.setBounds (diceOn (ma));

    timeline.setBounds (12, 574, 876, 100);
    // The overlay covers the whole panel.
    about.setBounds (getLocalBounds());
}

void SpjallContent::paint (juce::Graphics& g)
{
    g.fillAll (ArmColours::ground);

    drawPanel (g, macroArea, "MAKRO", {});

    // One bar per valve stage: how far the valve has opened each section.
    {
        const int x = macroArea.getX(), y = macroArea.getY(), w = macroArea.getWidth(), h = macroArea.getHeight();
        // Five equal columns across the area, less 24 px of margin. Each bar is filled from the
        // bottom in proportion to its stage value. With the 280 x 80 area: c = 51, rows = 42, b =
        // 28 and captionH = 14, so a stage of 0.5 fills 14 px.
        const int c = std::max (0, w - 24) / 5;
        const int t = y + 30;
        const int rows = std::max (0, std::max (0, h - 16) - 22);
        const int b = std::min (28, rows);
        const int captionH = std::min (14, rows - b);
        int left = x + 12, remaining = std::max (0, w - 24);
        for (int i = 0; i < 5; ++i)
        {
            const int slot = std::min (c, remaining);
            const int xi = left + 3, wi = std::max (0, slot - 6);
            g.setColour (ArmColours::raised);
            g.fillRoundedRectangle (juce::Rectangle<int> (xi, t, wi, b).toFloat(), 3.0f);
            // Clamped to b, so a stage above 1 cannot overflow the bar. A stage at or below 0
            // draws no fill.
            const int f = std::min (b, (int) ((float) b * view.stage[i]));
            if (f > 0)
            {
                g.setColour (ArmColours::sodium.withAlpha (0.85f));
                g.fillRoundedRectangle (juce::Rectangle<int> (xi, t + b - f, wi, f).toFloat(), 3.0f);
            }
            label (g, { xi, t + b, wi, captionH }, juce::String::fromUTF8 (kMacroCaptions[i]), ArmColours::muted, 8.5f,
                   juce::Justification::centred);
            left += slot;
            remaining -= slot;
        }
    }

    // The message shows for kStatusMs after the last save attempt. A later repaint of the strip
    // clears it once that time has passed.
    if (juce::Time::getMillisecondCounter() - statusTime < kStatusMs)
        label (g, statusArea(), statusText, ArmColours::sodium, 9.5f, juce::Justification::centredLeft);

    drawPanel (g, howArea, juce::String::fromUTF8 ("SÅ FUNKAR DEN"), {});
    g.setColour (ArmColours::muted);
    g.setFont (juce::Font (10.5f, juce::Font::plain));
    // Wraps into at most four lines within the area below the heading.
    g.drawFittedText (sprak::trU ("Lägg SPJALL på ett spår, eller ladda en mapp nedan. Allt som går in svängs om, andas, "
                                  "kastas och fryses. Kick och sub rörs aldrig."),
                      howArea.getX() + 12, howArea.getY() + 28, std::max (0, howArea.getWidth() - 24),
                      std::max (0, std::max (0, howArea.getHeight() - 12) - 22), juce::Justification::topLeft, 4);
}

// These captions lie inside cards, which are children and paint over the panel's own
// painting; so they go over the children, except while the about overlay covers everything.
void SpjallContent::paintOverChildren (juce::Graphics& g)
{
    if (about.isVisible())
        return;

    const auto a = andningCard.getBounds(), r = rumCard.getBounds(), k = kastCard.getBounds(), s = slingaCard.getBounds();
    label (g, { a.getX() + 12, a.getBottom() - 38, 46, 24 }, "FRAS", ArmColours::muted, 9.5f, juce::Justification::centredLeft);
    label (g, { r.getX() + 12, r.getBottom() - 38, 46, 24 }, "ACKORD", ArmColours::muted, 9.5f,
           juce::Justification::centredLeft);
    label (g, { k.getRight() - 80, k.getY() + 40, 70, 14 }, "TID", ArmColours::muted, 9.5f, juce::Justification::centredLeft);

    // The link label appears only while view.slingaActive is set; the timer's repaint of this
    // strip clears it again once it is off.
    label (g, { s.getX() + 60, s.getY() + 8, 52, 14 }, view.slingaActive ? sprak::trU ("→ KOLV") : juce::String(),
           ArmColours::box (5), 9.0f, juce::Justification::centredRight);
}

void SpjallContent::timerCallback()
{
    // Everything view-driven is refreshed only when readView returns true, after the lambda has
    // copied the snapshot.
    if (processor.getEngine().readView ([this] (const sj::View& v) { view = v; }))
    {
        // The dial keeps its own copy of the snapshot, which it paints from.
        valve.view = view;
        valve.repaint();
        // The freeze button's brightness follows frostMix: 0 gives alpha 0.18 and 1 gives 0.78.
        frostButton.setColour (juce::TextButton::buttonColourId, ArmColours::concrete.withAlpha (juce::jlimit (0.0f, 1.0f, 0.6f * view.frostMix + 0.18f)));
        repaint (macroArea);
        feedStatus.repaint();
        // Undo availability is refreshed with each snapshot.
        undoButton.setEnabled (processor.getUndoDepth() > 0);
        repaint (slingaStrip());
    }

    // Mirrors the processor's current preset into the box. dontSendNotification keeps onChange
    // from applying it a second time, and a negative value leaves the box as it is.
    const int current = processor.getCurrentPreset();
    if (current >= 0 && presetBox.getSelectedId() != current + 1)
        presetBox.setSelectedId (current + 1, juce::dontSendNotification);
}
