/*
 * The plugin processor. It owns the parameter tree, the engine, the feed player and a one-worker
 * job pool. Each block reads the host position through transport and snapshots the engine
 * parameters. It then passes the buffer to the feed player and runs the engine over it in place:
 * stereo directly, mono in chunks through a scratch copy. Presets, dice and undo all change
 * parameters through host-notifying setters and share an undo stack of tree copies tagged with the
 * preset index. State is saved as the tree plus preset, feed files and an optional base64 groove
 * template, and restored by a strict reader that refuses malformed blocks.
 */
#include "SpjallProcessor.h"

#include "Layout.h"
#include "editor/SpjallEditor.h"
#include "Presets.h"
#include "Randomize.h"
#include "engine/GrooveAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>

SpjallProcessor::SpjallProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "SPJALL", sj::createLayout()),
      pool (1, 0, juce::Thread::Priority::normal),
      aliveToken (std::make_shared<int> (1))
{
    // JUCE 7's pool names its workers "Pool".
    paramCache.init (parameters);
    // The four feed parameters are not among ParamCache's 32, so their raw atomics are looked up
    // here and read directly every block.
    matningValue = parameters.getRawParameterValue ("matning");
    byteValue = parameters.getRawParameterValue ("byte");
    overgangValue = parameters.getRawParameterValue ("overgang");
    variationValue = parameters.getRawParameterValue ("variation");

    // The processor starts on the first preset. applyPreset pushes an undo snapshot, so the stack
    // is cleared right after to leave nothing to undo at startup.
    applyPreset (0);
    undoStack.clear();
}

SpjallProcessor::~SpjallProcessor()
{
    // Expiring the token first makes any queued message-thread notice from a loader skip its
    // callback. The pool then gets up to 4000 ms to finish a running job.
    aliveToken.reset();
    pool.removeAllJobs (true, 4000);
}

void SpjallProcessor::prepareToPlay (double sampleRate, int)
{
    auto* guld = parameters.getRawParameterValue ("guldmin");
    // The raw value of a choice parameter is its index. It is clamped to 0..2 before it indexes
    // sj::guldMinutes.
    const int choice = std::clamp ((int) guld->load(), 0, 2);
    preparedRate = sampleRate;
    engine.prepare (sampleRate, sj::guldMinutes[(size_t) choice]);
    feed.prepare (sampleRate);

    {
        // Preparation must not wait on the message thread: a loader busy with the template
        // hands it to the engine itself.
        const juce::ScopedTryLock lock (customDnaLock);
        // If a groove loader holds the lock, this is skipped. The loader calls setCustomDna on the
        // engine itself once it finishes.
        if (lock.isLocked() && customDnaSet)
            engine.setCustomDna (customDna);
    }

    // The reported latency is recomputed for each rate and sent to the host only when it changed.
    const int latency = engine.getLatSwing() + engine.getLatTape() + kLatencyExtra;
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void SpjallProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    // No MIDI is produced, and incoming events are dropped.
    midi.clear();

    const int n = buffer.getNumSamples();
    // An empty or channel-less block returns before the transport is read or advanced.
    if (n == 0 || buffer.getNumChannels() < 1)
        return;

    // With no play head or no position, nullopt goes to the transport. Fields the host leaves out
    // keep HostPosition's own defaults.
    std::optional<sj::HostPosition> host;
    if (auto* playHead = getPlayHead())
        if (auto pos = playHead->getPosition())
        {
            sj::HostPosition hp;
            if (auto bpm = pos->getBpm())
                hp.bpm = *bpm;
            if (auto ppq = pos->getPpqPosition())
                hp.ppq = *ppq;
            hp.isPlaying = pos->getIsPlaying();
            host = hp;
        }
    const sj::BlockTime t = transport.begin (host);

    paramCache.read (snapshot);

    float* left = buffer.getWritePointer (0);
    // Null for a mono layout, which selects the chunked path below.
    float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;
    // The rate the sections were prepared for; the framework's own may still be unset.
    const double sampleRate = preparedRate;

    // In mono the single channel is passed as both sides, which FeedPlayer::process allows.
    feed.process (t.bpm, t.position, t.playing, left, right != nullptr ? right : left, n, matningValue->load(),
                  byteValue->load(), overgangValue->load(), variationValue->load());

    if (right != nullptr)
    {
        engine.process (snapshot, t.bpm, t.position, t.playing, left, right, n);
    }
    else
    {
        // The engine works on a stereo pair. In mono, each chunk is copied to a stack scratch
        // buffer, processed as left/right and averaged back into the one channel. The chunk's
        // start position moves by o samples at the tempo: at 120 bpm and 48000 Hz, o = 512 adds
        // 512 × 2 / 48000 ≈ 0.0213 quarter notes.
        float scratch[kMonoChunk];
        for (int o = 0; o < n; o += kMonoChunk)
        {
            const int c = std::min (kMonoChunk, n - o);
            std::copy (left + o, left + o + c, scratch);
            engine.process (snapshot, t.bpm, t.position + o * t.bpm / 60.0 / sampleRate, t.playing,
                            left + o, scratch, c);
            for (int i = 0; i < c; ++i)
                left[o + i] = 0.5f * (left[o + i] + scratch[i]);
        }
    }

    // Advances by the whole block at the prepared rate, the same rate used for the chunk offsets
    // above.
    transport.advance (t, n, sampleRate);
}

