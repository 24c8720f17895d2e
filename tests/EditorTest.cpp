/*
 * Exercises the plugin editor built on a SpjallProcessor: how it scales its 900x680 panel within
 * size limits, which file drops reach the groove loader rather than the feed, which drags it
 * accepts, the asynchronous language switch that rebuilds the panel, and that the processor
 * creates this editor. The fixture saves sprak::lage and sprak::laddat before each test and
 * restores them after it, so one test's language switch does not leak into the next. Asynchronous
 * work is driven by pumping the message loop, either for a fixed time or until a condition holds.
 */
#include "MessagePump.h"
#include "Snapshot.h"
#include "editor/Knob.h"
#include "editor/SpjallEditor.h"
#include "language/Sprak.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// A loop from an installed sample pack; the drop test that needs it skips itself when the file is
// absent.
const juce::File amen ("/usr/share/sonic-pi/samples/loop_amen.flac");

// Runs the message loop for the given milliseconds so that posted callbacks such as clicks,
// rebuilds and loader results get delivered.
void pump (int ms = 60) { pumpMessages (ms); }

// Pumps in 20 ms steps until done holds or ms has passed, then asks once more so a condition met
// during the last pump still counts; the default of 30000 allows up to 1500 pumps, and 2000 allows
// 100.
bool waitFor (const std::function<bool()>& done, int ms = 30000)
{
    for (int t = 0; t < ms && ! done(); t += 20)
        pump (20);
    return done();
}

// Finds a knob by its exact panel bounds, since the panel's children carry no other handle here;
// returns null when nothing matches.
Knob* knobAt (juce::Component& panel, juce::Rectangle<int> bounds)
{
    for (auto* c : panel.getChildren())
        if (auto* k = dynamic_cast<Knob*> (c); k != nullptr && k->getBounds() == bounds)
            return k;
    return nullptr;
}

struct EditorTest : ::testing::Test
{
    void SetUp() override
    {
        wasEnglish = sprak::lage();
        wasLoaded = sprak::laddat();
    }
    void TearDown() override
    {
        sprak::lage() = wasEnglish;
        sprak::laddat() = wasLoaded;
    }
    bool wasEnglish = false, wasLoaded = false;
};

TEST_F (EditorTest, ScalesAsAWholeWithinItsLimitsAndRatio)
{
    SpjallProcessor p;
    SpjallEditor e (p);
    EXPECT_EQ (e.getWidth(), 900);
    EXPECT_EQ (e.getHeight(), 680);

    struct Case
    {
        juce::Rectangle<int> asked;
        int width, height;
    };
    // Each case gives a request and the size expected after the limits, or -1 when only the ratio
    // is checked: 3000x3000 is clamped to 1350x1020, 1.5 times the panel, so that is the largest
    // size, and 400x300 grows to 675x510, 0.75 times, the smallest.
    for (const auto& c : { Case { { 0, 0, 1350, 1020 }, 1350, 1020 }, Case { { 0, 0, 400, 300 }, 675, 510 },
                           Case { { 0, 0, 3000, 3000 }, 1350, 1020 }, Case { { 0, 0, 1000, 700 }, -1, -1 } })
    {
        e.setBoundsConstrained (c.asked);
        if (c.width > 0)
        {
            EXPECT_EQ (e.getWidth(), c.width) << c.asked.toString();
            EXPECT_EQ (e.getHeight(), c.height) << c.asked.toString();
        }
        // Whatever is asked, width over height stays at 900/680, about 1.3235, within 0.005.
        EXPECT_NEAR ((double) e.getWidth() / e.getHeight(), 900.0 / 680.0, 0.005) << c.asked.toString();
    }

    // At 1350x1020 the panel keeps its 900x680 bounds and is drawn through a 1.5 scale transform
    // instead of being laid out again.
    e.setSize (1350, 1020);
    const auto scale = juce::AffineTransform::scale (1.5f);
    EXPECT_EQ (e.getContent()->getTransform(), scale);
    EXPECT_EQ (e.getContent()->getBounds(), juce::Rectangle<int> (0, 0, 900, 680));
    // The language button is a child of the editor rather than of the panel, so it carries its own
    // copy of the scale: (164, 22, 38, 14) times 1.5 gives the (246, 33, 57, 21) checked below.
    EXPECT_EQ (e.getLanguageButton().getBounds(), juce::Rectangle<int> (164, 22, 38, 14));
    EXPECT_EQ (e.getLanguageButton().getTransform(), scale);
    // The button lies over the logo on screen too: 1.5 x its panel place.
    EXPECT_EQ (e.getLocalArea (&e.getLanguageButton(), e.getLanguageButton().getLocalBounds()),
               juce::Rectangle<int> (246, 33, 57, 21));
}

