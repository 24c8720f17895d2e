/*
 * Drives the plug-in's editor panel offscreen against a real processor: each fixture builds the
 * panel in Swedish or English, moves controls or parameters, runs the message loop, and checks
 * parameter values, undo depth, menu contents and painted pixels. Controls are pressed by calling
 * the component mouse handlers directly with made-up events, and timer work runs either through a
 * direct timerCallback call or by pumping the message loop for a set time. One layout table lists
 * every child in stacking order with its bounds, bound parameter and tooltip, and several tests
 * walk it. Some renders are saved as PNGs to be looked at.
 */
#include "Snapshot.h"
#include "TempHome.h"
#include "editor/ArmColours.h"
#include "editor/ArmLnF.h"
#include "editor/SpjallContent.h"
#include "family/GuldExport.h"
#include "language/Sprak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace
{
// Sets the values returned by sprak::laddat and sprak::lage to the flag; build and TearDown go
// through here, so each test starts and ends with it false, which the tests expect to show the
// Swedish texts.
void language (bool english)
{
    sprak::lage();
    sprak::laddat() = english;
    sprak::lage() = english;
}

} // namespace

namespace juce
{
// The framework's own message-loop step (its plug-in message thread uses it too); the
// build has no modal loops, so there is no runDispatchLoopUntil.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// Runs the message loop for about ms: async updates, change messages and timers are delivered.
void pump (int ms = 20)
{
    // The deadline is measured from now, so the loop lasts at least ms and ends a little after it,
    // once the last message or 1 ms sleep returns.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    // One message per pass; when the queue is empty the call returns false and the loop sleeps 1
    // ms rather than spinning.
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// The Swedish texts hold non-ASCII letters, so literals are decoded as UTF-8 before they are
// compared with the panel's strings.
juce::String u (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// A left-button event at the component-local point at, with c as both the event and originating
// component; the mouse-down position is fixed at (2, 2) and the event and mouse-down times are the
// same instant, with one click and no long press.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, { 2.0f, 2.0f }, now, 1, false);
}

// A press and release on the button, as the framework delivers them.
void click (juce::Button& b)
{
    // Calling through a Component reference reaches the handlers that are public in the base
    // class.
    juce::Component& c = b;   // the handlers are protected in Button
    // Press and release fall on the same point inside the button, so the release counts as a
    // click; the tests read the results right after this returns, so whatever the click does must
    // happen within mouseUp.
    c.mouseDown (mouseAt (b, { 2.0f, 2.0f }));
    c.mouseUp (mouseAt (b, { 2.0f, 2.0f }));
}

// The raw value is in the parameter's own units, not the 0-to-1 range; the id must name an
// existing parameter.
float valueOf (SpjallProcessor& p, const char* id)
{
    return p.getParameters().getRawParameterValue (id)->load();
}

// Every ranged parameter keyed by its id, converted from normalised to real units; parameters of
// other kinds are left out. The Dice and SLUMPA ALLT tests diff two of these maps.
std::map<juce::String, float> allValues (SpjallProcessor& p)
{
    std::map<juce::String, float> values;
    for (auto* param : p.getParameters().processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            values[ranged->paramID] = ranged->convertFrom0to1 (ranged->getValue());
    return values;
}

// The panel as the window builds it: on the look and feel, translated after building.
class ContentTest : public ::testing::Test
{
protected:
    // Each test starts with a freshly built Swedish panel on a fresh processor.
    void SetUp() override { build (false); }

    // The panel goes before the language is reset; as a member it would also go before lnf and
    // processor, which are declared before it and which it uses.
    void TearDown() override
    {
        content.reset();
        language (false);
    }

    // Also used by tests to switch language mid-test: the old panel is destroyed first, so only
    // one panel exists at a time, and the new one is built on the same processor, keeping its
    // parameter values and undo history.
    void build (bool english)
    {
        content.reset();
        language (english);
        content = std::make_unique<SpjallContent> (processor);
        content->setLookAndFeel (&lnf);
        sprak::oversattAllt (*content);
    }

    juce::Image render() { return snap::render (*content); }

    SpjallProcessor processor;
    ArmLnF lnf;
    std::unique_ptr<SpjallContent> content;
};

// ---------------------------------------------------------------------------------------
// Layout and bindings, from one table in stacking order.

struct Row
{
    // Names the row in SCOPED_TRACE output.
    const char* what;
    juce::Component* child;
    juce::Rectangle<int> bounds;
    // Null for controls with no parameter; those rows are skipped by the binding test.
    const char* id = nullptr;        // the bound parameter
    // Null where no tooltip is checked.
    const char* tooltip = nullptr;   // Swedish tooltip
};

// Returns references into the given panel, so the rows are valid only while that panel lives.
std::vector<Row> layoutOf (SpjallContent& c)
{
    // Order is child index, not screen order: EGEN follows the key box though it lies left of it,
    // and the about overlay, covering the whole 900 by 680 panel, comes last so it is drawn on top
    // of everything.
    return {
        { "logo", &c.logo, { 16, 10, 190, 54 } },
        { "preset box", &c.presetBox, { 214, 18, 220, 26 } },
        { "groove", &c.dnaBox, { 442, 18, 132, 26 }, "dna", "Groove-DNA som slagen svängs om till." },
        { "key", &c.tonartBox, { 642, 18, 56, 26 }, "tonart", "Tonart för RUM-ackordet." },
        { "EGEN", &c.egenButton, { 578, 18, 58, 26 }, nullptr,
          "Dra in eller välj ett trumloop: SPJALL plockar ut dess sväng till EGEN." },
        { "MIX", &c.mixKnob, { 770, 6, 52, 58 }, "mix", "Torr/våt." },
        { "UT", &c.utKnob, { 828, 6, 52, 58 }, "ut", "Utnivå. Golvgarantin håller toppen under -0,3 dBFS." },
        { "SVÄNG card", &c.svangCard, { 12, 72, 280, 150 } },
        { "ANDNING card", &c.andningCard, { 12, 228, 280, 160 } },
        { "KAST card", &c.kastCard, { 608, 72, 280, 150 } },
        { "RUM card", &c.rumCard, { 608, 228, 280, 160 } },
        { "AVFROST card", &c.frostCard, { 300, 372, 180, 104 } },
        { "SLINGA card", &c.slingaCard, { 484, 372, 116, 104 } },
        { "SVÄNG", &c.svangKnob, { 22, 109, 62, 64 }, "svang", "Hur mycket av DNA:ts mikrotiming. 120 = lite förbi." },
        { "MÄNGD", &c.mangdKnob, { 88, 109, 62, 64 }, "mangd", "Hur hårt slagen dras mot den nya svängen." },
        { "STÖKA", &c.stokaKnob, { 154, 109, 62, 64 }, "stoka",
          "Lägger till spökslag på tomma 16-delar och tar ibland bort svaga." },
        { "KÄNSLIGHET", &c.kanslighetKnob, { 220, 109, 62, 64 }, "kanslighet", "Hur lätt ett slag räknas som slag." },
        { "BAND", &c.bandKnob, { 22, 265, 62, 64 }, "band", "Bandets wow och flutter." },
        { "TONHÖJD", &c.tonhojdKnob, { 88, 265, 62, 64 }, "tonhojd", "Långsam tonhöjdsdrift, upp till ±15 cent." },
        { "TID", &c.tidKnob, { 154, 265, 62, 64 }, "tid", "Slagen rör sig ±4 ms men landar alltid på ettan." },
        { "FILTER", &c.filterKnob, { 220, 265, 62, 64 }, "filter", "Filtret andas i takt med fraserna." },
        { "phrase", &c.frasBox, { 72, 350, 120, 24 }, "fras", "Hur långa fraser filtret andas över." },
        { "KAST", &c.kastKnob, { 617, 109, 62, 64 }, "kast", "Hur ofta. Oftast på sista slaget i en fras, som vid ett mixerbord." },
        { "delay time", &c.kasttidBox, { 808, 128, 70, 24 }, "kasttid", "Delay-tid i takt." },
        { "EKO", &c.ekoKnob, { 681, 109, 62, 64 }, "aterkoppling",
          "Hur länge ekot lever. Kan självsvänga försiktigt men begränsas alltid." },
        { "MÖRKER (kast)", &c.kastMorkerKnob, { 745, 109, 62, 64 }, "kastmorker", "Filtrering i återkopplingen." },
        { "KLICK", &c.throwBoxes[0], { 619, 186, 38, 22 }, "kast_klick", "Får KLICK-ljud kastas iväg?" },
        { "TICK", &c.throwBoxes[1], { 659, 186, 38, 22 }, "kast_tick", "Får TICK-ljud kastas iväg?" },
        { "RÖST", &c.throwBoxes[2], { 699, 186, 38, 22 }, "kast_rost", "Får RÖST-ljud kastas iväg?" },
        { "TON", &c.throwBoxes[3], { 739, 186, 38, 22 }, "kast_ton", "Får TON-ljud kastas iväg?" },
        { "BRUS", &c.throwBoxes[4], { 779, 186, 38, 22 }, "kast_brus", "Får BRUS-ljud kastas iväg?" },
        { "KASTA NU", &c.throwNowButton, { 820, 186, 56, 22 }, nullptr, "Nästa slag kastas, oavsett låda." },
        { "RUM", &c.rumKnob, { 629, 265, 62, 64 }, "rum", "Hur mycket som går in i rummet." },
        { "STORLEK", &c.storlekKnob, { 717, 265, 62, 64 }, "storlek", "Rummets storlek och svans." },
        { "MÖRKER (rum)", &c.rumMorkerKnob, { 805, 265, 62, 64 }, "rummorker", "Dämpning av diskanten i svansen." },
        { "chord", &c.ackordBox, { 668, 350, 120, 24 }, "ackord",
          "Rummets kamfilter stäms till ett ackord, så svansen blir en ton (dub techno)." },
        { "AVFROST", &c.frostButton, { 310, 404, 100, 62 }, nullptr,
          "Håll in: fryser senaste biten exakt på rutnätet. Släpp: den smälter tillbaka med fallande tonhöjd." },
        { "frost length", &c.frostlangdBox, { 416, 404, 56, 22 }, "frostlangd", "Hur lång bit som fryses." },
        { "ISBILDNING", &c.isbildningKnob, { 414, 426, 60, 50 }, "isbildning",
          "Korta automatiska frysningar inför fraser, som mikroredigeringar." },
        { "SLINGA", &c.slingaKnob, { 488, 400, 54, 52 }, "slinga", "Hur mycket som skickas till KOLV (spöken)." },
        { "KANAL", &c.kanalKnob, { 542, 400, 54, 52 }, "slingakanal", "Kanal 1–4. Välj samma i KOLV." },
        { "SPARA TILL KOLV", &c.kolvButton, { 490, 452, 104, 20 }, nullptr,
          "Reserv: sparar de senaste 2 minuterna så KOLV kan hämta dem med HÄMTA SPJALL." },
        { "valve", &c.valve, { 300, 68, 300, 300 }, "spjall",
          "SPJALL: stängd = rakt igenom. Halvöppen = svängen och andningen kommer in. Öppen = kast, rum och slinga fullt igång." },
        { "timeline", &c.timeline, { 12, 574, 876, 100 } },
        { "MATNING card", &c.matningCard, { 12, 482, 876, 86 } },
        { "swing dice", &c.swingDice, { 260, 78, 22, 22 }, nullptr, "Slumpa svängen" },
        { "breathing dice", &c.breathDice, { 260, 234, 22, 22 }, nullptr, "Slumpa andningen" },
        { "throw dice", &c.throwDice, { 856, 78, 22, 22 }, nullptr, "Slumpa kasten" },
        { "room dice", &c.roomDice, { 856, 234, 22, 22 }, nullptr, "Slumpa rummet" },
        { "frost dice", &c.frostDice, { 448, 378, 22, 22 }, nullptr, "Slumpa frysningen" },
        { "feed dice", &c.feedDice, { 856, 488, 22, 22 }, nullptr, "Slumpa mixen: bytestakt, övergång och variation" },
        { "SLUMPA ALLT", &c.randomizeAllButton, { 214, 48, 104, 20 }, nullptr,
          "Slumpa allt i SPJALL, inom gränser som låter bra. ÅNGRA tar tillbaka." },
        { "ÅNGRA", &c.undoButton, { 322, 48, 64, 20 }, nullptr, "Tillbaka till hur det var före senaste slumpen eller presetet." },
        { "LADDA MAPP", &c.loadFolderButton, { 24, 512, 112, 24 }, nullptr,
          "Välj en mapp (eller filer). SPJALL spelar ljuden själv i takt och mixar mellan dem som en DJ. Du kan också dra in en mapp i fönstret." },
        { "RENSA", &c.clearButton, { 24, 540, 112, 22 } },
        { "NÄSTA", &c.nextButton, { 486, 512, 64, 24 }, nullptr, "Börja mixa över till nästa ljud nu (vid nästa takt)." },
        { "MATNING", &c.matningKnob, { 666, 498, 62, 66 }, "matning",
          "Hur mycket av mappens ljud som går in i SPJALL. 0 = bara spåret SPJALL ligger på." },
        { "VARIATION", &c.variationKnob, { 734, 498, 62, 66 }, "variation",
          "Låg = nästa ljud liknar det som spelas. Hög = större kliv." },
        { "change rate", &c.byteBox, { 560, 512, 90, 20 }, "byte", "Hur ofta mixen byter ljud." },
        { "transition", &c.overgangBox, { 560, 548, 90, 18 }, "overgang",
          "Hur lång övertoningen är. Basen byts rent i mitten, diskanten tonas över." },
        { "feed status", &c.feedStatus, { 146, 506, 330, 56 } },
        { "BYTE tag", &c.byteTag, { 560, 498, 90, 14 } },
        { "ÖVERGÅNG tag", &c.overgangTag, { 560, 534, 90, 14 } },
        { "about", &c.about, { 0, 0, 900, 680 } },
    };
}

// Knob and Dial keep their tooltip on the inner slider, so they are asked for it before the
// generic tooltip client; any other component yields an empty string.
juce::String tooltipOf (juce::Component* c)
{
    if (auto* k = dynamic_cast<Knob*> (c))
        return k->slider.getTooltip();
    if (auto* d = dynamic_cast<Dial*> (c))
        return d->slider.getTooltip();
    if (auto* t = dynamic_cast<juce::SettableTooltipClient*> (c))
        return t->getTooltip();
    return {};
}

// What the control shows, in the parameter's own units; NaN for a control of no known kind.
double shownBy (juce::Component* c)
{
    // Slider-based controls show the real parameter value directly.
    if (auto* k = dynamic_cast<Knob*> (c))
        return k->slider.getValue();
    if (auto* d = dynamic_cast<Dial*> (c))
        return d->slider.getValue();
    // Combo item ids start at 1, so id 4 shows choice index 3, the value a choice parameter holds
    // in its own units.
    if (auto* box = dynamic_cast<ParamCombo*> (c))
        return box->getSelectedId() - 1;
    if (auto* t = dynamic_cast<ParamToggle*> (c))
        return t->getToggleState() ? 1.0 : 0.0;
    // NaN never passes EXPECT_NEAR, so a bound control of an unhandled kind fails the test.
    return std::nan ("");
}

TEST_F (ContentTest, EveryChildSitsAtItsBoundsInStackingOrder)
{
    // The count check makes sure no child is missing from the table.
    const auto rows = layoutOf (*content);
    ASSERT_EQ ((size_t) content->getNumChildComponents(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE (rows[i].what);
        EXPECT_EQ (content->getChildComponent ((int) i), rows[i].child) << "stacking position " << i;
        EXPECT_EQ (rows[i].child->getBounds(), rows[i].bounds);
        // Only the about overlay starts hidden.
        EXPECT_EQ (rows[i].child->isVisible(), rows[i].child != &content->about);
    }
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 900, 680));
    // These accessors must report the same rectangles as the groove box and EGEN rows of the
    // table.
    EXPECT_EQ (content->grooveComboBounds(), juce::Rectangle<int> (442, 18, 132, 26));
    EXPECT_EQ (content->egenButtonBounds(), juce::Rectangle<int> (578, 18, 58, 26));
}

// Binding runs from parameter to control: the parameter is set through the processor and the
// control must show the new value.
TEST_F (ContentTest, EveryBoundControlFollowsItsParameterAndCarriesItsTooltip)
{
    for (const auto& row : layoutOf (*content))
    {
        SCOPED_TRACE (row.what);
        if (row.tooltip != nullptr)
        {
            // Checked for unbound controls too, so buttons and dice get their tooltip checked as
            // well.
            EXPECT_EQ (tooltipOf (row.child), u (row.tooltip));
        }
        if (row.id == nullptr)
            continue;

        auto* param = processor.getParameters().getParameter (row.id);
        ASSERT_NE (param, nullptr);
        // A value away from the current one, in the parameter's own units.
        const float now = param->convertFrom0to1 (param->getValue());
        // Normalised 0.8 or 0.2, whichever lies on the other side of the midpoint, so the target
        // differs from the current value wherever it sits.
        float target = param->convertFrom0to1 (param->getValue() < 0.5f ? 0.8f : 0.2f);
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
            target = (float) ((choice->getIndex() + 1) % choice->choices.size());
        // A target equal to the current value would pass without anything moving.
        ASSERT_NE (target, now);

        processor.setParam (row.id, target);
        // The control follows through the message loop, so a few milliseconds of messages are run
        // before it is read.
        pump (5);
        EXPECT_NEAR (shownBy (row.child), target, 1e-4) << row.id;
    }
}

// One way of moving a control by hand and the raw value its parameter must end at.
struct Move
{
    const char* kind;
    const char* id;
    std::function<void (SpjallContent&)> move;
    float expected;
};

class ControlMoves : public ContentTest, public ::testing::WithParamInterface<Move> {};

// The reverse of the binding test: the control moves and the parameter must follow.
TEST_P (ControlMoves, ItsParameter)
{
    const auto& m = GetParam();
    m.move (*content);
    pump (5);
    EXPECT_NEAR (valueOf (processor, m.id), m.expected, 1e-4);
}

// Test names come from the kind, as Knob, Combo, Toggle and Dial. The combo picks id 4, which is
// choice index 3, hence 3.0.
INSTANTIATE_TEST_SUITE_P (
    Kinds, ControlMoves,
    ::testing::Values (Move { "Knob", "mangd", [] (SpjallContent& c) { c.mangdKnob.slider.setValue (0.125); }, 0.125f },
                       Move { "Combo", "kasttid", [] (SpjallContent& c) { c.kasttidBox.setSelectedId (4, juce::sendNotificationSync); }, 3.0f },
                       // Preset 0 leaves RÖST on; a click turns it off.
                       Move { "Toggle", "kast_rost", [] (SpjallContent& c) { click (c.throwBoxes[2]); }, 0.0f },
                       Move { "Dial", "spjall", [] (SpjallContent& c) { c.valve.slider.setValue (0.9); }, 0.9f }),
    [] (const auto& info) { return std::string (info.param.kind); });

// Double-click must reset to the default in real units, not to a normalised default.
TEST_F (ContentTest, KnobsReturnToTheParameterDefaultOnDoubleClick)
{
    const std::pair<Knob*, const char*> knobs[] = { { &content->mixKnob, "mix" }, { &content->utKnob, "ut" },
                                                    { &content->kanslighetKnob, "kanslighet" },
                                                    { &content->kanalKnob, "slingakanal" } };
    for (const auto& [k, id] : knobs)
    {
        SCOPED_TRACE (id);
        const auto* param = processor.getParameters().getParameter (id);
        EXPECT_TRUE (k->slider.isDoubleClickReturnEnabled());
        // The default is converted from its 0-to-1 form before it is compared.
        EXPECT_FLOAT_EQ ((float) k->slider.getDoubleClickReturnValue(), param->convertFrom0to1 (param->getDefaultValue()));
    }
}

// ---------------------------------------------------------------------------------------
// Presets and undo.

struct MenuEntry
{
    // Headings carry id 0 so that entries compare equal whatever id the menu gives a section
    // header.
    bool heading;
    juce::String text;
    int id;
    bool operator== (const MenuEntry& o) const { return heading == o.heading && text == o.text && id == o.id; }
};

std::ostream& operator<< (std::ostream& os, const MenuEntry& e)
{
    return os << (e.heading ? "heading " : "item ") << e.text << " " << e.id;
}

// Walks the top level of the combo's menu, dropping separators, and keeps headings and items in
// menu order.
std::vector<MenuEntry> entriesOf (juce::ComboBox& box)
{
    std::vector<MenuEntry> entries;
    juce::PopupMenu::MenuItemIterator it (*box.getRootMenu());
    while (it.next())
    {
        const auto& item = it.getItem();
        if (! item.isSeparator)
            entries.push_back ({ item.isSectionHeader, item.text, item.isSectionHeader ? 0 : item.itemID });
    }
    return entries;
}

// Traced: a1 and a2 sit under A; x has an empty category and gets no heading; a3 goes back to A,
// so A is headed again; the unnamed B preset gets no item but B is headed, and b2 keeps id 6. Item
// ids are list positions plus one, gaps included.
TEST (PresetBox, HeadingWheneverTheCategoryChangesToANonEmptyOneAndAnItemPerNamedPreset)
{
    const std::vector<sj::Preset> list { { "A", "a1", {} }, { "A", "a2", {} }, { "", "x", {} },
                                         { "A", "a3", {} }, { "B", "", {} },  { "B", "b2", {} } };
    juce::ComboBox box;
    fillPresetBox (box, list);
    const std::vector<MenuEntry> expected { { true, "A", 0 },  { false, "a1", 1 }, { false, "a2", 2 }, { false, "x", 3 },
                                            { true, "A", 0 },  { false, "a3", 4 }, { true, "B", 0 },   { false, "b2", 6 } };
    EXPECT_EQ (entriesOf (box), expected);
}

TEST_F (ContentTest, PresetBoxListsEveryPresetUnderItsCategory)
{
    const auto entries = entriesOf (content->presetBox);
    std::vector<MenuEntry> expected;
    juce::String category;
    // The expectation skips no heading or item, so it matches fillPresetBox's rules for the
    // shipped list only when those presets have names and categories.
    for (int i = 0; i < sj::kNumPresets; ++i)
    {
        const auto& p = sj::presets()[(size_t) i];
        if (p.category != category)
            expected.push_back ({ true, category = p.category, 0 });
        expected.push_back ({ false, p.name, i + 1 });
    }
    EXPECT_EQ (entries, expected);
    // The text shown while no preset is selected.
    EXPECT_EQ (content->presetBox.getTextWhenNothingSelected(), "PRESET");
}

TEST_F (ContentTest, ChosenPresetIsAppliedOnceAndAPresetAppliedElsewhereIsShownWithoutReapplying)
{
    // The undo depth counts applied presets and randomizations.
    ASSERT_EQ (processor.getUndoDepth(), 0);
    EXPECT_FALSE (content->undoButton.isEnabled()) << "nothing to undo on a fresh instance";

    // A synchronous selection applies the preset once through the box's change handling.
    content->presetBox.setSelectedId (1, juce::sendNotificationSync);
    pump();
    EXPECT_EQ (processor.getUndoDepth(), 1) << "applyPreset (0) once";
    EXPECT_EQ (processor.getCurrentPreset(), 0);
    // Called directly rather than waiting for the panel's timer, so the undo button's state is
    // refreshed at a known point.
    content->timerCallback();
    EXPECT_TRUE (content->undoButton.isEnabled());

    // A preset applied from outside the panel; the next tick must select its entry (id 6 for index
    // 5).
    processor.applyPreset (5);
    ASSERT_EQ (processor.getUndoDepth(), 2);
    content->timerCallback();
    EXPECT_EQ (content->presetBox.getSelectedId(), 6);
    // Selecting the entry from the tick must not run the apply path again, so depth stays at 2
    // after the loop has run.
    pump (100);   // the timer and any pending change message run
    EXPECT_EQ (processor.getUndoDepth(), 2) << "showing the preset must not apply it again";
    EXPECT_EQ (processor.getCurrentPreset(), 5);

    // Each click undoes one step: two clicks undo both presets.
    click (content->undoButton);
    click (content->undoButton);
    EXPECT_EQ (processor.getUndoDepth(), 0);
    content->timerCallback();
    EXPECT_FALSE (content->undoButton.isEnabled());
}

// ---------------------------------------------------------------------------------------
// AVFROST.

struct HostNotes : juce::AudioProcessorParameter::Listener
{
    // Records each normalised value reported for the parameter, in order; gestures are ignored.
    void parameterValueChanged (int, float v) override { values.push_back (v); }
    void parameterGestureChanged (int, bool) override {}
    std::vector<float> values;
};

struct FrostCase
{
    const char* name;
    bool dragOff;
};

class FrostHold : public ContentTest, public ::testing::WithParamInterface<FrostCase> {};

// Press sets the parameter to 1 once; release or leaving the button sets it to 0 once, and a
// release after a drag-off sends nothing more.
TEST_P (FrostHold, FreezesOnceOnPressAndMeltsOnceOnRelease)
{
    // The listener sees what a host would be told about this parameter.
    auto* avfrost = processor.getParameters().getParameter ("avfrost");
    HostNotes notes;
    avfrost->addListener (&notes);
    auto& b = content->frostButton;
    juce::Component& mouse = b;   // the handlers are protected in Button

    // A hover state change alone must not notify anything.
    b.setState (juce::Button::buttonOver);   // hovering is not holding
    EXPECT_TRUE (notes.values.empty());

    mouse.mouseDown (mouseAt (b, { 10.0f, 10.0f }));
    // As on screen, the held button gets painted; a release before any paint would make the
    // framework flash the button down once more.
    render();
    // Long enough for any message the press queued.
    pump (50);
    EXPECT_EQ (notes.values, std::vector<float> { 1.0f });
    EXPECT_TRUE (content->frostHeld);

    if (GetParam().dragOff)
    {
        // The point lies outside the 100 by 62 button, so the drag leaves it and the freeze ends
        // at once, before any release.
        mouse.mouseDrag (mouseAt (b, { 300.0f, 300.0f }));
        EXPECT_EQ (notes.values, (std::vector<float> { 1.0f, 0.0f })) << "off the button the freeze ends";
    }
    mouse.mouseUp (mouseAt (b, { 10.0f, 10.0f }));
    // In both cases the list is still one 1 and one 0, so the release after a drag-off must not
    // send a second 0.
    pump (20);
    EXPECT_EQ (notes.values, (std::vector<float> { 1.0f, 0.0f }));
    EXPECT_FALSE (content->frostHeld);
    EXPECT_EQ (valueOf (processor, "avfrost"), 0.0f);
    // Removed before the local listener is destroyed at the end of the test.
    avfrost->removeListener (&notes);
}

INSTANTIATE_TEST_SUITE_P (Release, FrostHold,
                          ::testing::Values (FrostCase { "InPlace", false }, FrostCase { "DraggedOff", true }),
                          [] (const auto& info) { return std::string (info.param.name); });

// ---------------------------------------------------------------------------------------
// Dice and the other buttons.

struct DiceCase
{
    const char* section;
    std::function<juce::Button& (SpjallContent&)> button;
    // The set lists what may change, not what must; the test only asks that something changes.
    std::set<juce::String> ids;   // what the button may change
};

class Dice : public ContentTest, public ::testing::WithParamInterface<DiceCase> {};

TEST_P (Dice, ChangeOnlyTheirSection)
{
    const auto& d = GetParam();
    // Snapshot of every ranged parameter before the click, for a before and after diff.
    const auto before = allValues (processor);
    const int depth = processor.getUndoDepth();
    click (d.button (*content));
    const auto after = allValues (processor);

    std::set<juce::String> changed;
    for (const auto& [id, v] : before)
        if (after.at (id) != v)
            changed.insert (id);
    // A die that changes nothing would otherwise pass the range check trivially.
    EXPECT_FALSE (changed.empty());
    for (const auto& id : changed)
        EXPECT_EQ (d.ids.count (id), 1u) << id << " lies outside " << d.section;
    // Each die adds exactly one undo step.
    EXPECT_EQ (processor.getUndoDepth(), depth + 1) << "undoable";
}

// Ids must match the parameter ids in the layout table; the breathing die may also change the
// phrase box.
INSTANTIATE_TEST_SUITE_P (
    Sections, Dice,
    ::testing::Values (
        DiceCase { "svang", [] (SpjallContent& c) -> juce::Button& { return c.swingDice; }, { "svang", "mangd", "stoka", "kanslighet" } },
        DiceCase { "andning", [] (SpjallContent& c) -> juce::Button& { return c.breathDice; },
                   { "band", "tonhojd", "tid", "filter", "fras" } },
        DiceCase { "kast", [] (SpjallContent& c) -> juce::Button& { return c.throwDice; },
                   { "kast", "kasttid", "aterkoppling", "kastmorker", "kast_klick", "kast_tick", "kast_rost", "kast_ton", "kast_brus" } },
        DiceCase { "rum", [] (SpjallContent& c) -> juce::Button& { return c.roomDice; }, { "rum", "storlek", "rummorker", "ackord" } },
        DiceCase { "frost", [] (SpjallContent& c) -> juce::Button& { return c.frostDice; }, { "frostlangd", "isbildning" } },
        DiceCase { "matning", [] (SpjallContent& c) -> juce::Button& { return c.feedDice; }, { "byte", "overgang", "variation" } }),
    [] (const auto& info) { return std::string (info.param.section); });

// Each of the three sets must see at least one parameter move, while the whole randomization
// counts as one undo step.
TEST_F (ContentTest, SlumpaAlltMovesSeveralSectionsAtOnce)
{
    const auto before = allValues (processor);
    click (content->randomizeAllButton);
    const auto after = allValues (processor);
    int sections = 0;
    for (const auto& ids : { std::set<juce::String> { "svang", "mangd", "stoka", "kanslighet" },
                             std::set<juce::String> { "band", "tonhojd", "tid", "filter" },
                             std::set<juce::String> { "rum", "storlek", "rummorker" } })
    {
        bool moved = false;
        for (const auto& id : ids)
            moved = moved || after.at (id) != before.at (id);
        sections += moved ? 1 : 0;
    }
    EXPECT_EQ (sections, 3);
    EXPECT_EQ (processor.getUndoDepth(), 1);
}

TEST_F (ContentTest, KastaNuSetsTheEnginesThrowFlag)
{
    // The flag is false on a fresh engine, so the click is what sets it.
    ASSERT_FALSE (processor.getEngine().throwNext.load());
    click (content->throwNowButton);
    EXPECT_TRUE (processor.getEngine().throwNext.load());
}

// Two constant-level stereo loops, 0.1 and 0.2, so they can be told apart. Each is 4 beats at 120
// bpm, 2 s: at 48000 Hz that is 96000 frames, marked as one bar.
std::shared_ptr<sj::FeedBank> twoLoops (double rate)
{
    auto bank = std::make_shared<sj::FeedBank>();
    const int frames = (int) (4.0 * 60.0 / 120.0 * rate);
    for (float level : { 0.1f, 0.2f })
    {
        auto loop = std::make_shared<sj::FeedLoop>();
        loop->left.assign ((size_t) frames, level);
        loop->right = loop->left;
        loop->bars = 1;
        bank->loops.push_back (loop);
    }
    return bank;
}

TEST_F (ContentTest, RensaForgetsTheFeed)
{
    // Two loops published with two file names, so clearing must empty both the loops and the file
    // list.
    processor.getFeed().publish (twoLoops (48000.0), juce::StringArray ("a.wav", "b.wav"));
    ASSERT_EQ (processor.getFeed().numLoops(), 2);
    click (content->clearButton);
    EXPECT_EQ (processor.getFeed().numLoops(), 0);
    EXPECT_TRUE (processor.getFeed().files().isEmpty());
}

TEST_F (ContentTest, NastaStartsAChangeThatWouldNotComeOnItsOwn)
{
    const double rate = 48000.0;
    // No play head, so the processor runs without host transport information.
    processor.setPlayHead (nullptr);
    processor.setRateAndBufferSizeDetails (rate, 512);
    processor.prepareToPlay (rate, 512);
    processor.getFeed().publish (twoLoops (rate), juce::StringArray ("a.wav", "b.wav"));
    processor.setParam ("matning", 1.0f);
    // With the change rate at this setting the feed only changes when asked, so a change after the
    // click comes from the click.
    processor.setParam ("byte", 3.0f);   // AV: no changes unless asked

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Runs blocks of 512 silent frames and returns the largest next-loop index seen, or -1 if none
    // was ever shown.
    auto play = [&] (int blocks) {
        int next = -1;
        for (int i = 0; i < blocks; ++i)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            // Sampled after each block, so a next loop shown at any point in the run is caught.
            next = std::max (next, (int) processor.getFeed().feedShownNext.load());
        }
        return next;
    };
    // 300 blocks at 48000 Hz are 3.2 s, more than one 2 s bar, yet no next loop appears on its
    // own.
    ASSERT_EQ (play (300), -1);
    // A current loop is playing, so there is something to change from.
    ASSERT_GE (processor.getFeed().feedShownCurrent.load(), 0);
    click (content->nextButton);
    // The change is only requested; the next loop shows up while the blocks run.
    EXPECT_GE (play (300), 0);
}

// ---------------------------------------------------------------------------------------
// SPARA TILL KOLV and its status line.

struct KolvCase
{
    const char* name;
    bool recorded;
    // The backup path is taken by a folder, so saving there fails.
    bool blocked;   // a folder in the backup's place
    // Which language the panel is built in, so the expected text is in that language.
    bool english;
    // The exact status text expected after the click.
    const char* text;
};

class KolvStatus : public ContentTest, public ::testing::WithParamInterface<KolvCase> {};

// Pixels of the status line's colour where it is drawn, above the SLINGA card.
int statusPixels (const juce::Image& image)
{
    // The strip above the SLINGA card where the status line is drawn.
    const juce::Rectangle<int> area (484, 356, 116, 14);
    // A wide tolerance of 90 still counts the text's anti-aliased edge pixels as the status
    // colour.
    return area.getWidth() * area.getHeight() - snap::countUnlike (image, area, ArmColours::sodium, 90);
}

// Covers an empty recorder, a save, and a failed save, in both languages; the message must show at
// once, remain at 2 s and be gone at kStatusMs.
TEST_P (KolvStatus, ShowsWhatHappenedForThreeSeconds)
{
    const auto& k = GetParam();
    TempHome home ("spjall-kolv");
    // Everything else in the test depends on the temporary home being set up.
    ASSERT_TRUE (home.ok());
    build (k.english);
    auto& recorder = processor.getEngine().recorder;
    if (k.recorded)
    {
        // One second of a 0.25 sine is written, so the recorder has something to save.
        recorder.prepare (48000.0, 5);
        for (int i = 0; i < 48000; ++i)
            recorder.write (0.25f * std::sin ((float) i * 0.05f), 0.0f, true);
    }
    if (k.blocked)
    {
        // The backup file's own path is made into a directory, holding a file so it is not empty.
        const auto target = std::filesystem::path (vk::kolvBackupFile().getFullPathName().toStdString());
        std::filesystem::create_directories (target);
        std::ofstream (target / "in the way") << "x";
    }
    // With the timer stopped, only the test's renders and the click change what is painted.
    content->stopTimer();
    EXPECT_EQ (statusPixels (render()), 0) << "no message before the click";

    click (content->kolvButton);
    EXPECT_EQ (content->statusText, u (k.text));
    const auto now = juce::Time::getMillisecondCounter();
    // The time is stamped on the click, within a second of now.
    EXPECT_LE (now - content->statusTime, 1000u);
    EXPECT_GT (statusPixels (render()), 20);

    // Moving the stamp back ages the message without waiting.
    content->statusTime = now - 2000;
    EXPECT_GT (statusPixels (render()), 20) << "still there after 2 s";
    // Aged to exactly kStatusMs by the time of the render, so the message must be gone once its
    // age reaches that limit.
    content->statusTime = juce::Time::getMillisecondCounter() - SpjallContent::kStatusMs;
    const auto image = render();
    EXPECT_EQ (statusPixels (image), 0) << "gone after 3 s";
}

// Test names come from the case names.
INSTANTIATE_TEST_SUITE_P (
    Outcomes, KolvStatus,
    ::testing::Values (KolvCase { "NothingRecorded", false, false, false, "Inget att spara än" },
                       KolvCase { "Saved", true, false, false, "Sparat till KOLV" },
                       KolvCase { "SavedInEnglish", true, false, true, "Saved to KOLV" },
                       KolvCase { "Failed", true, true, false, "Kunde inte spara till KOLV" },
                       KolvCase { "FailedInEnglish", true, true, true, "Could not save to KOLV" }),
    [] (const auto& info) { return std::string (info.param.name); });

// ---------------------------------------------------------------------------------------
// The panel's own painting.

TEST_F (ContentTest, MakroBarsAreFiftyOneApartFortyFiveByTwentyEightWithCaptionsBelow)
{
    // The test sets the stage values itself; a stopped timer keeps them from being overwritten.
    content->stopTimer();
    const float stages[5] = { 0.5f, 1.0f, 0.0f, 0.25f, 0.75f };
    for (int i = 0; i < 5; ++i)
        content->view.stage[i] = stages[i];
    // Set to full so a bar for it would show up where the checks below expect panel colour.
    content->view.stage[5] = 1.0f;   // ICE has no bar
    const auto image = render();
    snap::save (image, "content-makro");

    // The fill colour: sodium at 85 percent over the raised bar colour.
    const auto level = ArmColours::raised.overlaidWith (ArmColours::sodium.withAlpha (0.85f));
    constexpr int top = 424, height = 28, bottom = top + height;
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (i);
        // Bars start at x 27 and are 51 apart, mid is 22 in. The fill height truncates: stages
        // 0.5, 1.0, 0, 0.25 and 0.75 give 14, 28, 0, 7 and 21 pixels.
        const int x = 27 + 51 * i, mid = x + 22, f = (int) (height * stages[i]);
        // Column edges at mid-height: the bar is 45 wide.
        EXPECT_TRUE (snap::pixelIs (image, x - 1, top + 14, ArmColours::panel));
        EXPECT_FALSE (snap::pixelIs (image, x, top + 14, ArmColours::panel));
        EXPECT_FALSE (snap::pixelIs (image, x + 44, top + 14, ArmColours::panel));
        EXPECT_TRUE (snap::pixelIs (image, x + 45, top + 14, ArmColours::panel));
        // The level rises from the bottom by f of the 28 pixels.
        EXPECT_TRUE (snap::pixelIs (image, mid, bottom - 1, f > 0 ? level : ArmColours::raised));
        // A full bar fills up to its top row, so the raised row above the fill is checked only
        // when f is below 28.
        if (f > 0)
        {
            EXPECT_TRUE (snap::pixelIs (image, mid, bottom - f, level));
        }
        if (f < height)
        {
            EXPECT_TRUE (snap::pixelIs (image, mid, bottom - f - 1, ArmColours::raised));
        }
        EXPECT_TRUE (snap::pixelIs (image, mid, top - 1, ArmColours::panel)) << "the bar starts at y 424";
        // The caption fills the 14 pixels under the bar and nothing below them.
        EXPECT_GT (snap::countUnlike (image, { x, bottom, 45, 14 }, ArmColours::panel), 10);
        // Rows 466 to 471 under a bar must be plain panel.
        EXPECT_EQ (snap::countUnlike (image, { x, bottom + 14, 45, 6 }, ArmColours::panel), 0);
    }
}

