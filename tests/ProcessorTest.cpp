/*
 * Drives SpjallProcessor the way a host would and checks what it reports and outputs. One global
 * environment keeps JUCE initialised for every test, and small helpers read the beat and playing
 * flag the engine publishes in its view after a block. The tests cover latency per rate,
 * following, clamping and holding the host transport, splitting a long mono block into engine
 * chunks, a processBlock that allocates and locks nothing, supported layouts, parameter and
 * program calls, the state block, groove loading on a worker, and feed playback on the processor's
 * own clock.
 */
#include "AllocationCounter.h"
#include "DrumBus.h"
#include "FakePlayHead.h"
#include "processor/SpjallProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace
{
// Creates JUCE's GUI initialiser before the first test and destroys it after the last, so every
// test runs with JUCE set up.
struct JuceEnvironment : ::testing::Environment
{
    void SetUp() override { init = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { init.reset(); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> init;
};
// Registered during static initialisation; googletest takes ownership of the environment and
// deletes it at exit.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

// A fixed mt19937 seed gives the same noise on every run, uniform between -0.3 and 0.3 on each
// channel.
void fillNoise (juce::AudioBuffer<float>& b, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-0.3f, 0.3f);
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, u (rng));
}

// Beat of the sample leaving the engine after a block, as published in its view.
float viewBeat (SpjallProcessor& p)
{
    // Filled inside the engine's readView callback; it stays -1 only if the callback is not run.
    float beat = -1.0f;
    p.getEngine().readView ([&] (const sj::View& v) { beat = v.beat; });
    return beat;
}

bool viewPlaying (SpjallProcessor& p)
{
    bool playing = false;
    p.getEngine().readView ([&] (const sj::View& v) { playing = v.playing; });
    return playing;
}

TEST (Processor, ReportsLatencyOfBothDelaysPlusTheLimiterAtEachRate)
{
    SpjallProcessor p;
    // The same processor is prepared again at each rate in turn, with the rate set before
    // prepareToPlay.
    for (auto [rate, latency] : { std::pair { 44100.0, 2269 }, std::pair { 48000.0, 2464 }, std::pair { 96000.0, 4864 } })
    {
        p.setRateAndBufferSizeDetails (rate, 512);
        p.prepareToPlay (rate, 512);
        EXPECT_EQ (p.getLatencySamples(), latency) << rate;
    }
}

TEST (Processor, EngineKeepsTimeWithTheHostTransport)
{
    const double rate = 48000.0;
    const int n = 480;
    // The view reports the beat of the sample leaving the engine, 2400 frames behind the newest
    // one entering, so after a block it lies at the block's start plus (n - 2400) frames' worth of
    // beats.
    const double latencyFrames = 2400.0;
    struct Row
    {
        const char* name;
        std::optional<double> bpm, ppq;
        bool playing;
        bool hasHead;
        double expectBpm;
        std::optional<double> expectPos; // nullopt: the processor's own running position
        bool expectPlaying;
    };
    // Without a head the processor plays on its own 124 BPM clock; a missing tempo falls back to
    // 124 and a missing position to the running one; a stopped host stops playback; tempos are
    // clamped, so 20 becomes 40 and 500 becomes 300.
    const Row rows[] = {
        { "no play head", std::nullopt, std::nullopt, false, false, 124.0, std::nullopt, true },
        { "tempo only", 90.0, std::nullopt, true, true, 90.0, std::nullopt, true },
        { "position only", std::nullopt, 20.0, true, true, 124.0, 20.0, true },
        { "stopped host", 128.0, 16.0, false, true, 128.0, 16.0, false },
        { "tempo 20 used as 40", 20.0, 4.0, true, true, 40.0, 4.0, true },
        { "tempo 500 used as 300", 500.0, 4.0, true, true, 300.0, 4.0, true },
    };
    for (const auto& r : rows)
    {
        SpjallProcessor p;
        FakePlayHead head;
        p.setPlayHead (r.hasHead ? &head : nullptr);
        p.setRateAndBufferSizeDetails (rate, n);
        p.prepareToPlay (rate, n);
        juce::AudioBuffer<float> buffer (2, n);
        juce::MidiBuffer midi;

        // Two blocks on the default clock first, so the running position is not zero.
        p.setPlayHead (nullptr);
        for (int i = 0; i < 2; ++i)
            p.processBlock (buffer, midi);
        const double running = p.getPosition();
        // Two blocks of 480 at 124 BPM and 48 kHz: 960 / 48000 = 0.02 s, times 124 / 60 beats per
        // second, gives 0.041333 beats.
        EXPECT_NEAR (running, 2 * n * 124.0 / 60.0 / rate, 1e-9);

        p.setPlayHead (r.hasHead ? &head : nullptr);
        // The row's tempo, position and playing flag go into the head for the third block only.
        head.info = position (r.bpm, r.ppq, r.playing);
        p.processBlock (buffer, midi);

        const double start = r.expectPos.value_or (running);
        const double bps = r.expectBpm / 60.0 / rate;
        // For the tempo-only row: 0.041333 + (480 - 2400) × 90 / 60 / 48000 = 0.041333 - 0.06 =
        // -0.018667.
        EXPECT_NEAR (viewBeat (p), start + (n - latencyFrames) * bps, 1e-4) << r.name;
        EXPECT_EQ (viewPlaying (p), r.expectPlaying) << r.name;
        // A playing engine advances its position by the whole block; a stopped one stays at its
        // start.
        EXPECT_NEAR (p.getPosition(), r.expectPlaying ? start + n * bps : start, 1e-9) << r.name;
    }
}

TEST (Processor, HostTransportIsHeldThroughBlocksWithoutAPosition)
{
    // LV2 hosts send the transport only when it changes.
    const double rate = 48000.0;
    const int n = 256;
    SpjallProcessor p;
    FakePlayHead head;
    p.setPlayHead (&head);
    p.setRateAndBufferSizeDetails (rate, n);
    p.prepareToPlay (rate, n);
    juce::AudioBuffer<float> buffer (2, n);
    juce::MidiBuffer midi;

    // Only the first block carries a transport; after reset the head gives none, as such a host
    // does between changes.
    head.info = position (100.0, 32.0, true);
    p.processBlock (buffer, midi);
    head.info.reset();
    for (int i = 1; i <= 4; ++i)
    {
        p.processBlock (buffer, midi);
        // The held position keeps running: after block i the engine has played i + 1 blocks from
        // beat 32, so for i = 1 the view shows 32 + (512 - 2400) × 100 / 60 / 48000 ≈ 31.934.
        EXPECT_NEAR (viewBeat (p), 32.0 + ((i + 1) * n - 2400.0) * 100.0 / 60.0 / rate, 1e-4) << i;
        EXPECT_TRUE (viewPlaying (p));
    }

    // A stop at beat 40 is held the same way: playback stays off and the position stays at 40
    // through the blocks without a transport.
    head.info = position (100.0, 40.0, false);
    p.processBlock (buffer, midi);
    head.info.reset();
    for (int i = 0; i < 3; ++i)
    {
        p.processBlock (buffer, midi);
        EXPECT_FALSE (viewPlaying (p));
        EXPECT_NEAR (p.getPosition(), 40.0, 1e-12);
    }
}

TEST (Processor, MonoBlockRunsInChunksAndFoldsTheProcessedCopy)
{
    const double rate = 48000.0;
    const int n = 5000;
    SpjallProcessor p;
    // Both buses are switched to mono before preparing.
    auto layout = p.getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (p.setBusesLayout (layout));
    p.setRateAndBufferSizeDetails (rate, n);
    p.prepareToPlay (rate, n);

    juce::AudioBuffer<float> buffer (1, n);
    fillNoise (buffer, 3);
    // Kept aside because processBlock overwrites the buffer in place.
    std::vector<float> input (buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    // The same engine fed the same way: chunks of 2048, 2048 and 904 with advanced positions.
    sj::ParamCache cache;
    // The cache filled from the processor's tree gives the reference engine the same parameter
    // values.
    cache.init (p.getParameters());
    sj::Params params;
    cache.read (params);
    auto reference = std::make_unique<sj::Engine>();
    reference->prepare (rate, 5);
    std::vector<float> left = input, scratch (2048);
    double lastChunkPos = 0.0;
    int calls = 0;
    // 5000 frames in chunks of at most 2048: offsets 0, 2048 and 4096, the last one 5000 - 4096 =
    // 904 long.
    for (int o = 0; o < n; o += 2048, ++calls)
    {
        const int c = std::min (2048, n - o);
        std::copy (left.begin() + o, left.begin() + o + c, scratch.begin());
        // Each chunk's position is its offset on the default 124 BPM clock; 4096 gives 4096 × 124
        // / 60 / 48000 ≈ 0.176356 beats.
        lastChunkPos = o * 124.0 / 60.0 / rate;
        // The chunk is processed in place as one side and its copy in scratch as the other; the
        // two are then averaged into the mono output.
        reference->process (params, 124.0, lastChunkPos, true, left.data() + o, scratch.data(), c);
        for (int i = 0; i < c; ++i)
            left[(size_t) (o + i)] = 0.5f * (left[(size_t) (o + i)] + scratch[(size_t) i]);
    }
    ASSERT_EQ (calls, 3);

    double energy = 0.0;
    for (int i = 0; i < n; ++i)
    {
        // ASSERT_EQ demands bit-identical samples, so the processor must chunk, position and fold
        // exactly as the reference does.
        ASSERT_EQ (buffer.getSample (0, i), left[(size_t) i]) << i;
        energy += left[(size_t) i] * left[(size_t) i];
    }
    // Rules out a match in which both paths put out silence.
    EXPECT_GT (energy, 1.0);
    // The last chunk started at offset 4096 on the default clock.
    EXPECT_NEAR (viewBeat (p), lastChunkPos + (904 - 2400.0) * 124.0 / 60.0 / rate, 1e-4);
}

// Every feature at work in the measured blocks: the feed playing a loaded bank, the link ring
// written, the recorder running, hits thrown (also by the button), a freeze held, the room,
// ghost notes. Each is checked to have happened while the allocations and locks were counted.
TEST (Processor, ProcessBlockAllocatesNothingAndTakesNoLockWithEveryFeatureAtWork)
{
    const double rate = 48000.0, bpm = 120.0;
    const int block = 1024;
    for (int channels : { 2, 1 })
    {
        SpjallProcessor p;
        if (channels == 1)
        {
            auto layout = p.getBusesLayout();
            layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
            layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
            ASSERT_TRUE (p.setBusesLayout (layout));
        }
        // Every section is turned up or switched on so that each feature works during the measured
        // blocks.
        for (auto [id, value] : { std::pair { "spjall", 1.0f }, { "stoka", 1.0f }, { "mangd", 1.0f }, { "kast", 1.0f },
                                  { "kast_klick", 1.0f }, { "kast_tick", 1.0f }, { "kast_rost", 1.0f },
                                  { "kast_ton", 1.0f }, { "kast_brus", 1.0f }, { "rum", 1.0f }, { "slinga", 1.0f },
                                  { "matning", 0.5f }, { "avfrost", 1.0f } })
            p.setParam (id, value);

        // Two one-bar loops of off-beat clicks; the bank is the loader's kind, published whole.
        auto bank = std::make_shared<sj::FeedBank>();
        for (int k = 0; k < 2; ++k)
        {
            auto loop = std::make_shared<sj::FeedLoop>();
            // One bar at 120 BPM: 4 × 60 / 120 × 48000 = 96000 frames.
            loop->left.assign ((size_t) (4.0 * 60.0 / bpm * rate), 0.0f);
            // Eight clicks 12000 frames (half a beat) apart, each 6000 frames past a half-beat
            // line, with the second loop 100 frames later than the first.
            for (int b = 0; b < 8; ++b)
                loop->left[(size_t) (b * 12000 + 6000 + 100 * k)] = 0.6f;
            loop->right = loop->left;
            bank->loops.push_back (loop);
        }
        p.getFeed().publish (bank, juce::StringArray ({ "a.wav", "b.wav" }));

        FakePlayHead head;
        p.setPlayHead (&head);
        p.setRateAndBufferSizeDetails (rate, block);
        p.prepareToPlay (rate, block);
        ASSERT_TRUE (p.getEngine().linkReady()) << "the ring opens below the test home";

        // Six seconds at 48 kHz is 288000 frames: the loop below processes 281 whole blocks of
        // 1024 and drops the last 256 frames.
        const StereoSignal drums = drumBus ((int) (6.0 * rate), bpm, rate);
        juce::AudioBuffer<float> buffer (channels, block);
        juce::MidiBuffer midi;
        size_t allocations = 0, locks = 0;
        bool thrown = false, ghost = false, frozen = false, sending = false, feeding = false;
        int lastWrite = 0;
        uint64_t recordedBefore = 0, measuredFrames = 0;
        // 96000 frames; the first block starting there or later begins at 94 × 1024 = 96256,
        // leaving 281 - 94 = 187 measured blocks, 191488 frames.
        const int measureFrom = (int) (2.0 * rate); // after the first hits and the freeze's grid line
        for (int done = 0; done + block <= (int) drums.l.size(); done += block)
        {
            for (int c = 0; c < channels; ++c)
                buffer.copyFrom (c, 0, (c == 0 ? drums.l : drums.r).data() + done, block);
            // The host position follows the frames already sent: done × 120 / 60 / 48000 beats.
            head.info = position (bpm, done * bpm / 60.0 / rate, true);
            const bool measured = done >= measureFrom;
            // Only in the first measured block: note the recorder's count and press the throw
            // button once.
            if (measured && done < measureFrom + block)
            {
                recordedBefore = p.getEngine().recorder.written.load();
                p.getEngine().throwNext.exchange (true);
            }
            {
                // Counts only while processBlock runs; the counts of the warm-up blocks are
                // discarded.
                AllocationScope scope;
                p.processBlock (buffer, midi);
                if (measured)
                {
                    allocations += scope.allocations();
                    locks += scope.locks();
                }
            }
            if (! measured)
                continue;
            measuredFrames += (uint64_t) block;
            p.getEngine().readView ([&] (const sj::View& v) {
                // Walks the event ring from the last index read up to the current write index,
                // wrapping at kNumViewEvents, so each event is looked at once.
                for (int w = lastWrite; w != v.eventWrite; w = (w + 1) % sj::kNumViewEvents)
                {
                    thrown |= v.events[w].thrown != 0;
                    ghost |= v.events[w].ghost != 0;
                }
                lastWrite = v.eventWrite;
                frozen |= v.frostState == sj::Frost::frozen;
                sending |= v.slingaActive;
            });
            // A non-negative shown index means a feed loop is playing.
            feeding |= p.getFeed().feedShownCurrent.load() >= 0;
        }
        p.setPlayHead (nullptr);

        EXPECT_EQ (allocations, 0u) << channels << " channel(s)";
        EXPECT_EQ (locks, 0u) << channels << " channel(s)";
        EXPECT_TRUE (thrown && ghost && frozen && sending && feeding)
            << "thrown " << thrown << " ghost " << ghost << " frozen " << frozen << " sending " << sending
            << " feeding " << feeding;
        // The recorder must have written exactly the measured frames, no more and no fewer.
        EXPECT_EQ (p.getEngine().recorder.written.load() - recordedBefore, measuredFrames);
        // The engine clears throwNext once it takes the throw.
        EXPECT_FALSE (p.getEngine().throwNext.load()) << "the button's throw was taken";
    }
}

TEST (Processor, AcceptsOnlyMonoAndStereoWithMatchingSides)
{
    SpjallProcessor p;
    using Set = juce::AudioChannelSet;
    struct Row
    {
        Set in, out;
        bool ok;
    };
    // Only matching mono or stereo on both sides pass; mixed widths, a disabled input and 5.1 are
    // refused.
    for (auto r : { Row { Set::stereo(), Set::stereo(), true }, Row { Set::mono(), Set::mono(), true },
                    Row { Set::mono(), Set::stereo(), false }, Row { Set::stereo(), Set::mono(), false },
                    Row { Set::disabled(), Set::stereo(), false }, Row { Set::create5point1(), Set::create5point1(), false } })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (r.in);
        layout.outputBuses.add (r.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), r.ok) << r.in.getDescription() << " -> " << r.out.getDescription();
    }
}

