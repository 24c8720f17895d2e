/*
 * Tests the sprak translation layer: looking up Swedish UI strings with tr and trU against
 * kOrdlista, choosing the language at laddaOm from the settings file and the locale, saving the
 * choice with vaxla, translating a whole component tree with oversattAllt, and lighting one half
 * of the Knapp toggle. Each test sets sprak::laddat() and sprak::lage() itself through satt, so no
 * test depends on what an earlier one left behind. Tests that touch settings run under a TempHome
 * and a Lokal, and Lokal puts the locale variables back when it goes out of scope.
 */
#include "language/Knapp.h"
#include "language/Sprak.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Writes both flags directly and does no loading; lage() is called once before the writes and its
// result is dropped. While laddat is false nothing is translated, whatever en says, as the
// following tests show.
void satt (bool laddat, bool en)
{
    sprak::lage();
    sprak::laddat() = laddat;
    sprak::lage() = en;
}

// Sets the locale variables for one test and puts the previous values back.
class Lokal
{
public:
    // Saves every name's old value before changing any, so the destructor can restore exactly what
    // was there, absence included. LC_ALL is set as well as LANG because under POSIX rules LC_ALL
    // overrides the other locale variables, and LC_MESSAGES is removed so no old value is left in
    // between.
    explicit Lokal (const char* lang)
    {
        for (auto* n : kNamn)
        {
            const char* v = std::getenv (n);
            // An unset variable is stored as nullopt and not as an empty string, so the destructor
            // unsets it and does not set it to empty.
            fore.push_back (v != nullptr ? std::optional<std::string> (v) : std::nullopt);
        }
        ::setenv ("LC_ALL", lang, 1);
        ::setenv ("LANG", lang, 1);
        ::unsetenv ("LC_MESSAGES");
    }

    ~Lokal()
    {
        // fore was filled in kNamn order, so index i in both refers to the same variable.
        for (size_t i = 0; i < fore.size(); ++i)
            if (fore[i])
                ::setenv (kNamn[i], fore[i]->c_str(), 1);
            else
                ::unsetenv (kNamn[i]);
    }

private:
    static constexpr const char* kNamn[] = { "LC_ALL", "LC_MESSAGES", "LANG" };
    // One entry per kNamn name, nullopt where the variable was unset.
    std::vector<std::optional<std::string>> fore;
};

// The settings path that the loader is expected to read under the temporary home; tests write to
// this exact path or block it.
fs::path installningsfil (const TempHome& h)
{
    return h.home() / ".config" / "Grovsmedja" / "VALSVERKSTAD.settings";
}

// Creates any missing parent folders first, so a test can write into a home that has no config
// folder yet.
void skriv (const fs::path& fil, const std::string& text)
{
    fs::create_directories (fil.parent_path());
    // The stream is a temporary that is destroyed at the end of this statement, so the text is
    // flushed and the file closed before the function returns.
    std::ofstream (fil) << text;
}

std::string sparatVarde (const fs::path& fil)
{
    // Opens the file with the options from sprak::installningar(), so it is read the same way the
    // code under test wrote it; a missing key gives an empty string.
    juce::PropertiesFile p (juce::File (fil.string()), sprak::installningar());
    return p.getValue ("sprak").toStdString();
}

// Builds a minimal property file with one sprak entry; xmlMed("en") gives a VALUE element with
// val="en". The value is inserted without escaping, which the fixed test values allow.
std::string xmlMed (const char* varde)
{
    return std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"sprak\" val=\"")
         + varde + "\"/>\n</PROPERTIES>\n";
}
} // namespace

