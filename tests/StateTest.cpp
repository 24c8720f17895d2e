/*
 * Tests how SpjallProcessor saves and restores its state block. The block is an 8-byte header of
 * magic and text length, then single-line UTF-8 XML with a SPJALL root, then one zero byte. save,
 * textOf, wrap and restore convert between the block and its text, so tests can edit the XML as a
 * string and rewrap it, with a false length or magic if needed. The tests cover the fresh layout
 * and a full round trip with feed files and a custom groove, down to identical audio. They also
 * cover restore replacing everything, blocks that must be refused with no change, parts that fall
 * back one at a time, and the saved cases under SPJALL_FUZZ_CASES.
 */
#include "processor/SpjallProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{
// A shared sample folder used as real audio input; tests that need its files skip when the files
// are missing.
const juce::File samples ("/usr/share/sonic-pi/samples");

juce::MemoryBlock save (SpjallProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}

juce::String textOf (const juce::MemoryBlock& b)
{
    // Skips the 8 header bytes and drops the final zero byte, so a block of N bytes gives N - 9
    // bytes of text; the block must be at least 9 bytes long.
    return juce::String::fromUTF8 (static_cast<const char*> (b.getData()) + 8, (int) b.getSize() - 9);
}

// The framework's wrapper around any text, with the length field as given.
juce::MemoryBlock wrap (const juce::String& text, std::optional<uint32_t> length = std::nullopt,
                        uint32_t magic = 0x21324356)
{
    const auto utf8 = text.toRawUTF8();
    // By default the length field is the real byte count of the UTF-8 text, not counting the
    // trailing zero.
    const auto n = (uint32_t) std::strlen (utf8);
    juce::MemoryBlock b;
    // Both header words are stored little-endian, which matches what the fresh-block test reads
    // back.
    const uint32_t head[2] = { juce::ByteOrder::swapIfBigEndian (magic),
                               juce::ByteOrder::swapIfBigEndian (length.value_or (n)) };
    b.append (head, sizeof (head));
    b.append (utf8, n);
    // Appends the single zero byte that ends every saved block.
    b.append ("", 1);
    return b;
}

void restore (SpjallProcessor& p, const juce::MemoryBlock& b) { p.setStateInformation (b.getData(), (int) b.getSize()); }

// Polls every 20 ms for up to ms milliseconds (30 s by default) and checks done() once more at the
// end, so a condition met during the last sleep still counts.
bool waitFor (const std::function<bool()>& done, int ms = 30000)
{
    for (int t = 0; t < ms && ! done(); t += 20)
        juce::Thread::sleep (20);
    return done();
}

// Reads the parameter's plain value, not the normalised one, straight from the parameter tree's
// atomic.
float raw (SpjallProcessor& p, const char* id) { return p.getParameters().getRawParameterValue (id)->load(); }

// Pins the block layout byte by byte, so later tests can rely on wrap and textOf writing and
// reading the same form.
TEST (State, FreshBlockHasTheWrapperAndTheExtraAttributesInOrder)
{
    SpjallProcessor p;
    const auto b = save (p);
    ASSERT_GT (b.getSize(), 9u);
    const auto* bytes = static_cast<const uint8_t*> (b.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    // The length is the size minus the 8 header bytes and the 1 zero byte, for example 509 for a
    // 518-byte block.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (uint32_t) b.getSize() - 9);
    EXPECT_EQ (bytes[b.getSize() - 1], 0);

    const auto text = textOf (b);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (text.containsChar ('\n')) << "single-line form";
    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("SPJALL"));
    EXPECT_EQ (xml->getStringAttribute ("preset"), "0");
    EXPECT_TRUE (xml->hasAttribute ("matningsfiler"));
    EXPECT_TRUE (xml->getStringAttribute ("matningsfiler").isEmpty());
    EXPECT_FALSE (xml->hasAttribute ("egen"));
    // A default save has exactly 37 child elements, so any change to what is saved changes this
    // count.
    EXPECT_EQ (xml->getNumChildElements(), 37);
    EXPECT_LT (text.indexOf ("preset="), text.indexOf ("matningsfiler=")) << "attribute order";
    EXPECT_EQ (p.getParameters().state.getNumProperties(), 0) << "the live tree never gets the attributes";
}