juce::AudioProcessorEditor* SpjallProcessor::createEditor()
{
    return new SpjallEditor (*this);
}

bool SpjallProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto out = layout.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    // Only mono or stereo, with the input matching the output.
    return layout.getMainInputChannelSet() == out;
}

// Takes a value in the parameter's own units. An unknown id is ignored. The single set sits inside
// a gesture so the host records one change.
void SpjallProcessor::setParam (const juce::String& id, float value)
{
    auto* p = parameters.getParameter (id);
    if (p == nullptr)
        return;
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->convertTo0to1 (value));
    p->endChangeGesture();
}

void SpjallProcessor::pushSnapshot()
{
    // copyState flushes the parameter values and copies under the tree's own lock.
    auto snapshot = parameters.copyState();
    // The preset index rides on the copy so undo can restore which preset was showing.
    snapshot.setProperty ("preset", currentPreset.load(), nullptr);
    undoStack.push_back (std::move (snapshot));
    // Past kMaxUndo entries the oldest is dropped.
    if ((int) undoStack.size() > kMaxUndo)
        undoStack.erase (undoStack.begin());
}

void SpjallProcessor::applyPreset (int index)
{
    const auto& all = sj::presets();
    // An out-of-range index changes nothing and pushes no snapshot.
    if (index < 0 || index >= (int) all.size())
        return;

    pushSnapshot();
    // Every parameter not kept by presets is first reset to its default. Parameters a preset does
    // not list, such as kanslighet, fras, kastmorker, rummorker and frostlangd, therefore end at
    // their defaults instead of keeping the previous preset's value.
    for (auto* p : juce::AudioProcessor::getParameters())
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (! sj::isKeptByPresets (withId->getParameterID()))
            {
                withId->beginChangeGesture();
                withId->setValueNotifyingHost (withId->getDefaultValue());
                withId->endChangeGesture();
            }
    for (const auto& [id, value] : all[(size_t) index].values)
        setParam (id, value);
    currentPreset.exchange (index);
}

void SpjallProcessor::randomize (const juce::String& section)
{
    const auto values = sj::randomValues (section, dice);
    // An unknown section yields no values, so nothing is pushed to the undo stack.
    if (values.empty())
        return;
    pushSnapshot();
    for (const auto& [id, value] : values)
        setParam (id, value);
}

void SpjallProcessor::undo()
{
    if (undoStack.empty())
        return;
    auto snapshot = std::move (undoStack.back());
    undoStack.pop_back();
    // A snapshot without the property gives -1, meaning no preset. The property is removed so the
    // tree does not keep it.
    const int preset = snapshot.getProperty ("preset", -1);
    snapshot.removeProperty ("preset", nullptr);
    // Every parameter takes the snapshot's value through its host-notifying setter.
    parameters.replaceState (snapshot);
    currentPreset.store (preset);
}

void SpjallProcessor::getStateInformation (juce::MemoryBlock& dest)
{
    auto copy = parameters.copyState();
    copy.setProperty ("preset", currentPreset.load(), nullptr);
    // Feed file paths are stored as one newline-joined string; restoreState splits it back into
    // lines.
    copy.setProperty ("matningsfiler", feed.files().joinIntoString ("\n"), nullptr);

    std::optional<vk::Dna> dna = getCustomDna();
    if (dna.has_value())
        copy.setProperty ("egen", juce::MemoryBlock (&*dna, sizeof (vk::Dna)).toBase64Encoding(), nullptr);

    dest.reset();
    if (auto xml = copy.createXml())
        copyXmlToBinary (*xml, dest);
}