TEST_F (ContentTest, CaptionsInsideCardsShowAndKolvIndicatorFollowsTheLink)
{
    content->stopTimer();
    // Where the KOLV link indicator is drawn, right of the SLINGA knob.
    const juce::Rectangle<int> indicator (544, 380, 52, 14);
    // Pixels within 40 of the colour inside the area.
    auto count = [] (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour) {
        return area.getWidth() * area.getHeight() - snap::countUnlike (image, area, colour, 40);
    };

    content->view.slingaActive = true;
    auto image = render();
    // The indicator shows only while the link is marked active.
    EXPECT_GT (count (image, indicator, ArmColours::box (5)), 10) << "→ KOLV while the link is active";
    for (auto area : { juce::Rectangle<int> (24, 350, 46, 24), juce::Rectangle<int> (620, 350, 46, 24),
                       juce::Rectangle<int> (808, 112, 70, 14) })
        EXPECT_GT (count (image, area, ArmColours::muted), 5) << "FRAS, ACKORD, TID at " << area.toString();

    // A fresh engine publishes an inactive link; the next tick takes it.
    content->timerCallback();
    EXPECT_FALSE (content->view.slingaActive);
    EXPECT_EQ (count (render(), indicator, ArmColours::box (5)), 0);

    // Opens the about overlay; later the logo's mouseUp is used to show the same thing.
    content->logo.onClick();
    const auto inactive = render();
    content->view.slingaActive = true;
    image = render();
    // With the overlay up, turning the link on changes no indicator pixel, and the phrase caption
    // is hidden too.
    EXPECT_EQ (snap::countDifferent (image, inactive, indicator), 0) << "nothing shows through the about overlay";
    EXPECT_EQ (count (image, { 24, 350, 46, 24 }, ArmColours::muted), 0);
}