TEST (State, FeedFilesAndCustomGrooveRestoreIntoAFreshInstanceThatSoundsTheSame)
{
    // Two feed loops, plus a third file as the groove source.
    const auto amen = samples.getChildFile ("loop_amen.flac"), garzul = samples.getChildFile ("loop_garzul.flac");
    if (! amen.existsAsFile() || ! garzul.existsAsFile())
        GTEST_SKIP() << "sonic-pi-samples is not installed";

    SpjallProcessor a;
    a.applyPreset (12);
    a.setParam ("dna", 7.0f); // EGEN
    a.setParam ("matning", 0.5f);
    a.setParam ("mix", 0.8f);
    a.loadFeed ({ amen.getFullPathName(), garzul.getFullPathName() });
    ASSERT_TRUE (a.loadGroove (samples.getChildFile ("loop_mika.flac")));
    // Feed loading and groove analysis finish in the background, so the save must wait for both or
    // it would miss the files or egen.
    ASSERT_TRUE (waitFor ([&] { return ! a.getFeed().isLoading() && a.getCustomDna().has_value(); }));
    ASSERT_EQ (a.getFeed().numLoops(), 2);

    const auto block = save (a);
    auto xml = juce::parseXML (textOf (block));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("preset"), "12");
    // Feed paths are saved as one attribute, joined by newlines in load order.
    EXPECT_EQ (xml->getStringAttribute ("matningsfiler"), amen.getFullPathName() + "\n" + garzul.getFullPathName());
    const auto egen = xml->getStringAttribute ("egen");
    // egen has the form MemoryBlock::toBase64Encoding gives a 192-byte block, such as the 48-float
    // block further down: the size, a dot and 256 characters, 260 in all.
    EXPECT_TRUE (egen.startsWith ("192."));
    EXPECT_EQ (egen.length(), 260);

    SpjallProcessor b;
    restore (b, block);
    // Restore starts the feed load again in the background, so the test waits until both loops are
    // back.
    ASSERT_TRUE (waitFor ([&] { return ! b.getFeed().isLoading() && b.getFeed().numLoops() == 2; }));
    EXPECT_EQ (b.getCurrentPreset(), 12);
    ASSERT_TRUE (b.getCustomDna().has_value());
    const vk::Dna dnaA = *a.getCustomDna(), dnaB = *b.getCustomDna();
    // Compares the template bytes, so every field must come back exactly, not just approximately.
    EXPECT_EQ (std::memcmp (&dnaA, &dnaB, sizeof (vk::Dna)), 0);
    EXPECT_EQ (textOf (save (b)), textOf (block)) << "the restored instance saves the same block";

    // Same input, same transport: the same output, sample for sample.
    juce::AudioBuffer<float> in (2, 512), outA (2, 512), outB (2, 512);
    juce::MidiBuffer midi;
    // A fixed seed gives both instances identical input on every run.
    juce::Random noise (5);
    a.prepareToPlay (48000.0, 512);
    b.prepareToPlay (48000.0, 512);
    bool same = true;
    double energy = 0.0;
    for (int block = 0; block < 400; ++block)
    {
        // Each 128-sample stretch begins with 8 full-level samples and continues at one twentieth
        // of that level. 400 blocks of 512 samples at 48 kHz make about 4.3 s.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                in.setSample (c, i, (noise.nextFloat() - 0.5f) * ((i % 128) < 8 ? 1.0f : 0.05f));
        // Processing happens in place, so each output buffer starts as a copy of the same input.
        outA.makeCopyOf (in);
        outB.makeCopyOf (in);
        a.processBlock (outA, midi);
        b.processBlock (outB, midi);
        for (int c = 0; c < 2; ++c)
        {
            // A bitwise comparison, so any restored difference that reaches the audio fails the
            // test.
            same = same && std::memcmp (outA.getReadPointer (c), outB.getReadPointer (c), 512 * sizeof (float)) == 0;
            energy += outA.getRMSLevel (c, 0, 512);
        }
    }
    EXPECT_TRUE (same);
    // The summed per-block RMS must exceed 1.0, so two silent outputs cannot pass as equal.
    EXPECT_GT (energy, 1.0);
}