// The cases pin the matching rules. Whole keys translate, and a padded key translates with its
// padding kept. Text that only contains a key, or is a key minus its own space, comes back
// unchanged: RUM!, Spår 3, bare Spår, SVÄNG extra.
TEST (Sprak, EnglishTranslatesWholeKeysAndTrimmedKeysKeepingTheirSpaces)
{
    satt (true, true);
    const struct { const char* sv; const char* en; } fall[] = {
        { "ZAZO", "GOLD" },
        { "KAST", "ROLL" },
        { "Tonart", "Key" },
        { "  RUM  ", "  ROOM  " },
        { "RUM!", "RUM!" },
        { "Spår ", "Track " },
        { "Spår 3", "Spår 3" },
        { "Spår", "Spår" },
        { "Sparad: ", "Saved: " },
        { " takter", " bars" },
        { "Vi är en liten smedja i ", "We are a small forge in " },
        { "SVÄNG extra", "SVÄNG extra" },
        { "", "" },
    };
    for (const auto& f : fall)
    {
        SCOPED_TRACE (f.sv);
        // tr takes a juce::String and trU a UTF-8 C string, and the two must agree on every case.
        EXPECT_EQ (sprak::tr (juce::String::fromUTF8 (f.sv)), juce::String::fromUTF8 (f.en));
        EXPECT_EQ (sprak::trU (f.sv), juce::String::fromUTF8 (f.en));
    }
    // A null pointer gives an empty String and does not fail.
    EXPECT_EQ (sprak::trU (nullptr), juce::String());
}

TEST (Sprak, NothingIsTranslatedInSwedishOrBeforeTheSettingsAreLoaded)
{
    // Every combination except loaded-and-English; in each one, both a plain key and a padded key
    // must come back untouched.
    const struct { bool laddat, en; } lagen[] = { { false, true }, { false, false }, { true, false } };
    for (const auto& l : lagen)
    {
        satt (l.laddat, l.en);
        EXPECT_EQ (sprak::trU ("ZAZO"), "ZAZO");
        EXPECT_EQ (sprak::trU ("  RUM  "), "  RUM  ");
    }
}

TEST (Sprak, EveryRowTranslatesToItsFirstEnglishTextAndEnglishStaysEnglish)
{
    satt (true, true);
    // Each row's own English text is expected, so two rows with the same key pass only if they
    // agree on the English.
    for (const auto& [sv, en] : sprak::kOrdlista)
    {
        SCOPED_TRACE (sv);
        const auto engelska = juce::String::fromUTF8 (en);
        EXPECT_EQ (sprak::trU (sv), engelska);
        EXPECT_EQ (sprak::tr (engelska), engelska);   // a second translation changes nothing
    }
}

TEST (Sprak, KartaKeepsTheFirstRowOfARepeatedKey)
{
    // RUM appears twice, so byggKarta must keep ROOM from the first row and drop SPACE, which
    // leaves 2 keys.
    const sprak::Ord rader[] = { { "RUM", "ROOM" }, { "KAST", "ROLL" }, { "RUM", "SPACE" } };
    const auto k = sprak::byggKarta (rader, std::size (rader));
    EXPECT_EQ (k.size(), 2u);
    EXPECT_EQ (k.at ("RUM"), "ROOM");
    // karta() is the map built from the real table, checked here on one known row.
    EXPECT_EQ (sprak::karta().at ("KAST"), "ROLL");
}

// One startup case: the name used in the test, the settings file text (nullopt writes no file),
// the locale to set, and whether English is expected.
struct Start
{
    const char* namn;
    std::optional<std::string> fil;
    const char* lang;
    bool en;
};

// gtest uses PrintTo to show a parameter in failure messages; printing only the name keeps the
// optional and the pointers out of the output.
void PrintTo (const Start& s, std::ostream* os)
{
    *os << s.namn;
}

class SprakStart : public ::testing::TestWithParam<Start>
{
};

// The locale and the file must both be in place before laddaOm runs, because it reads both.
TEST_P (SprakStart, SettingsValueOrSystemLanguageChoosesTheLanguage)
{
    const auto& s = GetParam();
    TempHome hem ("sprak");
    ASSERT_TRUE (hem.ok());
    Lokal lokal (s.lang);
    if (s.fil)
        skriv (installningsfil (hem), *s.fil);

    // Starts from not loaded and from the opposite of the expected language, so a laddaOm that
    // sets nothing cannot pass.
    satt (false, ! s.en);
    sprak::laddaOm();

    EXPECT_TRUE (sprak::laddat());
    EXPECT_EQ (sprak::lage(), s.en);
}