TEST (Processor, SetParamTakesOwnUnitsAndIgnoresUnknownIds)
{
    SpjallProcessor p;
    auto& tree = p.getParameters();
    // Values are given in each parameter's own units, such as ut at -3.5 or fras at 2, not
    // normalised to 0..1.
    p.setParam ("ut", -3.5f);
    p.setParam ("fras", 2.0f);
    p.setParam ("kast_klick", 1.0f);
    p.setParam ("slingakanal", 3.0f);
    p.setParam ("ingen_sadan", 0.5f);
    EXPECT_NEAR (tree.getRawParameterValue ("ut")->load(), -3.5f, 1e-4f);
    EXPECT_EQ (tree.getRawParameterValue ("fras")->load(), 2.0f);
    EXPECT_EQ (tree.getRawParameterValue ("kast_klick")->load(), 1.0f);
    EXPECT_EQ (tree.getRawParameterValue ("slingakanal")->load(), 3.0f);
}

TEST (Processor, HostProgramsAreASingleInertSlot)
{
    SpjallProcessor p;
    p.setParam ("mix", 0.3f);
    EXPECT_EQ (p.getNumPrograms(), 1);
    p.setCurrentProgram (0);
    // Program 5 does not exist; like the rename, it must leave the single slot and the parameter
    // values as they were.
    p.setCurrentProgram (5);
    p.changeProgramName (0, "x");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_TRUE (p.getProgramName (0).isEmpty());
    EXPECT_NEAR (p.getParameters().getRawParameterValue ("mix")->load(), 0.3f, 1e-6f);
    EXPECT_EQ (p.getName(), "SPJALL");
    EXPECT_EQ (p.getTailLengthSeconds(), 6.0);
    EXPECT_FALSE (p.acceptsMidi() || p.producesMidi() || p.isMidiEffect());
}

