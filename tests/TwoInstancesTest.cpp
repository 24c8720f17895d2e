/*
 * Checks that two processor instances in one test program stay apart: each fills its own link ring
 * channel and its own recorder, a background load finishes even after the other instance is
 * destroyed, and an open editor keeps following its instance while other instances and windows
 * come and go. Instance wraps a processor with a play head rolling at 120 BPM and feeds it blocks
 * of sine or silence. readRing reads the ring file straight from disk, so the tests see what
 * another reader would. As the tests read it, a link channel parameter c lands in ring slot c - 1.
 */
#include "MessagePump.h"
#include "editor/SpjallEditor.h"
#include "language/Sprak.h"
#include "link/LinkRing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>

namespace
{
const juce::File amen ("/usr/share/sonic-pi/samples/loop_amen.flac");

// A play head that rolls at 120 BPM from the start.
struct Rolling : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo p;
        p.setBpm (120.0);
        p.setPpqPosition (ppq);
        p.setIsPlaying (true);
        return p;
    }
    // Moved on by run after each block: frames / 48000 * 2 beats, so 512 frames give 0.02133 beats
    // at 120 BPM.
    double ppq = 0.0;
};

struct Instance
{
    // Parameters and the play head are set before prepareToPlay, at 48 kHz and 512-frame blocks.
    explicit Instance (int channel, bool loud)
        : loud (loud)
    {
        p.setParam ("slinga", 1.0f);
        p.setParam ("slingakanal", (float) channel);
        p.setPlayHead (&head);
        p.setRateAndBufferSizeDetails (48000.0, 512);
        p.prepareToPlay (48000.0, 512);
    }

    void run (int blocks)
    {
        juce::AudioBuffer<float> b (2, 512);
        juce::MidiBuffer midi;
        for (int k = 0; k < blocks; ++k)
        {
            for (int i = 0; i < 512; ++i)
            {
                // The sine's phase runs on through frames, so consecutive blocks join without a
                // jump; a quiet instance feeds zeros.
                const float x = loud ? 0.4f * std::sin (0.05f * (float) (frames + i)) : 0.0f;
                b.setSample (0, i, x);
                b.setSample (1, i, x);
            }
            p.processBlock (b, midi);
            frames += 512;
            // Updated after the block, so the next block's play head reads the position where that
            // block starts.
            head.ppq = frames / 48000.0 * 2.0;
        }
    }

    SpjallProcessor p;
    Rolling head;
    bool loud;
    int64_t frames = 0;
};

// writeCount and the energy of the newest `frames` frames of a ring channel, read as KOLV would.
struct RingChannel
{
    uint64_t written = 0;
    double energy = 0.0;
};

// Each channel takes kChannelBytes: a 64-bit write count at byte 8 of its header, then kSlots
// frames of two floats (8 bytes) after kHeaderBytes, with frame k in slot k % kSlots. If the file
// cannot be opened, zeros come back.
RingChannel readRing (int channel, int64_t frames)
{
    RingChannel c;
    std::ifstream f (vk::LinkRing::defaultPath(), std::ios::binary);
    if (! f)
        return c;
    const int64_t base = channel * vk::LinkRing::kChannelBytes;
    f.seekg (base + 8);
    f.read (reinterpret_cast<char*> (&c.written), 8);
    // With written 20480 and frames 20480, k runs from 0 to 20479; frames before 0 are skipped.
    for (int64_t k = (int64_t) c.written - frames; k < (int64_t) c.written; ++k)
    {
        if (k < 0)
            continue;
        float lr[2];
        f.seekg (base + vk::LinkRing::kHeaderBytes + 8 * (k % vk::LinkRing::kSlots));
        f.read (reinterpret_cast<char*> (lr), 8);
        c.energy += (double) lr[0] * lr[0] + (double) lr[1] * lr[1];
    }
    return c;
}