// When the file parses, the stored value wins over the locale: en gives English under a Swedish
// locale, while EN and sv give Swedish under German, so the match is case-sensitive. With no file
// or an unreadable one, the locale decides: Swedish for sv_SE, English for de_DE.
INSTANTIATE_TEST_SUITE_P (
    Sprak, SprakStart,
    ::testing::Values (
        Start { "LowerCaseEnIsEnglish", xmlMed ("en"), "sv_SE.UTF-8", true },
        Start { "UpperCaseEnIsSwedish", xmlMed ("EN"), "de_DE.UTF-8", false },
        Start { "SvIsSwedish", xmlMed ("sv"), "de_DE.UTF-8", false },
        Start { "NoFileWithSwedishLocaleIsSwedish", std::nullopt, "sv_SE.UTF-8", false },
        Start { "NoFileWithGermanLocaleIsEnglish", std::nullopt, "de_DE.UTF-8", true },
        Start { "EmptyValueWithSwedishLocaleIsSwedish", xmlMed (""), "sv_SE.UTF-8", false },
        Start { "MalformedFileWithSwedishLocaleIsSwedish", std::string ("<PROPERTIES><VALUE name="), "sv_SE.UTF-8", false },
        Start { "MalformedFileWithGermanLocaleIsEnglish", std::string ("\x01\x02 not xml"), "de_DE.UTF-8", true }),
    [] (const auto& info) { return std::string (info.param.namn); });

// Round trip through the file: vaxla writes at once, and a later laddaOm, with the state reset,
// must find the choice there.
TEST (Sprak, ToggleSavesTheChoiceAtOnceAndTheNextEditorReadsIt)
{
    TempHome hem ("sprak");
    ASSERT_TRUE (hem.ok());
    Lokal lokal ("sv_SE.UTF-8");

    satt (false, false);
    EXPECT_TRUE (sprak::vaxla());   // before loading the toggle picks English
    // Read straight back from disk, which shows the write happened inside vaxla.
    EXPECT_EQ (sparatVarde (installningsfil (hem)), "en");

    // Clears the in-memory choice, so the next laddaOm can only get English from the file.
    satt (false, false);
    sprak::laddaOm();
    EXPECT_TRUE (sprak::lage());

    // The second toggle switches back and saves sv, which the reload then turns into Swedish.
    EXPECT_FALSE (sprak::vaxla());
    EXPECT_EQ (sparatVarde (installningsfil (hem)), "sv");
    sprak::laddaOm();
    EXPECT_FALSE (sprak::lage());
}

TEST (Sprak, UnwritableSettingsKeepTheChoiceForThisProcessOnly)
{
    // Root ignores file modes, so block the path itself.
    const struct { const char* namn; bool mappIstallet; } hinder[] = {
        { "folder is a file", false },
        { "file is a folder", true },
    };
    for (const auto& h : hinder)
    {
        SCOPED_TRACE (h.namn);
        TempHome hem ("sprak");
        ASSERT_TRUE (hem.ok());
        Lokal lokal ("de_DE.UTF-8");
        const auto fil = installningsfil (hem);
        // With mappIstallet the settings path itself becomes a folder; otherwise the path's parent
        // is written as an empty regular file, so nothing can be created beneath it.
        if (h.mappIstallet)
            fs::create_directories (fil);
        else
            skriv (fil.parent_path(), "");

        // A German locale with no readable file gives English, the starting point the toggle must
        // move away from.
        satt (false, false);
        sprak::laddaOm();
        ASSERT_TRUE (sprak::lage());

        EXPECT_FALSE (sprak::vaxla());
        // Neither obstacle is replaced: the path is still not a regular file.
        EXPECT_FALSE (fs::is_regular_file (fil));

        sprak::laddaOm();   // the next editor in this process
        EXPECT_TRUE (sprak::laddat());
        // The reload finds no file, yet Swedish stays instead of the locale's English, so the
        // refused choice is kept in memory.
        EXPECT_FALSE (sprak::lage());
    }

    // Another home, another file: the refused choice does not follow.
    TempHome annat ("sprak");
    Lokal lokal ("de_DE.UTF-8");
    // The German locale alone now decides here.
    sprak::laddaOm();
    EXPECT_TRUE (sprak::lage());
}