// Restore must set everything to what the block says, including things the block leaves out, and
// not merge it with the current state.
TEST (State, RestoreReplacesWhatTheBlockDoesNotHold)
{
    const auto amen = samples.getChildFile ("loop_amen.flac");
    if (! amen.existsAsFile())
        GTEST_SKIP() << "sonic-pi-samples is not installed";
    SpjallProcessor fresh;
    const auto plain = save (fresh);

    SpjallProcessor p;
    p.loadFeed ({ amen.getFullPathName() });
    ASSERT_TRUE (p.loadGroove (amen));
    ASSERT_TRUE (waitFor ([&] { return ! p.getFeed().isLoading() && p.getCustomDna().has_value(); }));
    p.applyPreset (30);
    // The preset adds one undo step, which restore must clear.
    ASSERT_EQ (p.getUndoDepth(), 1);

    restore (p, plain);
    EXPECT_EQ (p.getFeed().numLoops(), 0);
    EXPECT_TRUE (p.getFeed().files().isEmpty());
    EXPECT_FALSE (p.getCustomDna().has_value());
    EXPECT_EQ (p.getCurrentPreset(), 0);
    EXPECT_EQ (p.getUndoDepth(), 0);
    // The reset instance saves the same bytes as a fresh one.
    EXPECT_EQ (save (p), plain);
}

// Bytes a host might hand over that are no usable state: nothing may change.
struct Refused
{
    const char* name;
    // Builds the bad block from the good block and its XML text, so each case differs from a valid
    // state in one way.
    std::function<juce::MemoryBlock (const juce::MemoryBlock& good, const juce::String& xml)> make;
};

// In every case the target must keep the exact bytes it saved before and its single undo step from
// preset 40.
TEST (State, BlocksThatAreNoStateChangeNothing)
{
    // The cases cover the header (empty, header only, cut text, missing zero, wrong magic, a
    // length too large, huge or zero), the XML (another root, no XML at all), and one bad mix
    // value each. 1e999 is beyond the range of a double.
    const std::vector<Refused> cases {
        { "empty", [] (auto&, auto&) { return juce::MemoryBlock(); } },
        { "header only", [] (auto& g, auto&) { return juce::MemoryBlock (g.getData(), 8); } },
        { "cut in the text", [] (auto& g, auto&) { return juce::MemoryBlock (g.getData(), g.getSize() / 2); } },
        { "cut before the zero", [] (auto& g, auto&) { return juce::MemoryBlock (g.getData(), g.getSize() - 2); } },
        { "wrong magic", [] (auto&, auto& x) { return wrap (x, std::nullopt, 0x21324357); } },
        { "length beyond the block", [] (auto&, auto& x) { return wrap (x, (uint32_t) x.getNumBytesAsUTF8() + 100); } },
        { "huge length", [] (auto&, auto& x) { return wrap (x, 0xFFFFFFF0u); } },
        { "zero length", [] (auto&, auto& x) { return wrap (x, 0u); } },
        { "other root", [] (auto&, auto& x) { return wrap (x.replace ("<SPJALL", "<KOLV").replace ("</SPJALL>", "</KOLV>")); } },
        { "not xml", [] (auto&, auto&) { return wrap ("SPJALL preset=3"); } },
        { "non-numeric value", [] (auto&, auto& x) { return wrap (x.replace ("id=\"mix\" value=\"0.3", "id=\"mix\" value=\"x0.3")); } },
        { "missing value", [] (auto&, auto& x) { return wrap (x.replace ("id=\"mix\" value=", "id=\"mix\" valeur=")); } },
        { "infinite value", [] (auto&, auto& x) { return wrap (x.replace ("id=\"mix\" value=\"0.3", "id=\"mix\" value=\"1e999")); } },
        { "nan", [] (auto&, auto& x) { return wrap (x.replace ("id=\"mix\" value=\"0.3", "id=\"mix\" value=\"nan")); } },
    };

    SpjallProcessor source;
    source.applyPreset (9);
    source.setParam ("mix", 0.3f);
    // A valid block whose text is checked to contain the mix value 0.3, so the replacements below
    // find their target.
    const auto good = save (source);
    const auto xml = textOf (good);
    ASSERT_TRUE (xml.contains ("id=\"mix\" value=\"0.3"));

    for (const auto& c : cases)
    {
        SpjallProcessor p;
        // A non-default preset and parameter, so any partial restore shows up in the saved bytes.
        p.applyPreset (40);
        p.setParam ("ut", -3.0f);
        const auto before = save (p);
        const auto bad = c.make (good, xml);
        p.setStateInformation (bad.getData(), (int) bad.getSize());
        EXPECT_EQ (save (p), before) << c.name;
        EXPECT_EQ (p.getUndoDepth(), 1) << c.name;
    }

    SpjallProcessor p;
    // Null data must be handled with either size, zero or not.
    p.setStateInformation (nullptr, 0);
    p.setStateInformation (nullptr, 100);
}