TEST_F (ContentTest, TimelineAndAboutOverlayAreSetUpForSpjall)
{
    // The timeline shows its wav button but not MIDI.
    EXPECT_EQ (content->timeline.name, "SPJALL");
    EXPECT_FALSE (content->timeline.showMidi);
    EXPECT_FALSE (content->timeline.midiButton.isVisible());
    EXPECT_TRUE (content->timeline.wavButton.isVisible());
    const auto& p = content->timeline.palette;
    EXPECT_EQ (p.background, ArmColours::panel);
    EXPECT_EQ (p.outline, ArmColours::line);
    EXPECT_EQ (p.wave, ArmColours::sodium.withAlpha (0.8f));
    EXPECT_EQ (p.selection, ArmColours::cold);
    EXPECT_EQ (p.bookmark, ArmColours::concrete);
    EXPECT_EQ (p.nowLine, ArmColours::text);
    EXPECT_EQ (p.caption, ArmColours::muted);
    EXPECT_EQ (p.title, ArmColours::sodium);
    // Same object, compared by address: the timeline reads the engine's recorder directly.
    EXPECT_EQ (&content->timeline.recorder, &processor.getEngine().recorder);

    EXPECT_EQ (content->about.name, "SPJALL");
    EXPECT_EQ (content->about.tagline, u ("Trumbussens spjäll i Valsverkstad-familjen · v1.1"));
    // The tagline must follow a rebuild in English.
    build (true);
    EXPECT_EQ (content->about.tagline, u ("The drum bus valve of the Valsverkstad family · v1.1"));

    EXPECT_FALSE (content->about.isVisible());
    // A release on the logo opens the overlay, and it must be the last child, drawn above the
    // rest.
    content->logo.mouseUp (mouseAt (content->logo, { 5.0f, 5.0f }));
    EXPECT_TRUE (content->about.isVisible());
    EXPECT_EQ (content->getChildComponent (content->getNumChildComponents() - 1), &content->about);
}