TEST (Processor, StateBlockRoundTripsTheParameters)
{
    SpjallProcessor a;
    a.setParam ("ut", -7.2f);
    a.setParam ("dna", 6.0f);
    a.setParam ("kast_brus", 1.0f);
    juce::MemoryBlock block;
    a.getStateInformation (block);

    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    // The block starts with a fixed little-endian word, then a word equal to the block's size less
    // 9, and ends in a zero byte.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (uint32_t) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    SpjallProcessor b;
    b.setStateInformation (block.getData(), (int) block.getSize());
    // b starts from defaults and must take all of a's values, including the ones a left at their
    // defaults.
    for (auto* id : { "ut", "dna", "kast_brus", "spjall", "mix" })
        EXPECT_NEAR (b.getParameters().getRawParameterValue (id)->load(),
                     a.getParameters().getRawParameterValue (id)->load(), 1e-5f) << id;

    // Bytes that are not a state block change nothing.
    const char junk[] = "not a state block at all";
    b.setStateInformation (junk, (int) sizeof (junk));
    // Only 6 bytes, which cuts the size word short; neither this nor the junk may alter any of b's
    // values.
    b.setStateInformation (block.getData(), 6);
    EXPECT_NEAR (b.getParameters().getRawParameterValue ("ut")->load(), -7.2f, 1e-4f);
}
} // namespace