struct DropCase
{
    const char* name;
    int files; // 1 = the loop, 2 = the loop twice, 0 = a folder, -1 = a missing file
    juce::Point<int> at;
    bool groove;
};

TEST_F (EditorTest, DropRuleSendsOneLoopOnTheGrooveControlsToTheGrooveLoader)
{
    const auto loop = juce::File::createTempFile (".wav");
    loop.replaceWithText ("x");
    // Panel-space bounds of the groove combo and the EGEN button; the end of the test checks that
    // a live panel reports the same places.
    const juce::Rectangle<int> combo (442, 18, 132, 26), egen (578, 18, 58, 26);
    // The cases probe the edges: the combo starts at x = 442, so x = 438 still counts and 437 does
    // not, and EGEN's last row is y = 43, so 47 counts and 48 does not. The hit area therefore
    // reaches 4 px past the targets, and it takes exactly one existing file.
    const std::vector<DropCase> cases {
        { "on the combo", 1, { 500, 30 }, true },
        { "4 px left of the combo", 1, { 438, 30 }, true },
        { "5 px left of the combo", 1, { 437, 30 }, false },
        { "4 px below EGEN", 1, { 600, 47 }, true },
        { "5 px below EGEN", 1, { 600, 48 }, false },
        { "on EGEN", 1, { 600, 30 }, true },
        { "elsewhere", 1, { 450, 300 }, false },
        { "two files on the combo", 2, { 500, 30 }, false },
        { "a folder on the combo", 0, { 500, 30 }, false },
        { "a missing file on the combo", -1, { 500, 30 }, false },
    };
    for (const auto& c : cases)
    {
        juce::StringArray files;
        if (c.files >= 1)
            files.add (loop.getFullPathName());
        if (c.files == 2)
            files.add (loop.getFullPathName());
        if (c.files == 0)
            files.add (loop.getParentDirectory().getFullPathName());
        if (c.files < 0)
            files.add ("/no/such/loop.wav");
        // dropIsGroove is static, so the rule is tested without building an editor.
        EXPECT_EQ (SpjallEditor::dropIsGroove (files, c.at, combo, egen), c.groove) << c.name;
    }
    loop.deleteFile();

    SpjallProcessor p;
    SpjallEditor e (p);
    EXPECT_EQ (e.getContent()->grooveComboBounds(), combo);
    EXPECT_EQ (e.getContent()->egenButtonBounds(), egen);
}

