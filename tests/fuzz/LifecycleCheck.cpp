// Processors made, prepared at many rates and block sizes, run, released and destroyed, with the
// editor opened and closed, a feed and a groove loaded and the state saved and restored, under
// AddressSanitizer: its leak checker fails the program at exit if anything is left behind.
#include "../MessagePump.h"
#include "processor/SpjallProcessor.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>

namespace
{
void runBlocks (SpjallProcessor& p, int block, int count, std::mt19937& rng)
{
    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), block);
    std::uniform_real_distribution<float> u (-0.5f, 0.5f);
    juce::MidiBuffer midi;
    for (int b = 0; b < count; ++b)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, u (rng));
        p.processBlock (buffer, midi);
    }
}

bool waitFor (const std::function<bool()>& done, int ms)
{
    for (int t = 0; t < ms && ! done(); t += 20)
        pumpMessages (20);
    return done();
}
} // namespace

int main (int argc, char** argv)
{
    // The check of the check: an engine given up on purpose must fail the program at exit. (A
    // whole processor would not do: its worker thread still points at it.)
    const bool leakOnPurpose = argc > 1 && std::string (argv[1]) == "--leak-on-purpose";
    std::mt19937 rng (1);
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        if (leakOnPurpose)
        {
            auto* volatile lost = new sj::Engine();
            lost->prepare (48000.0, 5);
            lost = nullptr;
        }
        const juce::File loop ("/usr/share/sonic-pi/samples/loop_amen.flac");
        const double rates[] = { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 48000.0 };
        const int blocks[] = { 1, 64, 512, 8192 };

        for (int instance = 0; instance < 3; ++instance)
        {
            auto p = std::make_unique<SpjallProcessor>();
            p->setParam ("spjall", 1.0f);
            p->setParam ("slinga", 1.0f);
            p->setParam ("guldmin", (float) instance);
            p->setParam ("matning", 0.5f);
            if (instance == 1)
            {
                auto layout = p->getBusesLayout();
                layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
                layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
                p->setBusesLayout (layout);
            }
            if (loop.existsAsFile())
            {
                p->loadFeed (juce::StringArray (loop.getFullPathName()));
                if (! waitFor ([&] { return p->getFeed().numLoops() > 0; }, 20000))
                {
                    std::fprintf (stderr, "the feed did not load\n");
                    return 1;
                }
                // The groove import's worker job and its message back.
                bool grooveDone = false;
                p->onGrooveLoaded = [&] (bool, const juce::String&) { grooveDone = true; };
                if (p->loadGroove (loop) && ! waitFor ([&] { return grooveDone; }, 20000))
                {
                    std::fprintf (stderr, "the groove did not load\n");
                    return 1;
                }
            }

            for (double rate : rates)
                for (int block : blocks)
                {
                    p->setRateAndBufferSizeDetails (rate, block);
                    p->prepareToPlay (rate, block);
                    runBlocks (*p, block, std::max (1, 4096 / block), rng);
                    p->releaseResources();
                }

            // The editor, twice: its timers, attachments and fonts come and go with it.
            for (int shown = 0; shown < 2; ++shown)
            {
                std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
                if (editor == nullptr)
                    return 1;
                pumpMessages (150);
                editor.reset();
                pumpMessages (20);
            }

            juce::MemoryBlock state;
            p->getStateInformation (state);
            auto other = std::make_unique<SpjallProcessor>();
            other->setStateInformation (state.getData(), (int) state.getSize());
            other->prepareToPlay (44100.0, 256);
            runBlocks (*other, 256, 8, rng);
            other.reset();

            if (instance == 2)
                p->getFeed().clear();
            p.reset();
            pumpMessages (50);
        }
    }
    std::puts ("lifecycle done");
    return 0;
}