namespace
{
// Waits for the worker to finish whatever loadGroove queued.
bool waitFor (const std::function<bool()>& done, int ms = 20000)
{
    // Polls every 20 ms for up to ms milliseconds, 20 s by default, then checks once more so a
    // finish at the deadline still counts.
    for (int t = 0; t < ms; t += 20)
    {
        if (done())
            return true;
        juce::Thread::sleep (20);
    }
    return done();
}

TEST (Processor, LoadGrooveFillsTheCustomTemplateOrLeavesItAlone)
{
    SpjallProcessor p;
    // A missing file is refused at once and nothing is queued.
    EXPECT_FALSE (p.loadGroove (juce::File ("/no/such/loop.wav")));
    EXPECT_FALSE (p.getCustomDna().has_value());

    // Not audio: queued, fails on the worker, changes nothing.
    const auto broken = juce::File::createTempFile (".wav");
    broken.replaceWithText ("RIFF but not really a wave file");
    // An existing file is accepted and queued whatever it holds; with no result to poll for, a
    // fixed 500 ms wait gives the worker time to fail.
    ASSERT_TRUE (p.loadGroove (broken));
    juce::Thread::sleep (500);
    EXPECT_FALSE (p.getCustomDna().has_value());
    broken.deleteFile();

    const juce::File amen ("/usr/share/sonic-pi/samples/loop_amen.flac");
    // Needs a real drum loop from an installed package; without it the test is skipped.
    if (! amen.existsAsFile())
        GTEST_SKIP() << "sonic-pi-samples is not installed";
    ASSERT_TRUE (p.loadGroove (amen));
    ASSERT_TRUE (waitFor ([&] { return p.getCustomDna().has_value(); }));
    const vk::Dna dna = *p.getCustomDna();
    float strongest = 0.0f;
    for (float a : dna.accent)
    {
        EXPECT_GE (a, 0.0f);
        EXPECT_LE (a, 1.0f);
        strongest = std::max (strongest, a);
    }
    // Accents lie in 0..1 with the strongest exactly 1, and every timing value lies within ±0.5.
    EXPECT_FLOAT_EQ (strongest, 1.0f);
    for (float t : dna.timing)
        EXPECT_LE (std::abs (t), 0.5f);
}
} // namespace