TEST (TwoInstances, RecordersAndRingChannelsStayApart)
{
    Instance a (2, true), b (3, false);
    ASSERT_TRUE (a.p.getEngine().linkReady());
    ASSERT_TRUE (b.p.getEngine().linkReady());
    // The ring file outlives the test, so counts are compared against these starting values rather
    // than zero.
    const auto before1 = readRing (1, 0), before2 = readRing (2, 0), before0 = readRing (0, 0);

    for (int round = 0; round < 40; ++round)
    {
        a.run (1);
        b.run (1);
    }
    // Forty rounds of one 512-frame block each.
    const int64_t frames = 40 * 512;
    const auto ringA = readRing (1, frames), ringB = readRing (2, frames), other = readRing (0, 0);
    EXPECT_EQ (ringA.written - before1.written, (uint64_t) frames) << "the ring runs at 48 kHz like the host";
    EXPECT_EQ (ringB.written - before2.written, (uint64_t) frames);
    EXPECT_EQ (other.written, before0.written) << "channel 1 belongs to nobody here";
    EXPECT_GT (ringA.energy, 0.01);
    EXPECT_EQ (ringB.energy, 0.0) << "the silent instance's channel holds none of the loud one's sound";

    // Each recorder holds its own instance's output only.
    const vk::GuldRecorder::Reader ra (a.p.getEngine().recorder), rb (b.p.getEngine().recorder);
    EXPECT_EQ (ra.written(), (uint64_t) frames);
    EXPECT_EQ (rb.written(), (uint64_t) frames);
    float peakA = 0.0f, peakB = 0.0f;
    a.p.getEngine().readView ([&] (const sj::View& v) { peakA = v.levelOut; });
    b.p.getEngine().readView ([&] (const sj::View& v) { peakB = v.levelOut; });
    EXPECT_GT (peakA, 0.01f);
    EXPECT_EQ (peakB, 0.0f);
}

TEST (TwoInstances, WorkersFinishTheirOwnJobsAndSurviveTheOtherGoing)
{
    if (! amen.existsAsFile())
        GTEST_SKIP() << "sonic-pi-samples is not installed";
    auto a = std::make_unique<SpjallProcessor>();
    SpjallProcessor b;
    a->loadFeed ({ amen.getFullPathName() });
    ASSERT_TRUE (b.loadGroove (amen));
    b.loadFeed ({ amen.getFullPathName() });
    // Destroyed while its load may still be running, and b's own jobs must still finish.
    a.reset(); // gone with its load possibly still running
    // Waits at most 1500 × 20 ms, about 30 seconds.
    for (int t = 0; t < 1500 && (b.getFeed().isLoading() || ! b.getCustomDna()); ++t)
        juce::Thread::sleep (20);
    EXPECT_EQ (b.getFeed().numLoops(), 1);
    EXPECT_TRUE (b.getCustomDna().has_value());
}

TEST (TwoInstances, InstancesComeAndGoWhileAWindowIsOpen)
{
    // The language setting is shared by every window, so it is saved here and put back at the end.
    const bool wasEnglish = sprak::lage(), loaded = sprak::laddat();
    Instance a (1, true);
    auto windowA = std::make_unique<SpjallEditor> (a.p);
    const bool english = sprak::lage(); // as the saved setting says
    auto windowB = std::unique_ptr<SpjallEditor>();
    for (int round = 0; round < 4; ++round)
    {
        // Loud on even rounds, silent on odd ones.
        Instance b (2, round % 2 == 0);
        windowB = std::make_unique<SpjallEditor> (b.p);
        b.run (20);
        a.run (20);
        pumpMessages (80); // both panels' timers tick
        if (round == 1)
        {
            // One window switches the family's language: the other keeps working as it is.
            windowA->switchLanguage();
            pumpMessages (80);
        }
        // Reset inside the round, before b leaves scope, so no window outlives the processor it
        // was built on.
        windowB.reset();
    }
    a.p.setParam ("mix", 0.25f);
    pumpMessages (80);
    Knob* mix = nullptr;
    // The mix knob is found by its place in the window, 52 by 58 pixels at (770, 6).
    for (auto* c : windowA->getContent()->getChildren())
        if (auto* k = dynamic_cast<Knob*> (c); k != nullptr && k->getBounds() == juce::Rectangle<int> (770, 6, 52, 58))
            mix = k;
    ASSERT_NE (mix, nullptr);
    EXPECT_NEAR (mix->slider.getValue(), 0.25, 1e-6) << "the open window still follows its instance";
    // Exactly one switch happened, in round 1, so the language is now the opposite of the starting
    // one.
    EXPECT_EQ (sprak::lage(), ! english);
    windowA.reset();
    sprak::lage() = wasEnglish;
    sprak::laddat() = loaded;
}
} // namespace