// The whole panel in both languages, saved to be looked at.
TEST_F (ContentTest, RendersInSwedishAndEnglish)
{
    // With the link active and a status message, so both can be looked at.
    auto show = [this] {
        // One tick takes the engine's state, then the link is forced active and a save is clicked
        // so the status message is painted too.
        content->stopTimer();
        content->timerCallback();
        content->view.slingaActive = true;
        click (content->kolvButton);
        return render();
    };
    // The rebuild keeps the processor, so both languages show the same preset.
    processor.applyPreset (9);
    const auto swedish = show();
    snap::save (swedish, "content-sv");

    build (true);
    const auto english = show();
    snap::save (english, "content-en");
    content->logo.onClick();
    // The about overlay in English, saved separately.
    snap::save (render(), "content-about-en");

    // The English panel keeps the full 900 by 680 size.
    ASSERT_EQ (english.getBounds(), juce::Rectangle<int> (0, 0, 900, 680));
    EXPECT_EQ (content->undoButton.getButtonText(), "UNDO");
    // Built texts such as tooltips are translated too.
    EXPECT_EQ (content->throwBoxes[2].getTooltip(), "May VOICE sounds be thrown?");
    // Painted and built texts both change: the UNDO button, the MAKRO title, a knob label.
    for (auto area : { juce::Rectangle<int> (322, 48, 64, 20), juce::Rectangle<int> (24, 400, 100, 16),
                       juce::Rectangle<int> (22, 147, 62, 12) })
        EXPECT_GT (snap::countDifferent (swedish, english, area, 40), 10) << area.toString();
    // Everything else stays where it was: the valve dial is the same picture.
    EXPECT_EQ (snap::countDifferent (swedish, english, { 320, 80, 260, 200 }, 1), 0);
}
} // namespace
