#include "SpjallProcessor.h"

#include "Layout.h"
#include "engine/GrooveAnalysis.h"

#include <algorithm>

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
    matningValue = parameters.getRawParameterValue ("matning");
    byteValue = parameters.getRawParameterValue ("byte");
    overgangValue = parameters.getRawParameterValue ("overgang");
    variationValue = parameters.getRawParameterValue ("variation");
}

SpjallProcessor::~SpjallProcessor()
{
    aliveToken.reset();
    pool.removeAllJobs (true, 4000);
}

void SpjallProcessor::prepareToPlay (double sampleRate, int)
{
    auto* guld = parameters.getRawParameterValue ("guldmin");
    const int choice = std::clamp ((int) guld->load(), 0, 2);
    engine.prepare (sampleRate, sj::guldMinutes[(size_t) choice]);
    feed.prepare (sampleRate);

    {
        // Preparation must not wait on the message thread: a loader busy with the template
        // hands it to the engine itself.
        const juce::ScopedTryLock lock (customDnaLock);
        if (lock.isLocked() && customDnaSet)
            engine.setCustomDna (customDna);
    }

    const int latency = engine.getLatSwing() + engine.getLatTape() + kLatencyExtra;
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void SpjallProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    midi.clear();

    const int n = buffer.getNumSamples();
    if (n == 0 || buffer.getNumChannels() < 1)
        return;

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
    float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;
    const double sampleRate = getSampleRate();

    feed.process (t.bpm, t.position, t.playing, left, right != nullptr ? right : left, n, matningValue->load(),
                  byteValue->load(), overgangValue->load(), variationValue->load());

    if (right != nullptr)
    {
        engine.process (snapshot, t.bpm, t.position, t.playing, left, right, n);
    }
    else
    {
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

    transport.advance (t, n, sampleRate);
}

juce::AudioProcessorEditor* SpjallProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool SpjallProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto out = layout.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layout.getMainInputChannelSet() == out;
}

void SpjallProcessor::setParam (const juce::String& id, float value)
{
    auto* p = parameters.getParameter (id);
    if (p == nullptr)
        return;
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->convertTo0to1 (value));
    p->endChangeGesture();
}

void SpjallProcessor::getStateInformation (juce::MemoryBlock& dest)
{
    // copyState flushes the parameter values and copies under the tree's own lock.
    auto copy = parameters.copyState();
    copy.setProperty ("preset", currentPreset.load(), nullptr);
    copy.setProperty ("matningsfiler", juce::String(), nullptr);

    dest.reset();
    if (auto xml = copy.createXml())
        copyXmlToBinary (*xml, dest);
}

void SpjallProcessor::setStateInformation (const void* data, int size)
{
    auto xml = getXmlFromBinary (data, size);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    const int preset = tree.getProperty ("preset", -1);
    tree.removeProperty ("preset", nullptr);
    tree.removeProperty ("matningsfiler", nullptr);
    tree.removeProperty ("egen", nullptr);
    parameters.replaceState (tree);
    currentPreset.store (preset);
}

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
    return customDnaSet ? std::optional<vk::Dna> (customDna) : std::nullopt;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SpjallProcessor();
}