TEST (Sprak, OversattAlltTranslatesButtonsLabelsComboBoxesAndTooltipsInTheWholeTree)
{
    // mellan sits between the root and two of the controls, so this also checks that oversattAllt
    // goes below the first level.
    juce::Component rot, mellan;
    juce::TextButton knapp ("KASTA NU");
    knapp.setTooltip (juce::String::fromUTF8 ("Nästa slag kastas, oavsett låda."));
    juce::Label etikett ({}, juce::String::fromUTF8 ("SVÄNG"));
    juce::ComboBox box;
    box.addItem ("4 TAKTER", 4);
    box.addItem (juce::String::fromUTF8 ("Okänd"), 7);
    box.addItem ("8 TAKTER", 8);
    box.setSelectedId (8, juce::dontSendNotification);
    box.setTextWhenNothingSelected (juce::String::fromUTF8 ("EGEN…"));
    box.setTextWhenNoChoicesAvailable ("AV");
    rot.addAndMakeVisible (knapp);
    rot.addAndMakeVisible (mellan);
    mellan.addAndMakeVisible (etikett);
    mellan.addAndMakeVisible (box);

    // Loaded but Swedish: the pass must leave the tree unchanged.
    satt (true, false);
    sprak::oversattAllt (rot);
    EXPECT_EQ (knapp.getButtonText(), "KASTA NU");

    satt (true, true);
    sprak::oversattAllt (rot);
    EXPECT_EQ (knapp.getButtonText(), "THROW NOW");
    EXPECT_EQ (knapp.getTooltip(), "The next hit is thrown, whatever the drawer.");
    EXPECT_EQ (etikett.getText(), "GROOVE");
    // Items get new text but keep their count, order and ids; Okänd has no table entry and stays
    // as it was.
    ASSERT_EQ (box.getNumItems(), 3);
    EXPECT_EQ (box.getItemText (0), "4 BARS");
    EXPECT_EQ (box.getItemId (0), 4);
    EXPECT_EQ (box.getItemText (1), juce::String::fromUTF8 ("Okänd"));
    EXPECT_EQ (box.getItemText (2), "8 BARS");
    EXPECT_EQ (box.getItemId (2), 8);
    // The selection is kept by id, and the shown text follows the translated item.
    EXPECT_EQ (box.getSelectedId(), 8);
    EXPECT_EQ (box.getText(), "8 BARS");
    EXPECT_EQ (box.getTextWhenNothingSelected(), juce::String::fromUTF8 ("CUSTOM…"));
    EXPECT_EQ (box.getTextWhenNoChoicesAvailable(), "OFF");
}

namespace
{
// Orange text pixels in the left and right halves of the rendered toggle.
std::pair<int, int> orangeHalvor (sprak::Knapp& k)
{
    // Snapshot at scale 1.0, so image pixels match component coordinates.
    const auto bild = k.createComponentSnapshot (k.getLocalBounds(), true, 1.0f);
    const auto orange = juce::Colour (sprak::Knapp::kAktiv);
    int vanster = 0, hoger = 0;
    // Skips a 2 px border on every side, which keeps any outline or edge out of the count.
    for (int y = 2; y < bild.getHeight() - 2; ++y)
        for (int x = 2; x < bild.getWidth() - 2; ++x)
        {
            const auto p = bild.getPixelAt (x, y);
            // A pixel counts when each channel is within 40 of kAktiv and it is more than half
            // opaque. It goes to the left half when x < width / 2, for example x < 30 at 60 px
            // wide.
            const bool traff = std::abs (p.getRed() - orange.getRed()) < 40 && std::abs (p.getGreen() - orange.getGreen()) < 40
                            && std::abs (p.getBlue() - orange.getBlue()) < 40 && p.getAlpha() > 128;
            (x < bild.getWidth() / 2 ? vanster : hoger) += traff ? 1 : 0;
        }
    return { vanster, hoger };
}
} // namespace

TEST (Sprak, KnappLightsTheActiveLanguage)
{
    sprak::Knapp k;
    // A fixed 60 × 20 size gives the snapshot pixels to count, 30 px per half.
    k.setSize (60, 20);
    EXPECT_EQ (k.getButtonText(), "SV | EN");
    EXPECT_EQ (k.getTooltip(), "Svenska / English");

    // vanster says which half should be lit: Swedish on the left, English on the right.
    const struct { bool laddat, en, vanster; } fall[] = {
        { false, true, true },   // not loaded: Swedish whatever the flag
        { true, false, true },
        { true, true, false },
    };
    for (const auto& f : fall)
    {
        satt (f.laddat, f.en);
        const auto [vanster, hoger] = orangeHalvor (k);
        // A half counts as lit above 5 matching pixels, and exactly one half must be lit in each
        // case.
        EXPECT_EQ (vanster > 5, f.vanster);
        EXPECT_EQ (hoger > 5, ! f.vanster);
    }
}