TEST_F (EditorTest, OnlyAudioFilesAndFoldersAreOfInterest)
{
    SpjallProcessor p;
    SpjallEditor e (p);
    // A real text file and its real folder, because a folder only counts if it exists; the audio
    // paths under /x never exist, so those are judged by their extension alone.
    const auto text = juce::File::createTempFile (".txt");
    text.replaceWithText ("not a loop");
    struct
    {
        juce::StringArray files;
        bool interested;
    } cases[] = {
        { { text.getFullPathName() }, false },
        { { text.getParentDirectory().getFullPathName() }, true },
        { { "/x/loop.WAV" }, true },
        { { "/x/loop.ogg" }, true },
        { { "/x/loop.aiff" }, true },
        { { text.getFullPathName(), "/x/loop.flac" }, true },
        { { "/x/notes.pdf", "/x/loop" }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (e.isInterestedInFileDrag (c.files), c.interested) << c.files.joinIntoString (", ");
    text.deleteFile();
}

TEST_F (EditorTest, DropsReachTheGrooveLoaderOrTheFeed)
{
    if (! amen.existsAsFile())
        GTEST_SKIP() << "sonic-pi-samples is not installed";
    {
        SpjallProcessor p;
        SpjallEditor e (p);
        e.setSize (1350, 1020);
        // Drop coordinates are in editor pixels, so at 1.5 scale the combo point (500, 30) becomes
        // (750, 45). The loop goes to the groove loader, which sets the custom DNA, and the feed
        // stays empty.
        e.filesDropped ({ amen.getFullPathName() }, (int) (500 * 1.5), (int) (30 * 1.5)); // on the combo
        ASSERT_TRUE (waitFor ([&] { return p.getCustomDna().has_value(); }));
        EXPECT_FALSE (p.getFeed().isLoading());
        EXPECT_TRUE (p.getFeed().files().isEmpty());
    }
    {
        SpjallProcessor p;
        SpjallEditor e (p);
        e.setSize (1350, 1020);
        e.filesDropped ({ amen.getFullPathName() }, 500, 30); // the combo's place unscaled: elsewhere now
        // Unscaled, the point misses the combo, so the loop goes to the feed instead; the test
        // waits until loading ends with one loop held.
        ASSERT_TRUE (waitFor ([&] { return ! p.getFeed().isLoading() && p.getFeed().numLoops() == 1; }));
        EXPECT_EQ (p.getFeed().files(), juce::StringArray (amen.getFullPathName()));
        EXPECT_FALSE (p.getCustomDna().has_value());
    }
}

// Reads the label of the button at one fixed panel place, which shows the language the current
// panel was built in; returns empty if no button is there.
juce::String randomizeAllText (SpjallEditor& e)
{
    for (auto* c : e.getContent()->getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (c); b != nullptr && b->getBounds() == juce::Rectangle<int> (214, 48, 104, 20))
            return b->getButtonText();
    return {};
}

TEST_F (EditorTest, LanguageSwitchRebuildsAFreshPanelWithTheSameValues)
{
    SpjallProcessor p;
    // Set before the editor exists, so any rebuilt panel must read the value back from the
    // processor.
    p.setParam ("mix", 0.3f);
    SpjallEditor e (p);
    const bool english = sprak::lage();
    const auto before = randomizeAllText (e);
    ASSERT_EQ (before, english ? "RANDOMIZE ALL" : "SLUMPA ALLT");

    e.getLanguageButton().triggerClick();
    pump(); // the click and then the rebuild are both asynchronous
    // The language flag changes with the click itself, before the rebuilt panel arrives.
    EXPECT_EQ (sprak::lage(), ! english);
    EXPECT_TRUE (waitFor ([&] { return randomizeAllText (e) != before; }, 2000));

    e.getLanguageButton().triggerClick();
    EXPECT_TRUE (waitFor ([&] { return randomizeAllText (e) == before; }, 2000));
    EXPECT_EQ (sprak::lage(), english);

    // After two switches the panel is a fresh one. The mix knob, found by its place, still shows
    // 0.3, and at the default size the panel is unscaled.
    auto* mix = knobAt (*e.getContent(), { 770, 6, 52, 58 });
    ASSERT_NE (mix, nullptr);
    EXPECT_NEAR (mix->slider.getValue(), 0.3, 1e-6);
    EXPECT_EQ (e.getContent()->getTransform(), juce::AffineTransform::scale (1.0f));
    // The language button stays above the new panel.
    EXPECT_GT (e.getIndexOfChildComponent (&e.getLanguageButton()), e.getIndexOfChildComponent (e.getContent()));
}

TEST_F (EditorTest, ClosingWhileTheRebuildIsPendingDoesNothing)
{
    SpjallProcessor p;
    auto e = std::make_unique<SpjallEditor> (p);
    const bool english = sprak::lage();
    // switchLanguage flips the language and posts the rebuild; deleting the editor before the loop
    // runs leaves that posted rebuild with no window.
    e->switchLanguage();
    e.reset();
    pump (200); // the posted rebuild meets a closed window
    EXPECT_EQ (sprak::lage(), ! english) << "the choice itself was made before the window closed";
    // A new editor on the same processor still builds its panel.
    SpjallEditor again (p);
    EXPECT_NE (again.getContent(), nullptr);
}

TEST_F (EditorTest, TheProcessorOpensThisWindow)
{
    SpjallProcessor p;
    // createEditor hands over ownership, so the unique_ptr deletes the editor when the test ends.
    std::unique_ptr<juce::AudioProcessorEditor> e (p.createEditor());
    EXPECT_NE (dynamic_cast<SpjallEditor*> (e.get()), nullptr);
    EXPECT_TRUE (p.hasEditor());
}
} // namespace