TEST (State, DoubtfulPartsFallBackOneByOne)
{
    SpjallProcessor source;
    source.setParam ("mix", 0.3f);
    const auto xml = textOf (save (source));
    // Each call builds a new processor and moves ut to -3 first, so a fall back to its default is
    // visible, then restores the wrapped text.
    auto restored = [] (const juce::String& text) {
        auto p = std::make_unique<SpjallProcessor>();
        p->setParam ("ut", -3.0f);
        restore (*p, wrap (text));
        return p;
    };

    // Out of range: clamped into the parameter's range.
    auto p = restored (xml.replace ("id=\"mix\" value=\"0.3", "id=\"mix\" value=\"7").replace ("id=\"dna\" value=\"3", "id=\"dna\" value=\"99"));
    // Out-of-range values are clamped, not refused: mix 7 becomes its top value 1.0, and dna 99
    // becomes its top value 7.
    EXPECT_EQ (raw (*p, "mix"), 1.0f);
    EXPECT_EQ (raw (*p, "dna"), 7.0f);

    // A parameter the block lacks takes its default; one it has but the layout lacks is dropped.
    p = restored (xml.replace ("id=\"ut\"", "id=\"gone\""));
    // The block has no ut, so ut returns to 0 instead of keeping -3, while the unknown gone entry
    // is ignored.
    EXPECT_EQ (raw (*p, "ut"), 0.0f);
    EXPECT_NEAR (raw (*p, "mix"), 0.3f, 1e-6f);

    // A bad preset attribute gives -1 while the parameters still restore. 99, -7, empty text and
    // 12345678901, which does not fit an int, are all refused like abc.
    const struct
    {
        const char* preset;
        int expected;
    } presets[] = { { "5", 5 }, { "abc", -1 }, { "99", -1 }, { "-7", -1 }, { "", -1 }, { "12345678901", -1 } };
    for (const auto& c : presets)
    {
        p = restored (xml.replace ("preset=\"0\"", juce::String ("preset=\"") + c.preset + "\""));
        EXPECT_EQ (p->getCurrentPreset(), c.expected) << c.preset;
        EXPECT_NEAR (raw (*p, "mix"), 0.3f, 1e-6f) << "the parameters still restore";
    }

    // 100 zero bytes, a bad encoding after a prefix, and plain text are none of them a usable
    // template. No custom groove is restored, but the parameters are.
    juce::MemoryBlock tooShort (100, true);
    for (const auto& egen : { tooShort.toBase64Encoding(), juce::String ("192.!!!!"), juce::String ("garbage") })
    {
        p = restored (xml.replace ("preset=\"0\"", "preset=\"0\" egen=\"" + egen + "\""));
        EXPECT_FALSE (p->getCustomDna().has_value()) << egen;
        EXPECT_NEAR (raw (*p, "mix"), 0.3f, 1e-6f);
    }

    // Wild template values come back within what the analysis makes.
    float wild[48];
    // 48 floats, 192 bytes, alternating 1e30 and -5: the right size, but far outside anything the
    // analysis produces.
    for (int i = 0; i < 48; ++i)
        wild[i] = i % 2 == 0 ? 1.0e30f : -5.0f;
    p = restored (xml.replace ("preset=\"0\"", "preset=\"0\" egen=\"" + juce::MemoryBlock (wild, sizeof (wild)).toBase64Encoding() + "\""));
    ASSERT_TRUE (p->getCustomDna().has_value());
    for (int i = 0; i < 16; ++i)
    {
        // All 16 steps are checked after restore: timing within ±0.5, accent not negative, ghost
        // chance at most 1.
        EXPECT_LE (std::abs (p->getCustomDna()->timing[i]), 0.5f);
        EXPECT_GE (p->getCustomDna()->accent[i], 0.0f);
        EXPECT_LE (p->getCustomDna()->ghostChance[i], 1.0f);
    }

    // Feed paths that no longer exist, or that depend on the host's working folder, load nothing.
    p = restored (xml.replace ("matningsfiler=\"\"", "matningsfiler=\"/no/such/loop.wav&#10;relative/loop.wav\""));
    // &#10; is the XML escape for the newline that separates saved paths. Neither path is loaded,
    // and no background load starts.
    EXPECT_FALSE (p->getFeed().isLoading());
    EXPECT_TRUE (p->getFeed().files().isEmpty());
}