namespace
{
    // The framework's binary wrapper: magic, length, text, a zero byte. Its own reader takes
    // whatever text there is when the length runs past the block; a cut-off block is refused.
    std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int size)
    {
        constexpr uint32_t magic = 0x21324356;
        // Eight header bytes plus at least one byte of text.
        if (data == nullptr || size < 9)
            return nullptr;
        uint32_t head[2];
        std::memcpy (head, data, sizeof (head));
        const uint32_t m = juce::ByteOrder::swapIfBigEndian (head[0]);
        const uint32_t n = juce::ByteOrder::swapIfBigEndian (head[1]);
        // The sum is taken in 64 bits, so a huge declared length cannot wrap past the size check.
        if (m != magic || n == 0 || (uint64_t) n + 8 > (uint64_t) size)
            return nullptr;
        // The framework's text and XML readers run past the end of malformed UTF-8.
        const auto* text = static_cast<const char*> (data) + 8;
        // A zero byte inside the declared length, or malformed UTF-8, refuses the block.
        if (::strnlen (text, n) != n || ! juce::CharPointer_UTF8::isValidString (text, (int) n))
            return nullptr;
        return juce::parseXML (juce::String::fromUTF8 (text, (int) n));
    }

    // Accepts only digits, signs, a point and exponents, so text such as "nan" or "inf" is
    // refused. Input that still parses to a non-finite value, such as "1e999", is refused too.
    std::optional<double> readNumber (const juce::String& text)
    {
        const auto t = text.trim();
        if (t.isEmpty() || ! t.containsOnly ("0123456789+-.eE"))
            return std::nullopt;
        const double v = t.getDoubleValue();
        return std::isfinite (v) ? std::optional<double> (v) : std::nullopt;
    }
} // namespace

void SpjallProcessor::setStateInformation (const void* data, int size)
{
    // An unreadable block is ignored and the current state stays as it was.
    if (auto xml = readStateXml (data, size))
        restoreState (*xml);
}

bool SpjallProcessor::restoreState (const juce::XmlElement& xml)
{
    // A root with the wrong tag is refused before anything is changed.
    if (! xml.hasTagName (parameters.state.getType().toString()))
        return false;

    // Parameters: every one the layout has, in its units; a missing one takes its default,
    // an unknown id is dropped, a value out of range is clamped, and a value that is not a
    // number refuses the whole block.
    auto tree = parameters.copyState(); // the framework's own order of PARAM children
    for (auto* p : juce::AudioProcessor::getParameters())
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (param == nullptr)
            continue;
        const auto id = param->getParameterID();
        // Starts from the default in the parameter's own units, used when the block has no PARAM
        // for this id.
        float value = param->convertFrom0to1 (param->getDefaultValue());
        // The first PARAM with a matching id wins. A non-numeric value returns false before any
        // state is replaced.
        for (auto* child : xml.getChildWithTagNameIterator ("PARAM"))
            if (child->getStringAttribute ("id") == id)
            {
                const auto v = readNumber (child->getStringAttribute ("value"));
                if (! v.has_value())
                    return false;
                // The round trip through 0..1 clamps to the range and snaps to the step: "ut" at
                // 10 becomes 6, and slingakanal at 2.4 becomes 2.
                value = param->convertFrom0to1 (param->convertTo0to1 ((float) *v));
                break;
            }
        auto child = tree.getChildWithProperty ("id", id);
        if (! child.isValid())
        {
            child = juce::ValueTree ("PARAM");
            child.setProperty ("id", id, nullptr);
            tree.appendChild (child, nullptr);
        }
        child.setProperty ("value", value, nullptr);
    }

    int preset = -1;
    const auto presetText = xml.getStringAttribute ("preset").trim();
    // Up to three digits or minus signs. A negative or too-large index, such as "-5" or "99",
    // becomes -1.
    if (presetText.isNotEmpty() && presetText.containsOnly ("-0123456789") && presetText.length() <= 3)
    {
        const int v = presetText.getIntValue();
        preset = v >= 0 && v < (int) sj::presets().size() ? v : -1;
    }

    juce::StringArray feedPaths;
    // Relative, empty and no-longer-existing paths are skipped, and a duplicate path is kept once.
    for (const auto& line : juce::StringArray::fromLines (xml.getStringAttribute ("matningsfiler")))
    {
        // Relative paths would depend on the host's working folder.
        if (line.isEmpty() || ! juce::File::isAbsolutePath (line))
            continue;
        const juce::File f (line);
        if (f.exists())
            feedPaths.addIfNotAlreadyThere (line);
    }

    std::optional<vk::Dna> dna;
    if (xml.hasAttribute ("egen"))
    {
        // The framework's decoder takes any character and any shortfall without complaint; only
        // the exact form its encoder writes for 192 bytes is a template.
        static const char* alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
        const auto text = xml.getStringAttribute ("egen");
        juce::MemoryBlock bytes;
        // 192 bytes encode as "192." followed by 256 characters (192 × 8 / 6), which gives the
        // 260-character total checked here.
        if (text.length() == 260 && text.startsWith ("192.") && text.substring (4).containsOnly (alphabet)
            && bytes.fromBase64Encoding (text) && bytes.getSize() == sizeof (vk::Dna))
        {
            // 192 bytes read as 48 floats. A single non-finite float refuses the whole template.
            float values[sizeof (vk::Dna) / sizeof (float)];
            std::memcpy (values, bytes.getData(), sizeof (values));
            if (std::all_of (std::begin (values), std::end (values), [] (float x) { return std::isfinite (x); }))
            {
                // Within what the analysis makes: a wild offset would overflow the ghost timing.
                vk::Dna d;
                std::memcpy (&d, values, sizeof (vk::Dna));
                // Clamps the 16 timing, accent and ghost-chance steps into the ranges the analysis
                // produces.
                for (int i = 0; i < 16; ++i)
                {
                    d.timing[i] = std::clamp (d.timing[i], -0.5f, 0.5f);
                    d.accent[i] = std::clamp (d.accent[i], 0.0f, 1.0f);
                    d.ghostChance[i] = std::clamp (d.ghostChance[i], 0.0f, 1.0f);
                }
                dna = d;
            }
        }
    }

    // Nothing is applied until every check above has passed, so a refused block leaves the session
    // untouched.
    parameters.replaceState (tree);
    currentPreset.store (preset);
    undoStack.clear(); // snapshots of what was there before would mix two sessions
    {
        const juce::ScopedLock lock (customDnaLock);
        // A block without a valid "egen" clears the template: the flag goes false and the engine
        // gets a default Dna.
        customDnaSet = dna.has_value();
        customDna = dna.value_or (vk::Dna {});
        engine.setCustomDna (customDna);
    }
    // A block with no usable feed paths stops and forgets the current feed.
    if (feedPaths.isEmpty())
        feed.clear();
    else
        loadFeed (feedPaths);
    return true;
}