namespace
{
TEST (Processor, FeedPlaysOnTheOwnClockWhenTheHostGivesNoTransport)
{
    const double rate = 48000.0;
    SpjallProcessor p;
    // No play head, so the processor runs on its own 124 BPM clock.
    p.setPlayHead (nullptr);
    p.setRateAndBufferSizeDetails (rate, 512);
    p.prepareToPlay (rate, 512);

    // One bar of clicks on the beats: at 124 BPM a bar lasts 4 x 60 / 124 s.
    auto loop = std::make_shared<sj::FeedLoop>();
    // 4 × 60 / 124 × 48000 = 92903.2, truncated to 92903 frames.
    const int frames = (int) (4.0 * 60.0 / 124.0 * rate);
    loop->left.assign ((size_t) frames, 0.0f);
    // Clicks at b × frames / 4 with integer division: frames 0, 23225, 46451 and 69677.
    for (int b = 0; b < 4; ++b)
        loop->left[(size_t) (b * frames / 4)] = 0.8f;
    loop->right = loop->left;
    loop->bars = 1;
    auto bank = std::make_shared<sj::FeedBank>();
    bank->loops.push_back (loop);
    p.getFeed().publish (bank, juce::StringArray ("loop.wav"));
    p.setParam ("matning", 1.0f);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double energy = 0.0;
    // 200 blocks of 512 make 102400 frames, a little more than one bar of the loop.
    for (int block = 0; block < 200; ++block)
    {
        // The input is cleared each block, so any energy in the output comes from the feed.
        buffer.clear();
        p.processBlock (buffer, midi);
        for (int i = 0; i < 512; ++i)
            energy += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
    }
    EXPECT_GT (energy, 0.01) << "the silent input is replaced by the feed";
    // Index 0 is the bank's only loop.
    EXPECT_EQ (p.getFeed().feedShownCurrent.load(), 0);
}
} // namespace