// The fuzzer's seeds are real saved states; the cases it once broke on stay here for good.
TEST (State, FuzzSeedsRestoreAndKeptCasesAreRefused)
{
    // SPJALL_FUZZ_CASES is set at build time and names a folder with a seeds folder and a
    // regressions folder inside.
    const juce::File cases (SPJALL_FUZZ_CASES);
    const auto seeds = cases.getChildFile ("seeds").findChildFiles (juce::File::findFiles, false);
    ASSERT_FALSE (seeds.isEmpty());
    for (const auto& f : seeds)
    {
        juce::MemoryBlock b;
        ASSERT_TRUE (f.loadFileAsData (b));
        auto xml = juce::parseXML (textOf (b));
        ASSERT_NE (xml, nullptr) << f.getFileName();
        SpjallProcessor p;
        // Set to -20 first, so a seed that failed to set ut would be caught.
        p.setParam ("ut", -20.0f);
        restore (p, b);
        // A seed without a preset expects 0, because getIntAttribute returns 0 for a missing
        // attribute.
        EXPECT_EQ (p.getCurrentPreset(), xml->getIntAttribute ("preset")) << f.getFileName();
        EXPECT_EQ (p.getCustomDna().has_value(), xml->hasAttribute ("egen")) << f.getFileName();
        // Every saved PARAM must come back within 1e-5 of its stored value.
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            EXPECT_NEAR (raw (p, param->getStringAttribute ("id").toRawUTF8()), param->getDoubleAttribute ("value"), 1e-5)
                << f.getFileName() << " " << param->getStringAttribute ("id");
    }
    // Each regression file must be refused completely: the fresh instance saves the same bytes
    // afterwards.
    for (const auto& f : cases.getChildFile ("regressions").findChildFiles (juce::File::findFiles, false))
    {
        juce::MemoryBlock b;
        ASSERT_TRUE (f.loadFileAsData (b));
        SpjallProcessor p;
        const auto before = save (p);
        restore (p, b);
        EXPECT_EQ (save (p), before) << f.getFileName();
    }
}
} // namespace