// Returns true as soon as the job is queued. Success or failure arrives later through
// onGrooveLoaded on the message thread.
bool SpjallProcessor::loadGroove (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;

    std::weak_ptr<int> alive = aliveToken;
    pool.addJob ([this, file, alive] {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        sj::GrooveResult result;
        if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0)
        {
            result.error = "the file could not be read as audio";
        }
        else if (reader->lengthInSamples > (juce::int64) (reader->sampleRate * 120.0))
        {
            result.error = "the loop is longer than two minutes";
        }
        else
        {
            const int frames = (int) reader->lengthInSamples;
            juce::AudioBuffer<float> audio ((int) reader->numChannels, frames);
            reader->read (&audio, 0, frames, 0, true, true);
            std::vector<float> mono ((size_t) frames, 0.0f);
            // Averages all channels into one: each channel of a stereo file is added at 0.5.
            for (int c = 0; c < audio.getNumChannels(); ++c)
                juce::FloatVectorOperations::addWithMultiply (mono.data(), audio.getReadPointer (c),
                                                              1.0f / (float) audio.getNumChannels(), frames);
            result = sj::analyseGroove (mono.data(), frames, reader->sampleRate);
        }

        // The worker stores the template itself so a host without a running message loop
        // still gets it; only the notice waits for the message thread.
        if (result.ok)
        {
            const juce::ScopedLock lock (customDnaLock);
            customDna = result.dna;
            customDnaSet = true;
            engine.setCustomDna (customDna);
        }
        // The notice carries copies of the result, and it is dropped if the processor's token has
        // expired by the time the message thread runs it.
        juce::MessageManager::callAsync ([this, alive, ok = result.ok, message = juce::String (result.error)] {
            if (! alive.expired() && onGrooveLoaded)
                onGrooveLoaded (ok, message);
        });
    });
    return true;
}

std::optional<vk::Dna> SpjallProcessor::getCustomDna() const
{
    const juce::ScopedLock lock (customDnaLock);
    // Copied out under the lock, so the caller gets a stable value even while a loader writes a
    // new one.
    return customDnaSet ? std::optional<vk::Dna> (customDna) : std::nullopt;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SpjallProcessor();
}
