#pragma once

#include "FeedPlayer.h"
#include "ParamCache.h"
#include "Transport.h"
#include "engine/Engine.h"
#include "family/Dna.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <optional>
#include <memory>
#include <vector>

class SpjallProcessor : public juce::AudioProcessor
{
public:
    static constexpr int kMonoChunk = 2048;
    static constexpr int kLatencyExtra = 64;
    static constexpr double kTailSeconds = 6.0;

    SpjallProcessor();
    ~SpjallProcessor() override;

    const juce::String getName() const override { return "SPJALL"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return kTailSeconds; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& dest) override;
    void setStateInformation (const void* data, int size) override;
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    /// Message thread. value in the parameter's own units (dB for "ut", an index for
    /// choices); sent to the host inside a change gesture. Unknown ids do nothing.
    void setParam (const juce::String& id, float value);

    /// Message thread. Reads the drum loop's swing into the custom template ("EGEN") on the
    /// worker; false when the file cannot even be queued (missing or not a file). On success
    /// the worker stores the template and hands it to the engine; on failure nothing changes.
    /// Either way onGrooveLoaded is then called on the message thread.
    bool loadGroove (const juce::File& file);
    std::function<void (bool ok, const juce::String& message)> onGrooveLoaded;

    /// The custom template, when one was loaded or restored.
    std::optional<vk::Dna> getCustomDna() const;

    /// Message thread: files and folders of loops; decoded on the worker, published when done.
    void loadFeed (const juce::StringArray& paths) { feed.load (paths, pool, aliveToken); }
    /// NÄSTA is requestChange(), RENSA clear(); the status display reads it.
    sj::FeedPlayer& getFeed() noexcept { return feed; }

    /// Message thread. Keeps a snapshot for undo, resets every parameter but the kept ones,
    /// then sets the preset's values. Indices outside the list do nothing.
    void applyPreset (int index);
    /// Message thread. The dice ("svang", "andning", "kast", "rum", "frost", "matning") and
    /// SLUMPA ALLT ("allt"): a snapshot for undo, then random values within musical limits.
    void randomize (const juce::String& section);
    /// Message thread. Back to the newest snapshot, the preset shown then included; nothing
    /// when there is none.
    void undo();
    int getUndoDepth() const noexcept { return (int) undoStack.size(); }
    static constexpr int kMaxUndo = 24;

    juce::AudioProcessorValueTreeState& getParameters() noexcept { return parameters; }
    sj::Engine& getEngine() noexcept { return engine; }
    double getPosition() const noexcept { return transport.position(); }
    int getCurrentPreset() const noexcept { return currentPreset.load(); }

private:
    void pushSnapshot();
    // Validated before anything changes, so a restore applies whole or not at all.
    bool restoreState (const juce::XmlElement& xml);

    juce::AudioProcessorValueTreeState parameters;
    sj::ParamCache paramCache;
    sj::Params snapshot;
    sj::Engine engine;
    sj::Transport transport; // holds the processor's own running position
    double preparedRate = 48000.0;
    std::atomic<int32_t> currentPreset { -1 };
    std::vector<juce::ValueTree> undoStack; // oldest first; message thread only
    juce::Random dice;
    // Written by the groove loader's worker; read by preparation and the state writer.
    // Never taken on the audio thread's block path.
    vk::Dna customDna {};
    bool customDnaSet = false;
    juce::CriticalSection customDnaLock;
    sj::FeedPlayer feed; // before the pool, so the pool's jobs are gone first
    std::atomic<float>* matningValue = nullptr;
    std::atomic<float>* byteValue = nullptr;
    std::atomic<float>* overgangValue = nullptr;
    std::atomic<float>* variationValue = nullptr;
    juce::ThreadPool pool;
    std::shared_ptr<int> aliveToken;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpjallProcessor)
};
