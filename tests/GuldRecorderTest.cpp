/*
 * Tests the recorder that keeps the most recent minutes of stereo audio as 16-bit frames in a
 * ring, plus one overview byte per 1024-frame block, and the Reader that copies from it. Every
 * frame comes from a salted pattern, so any stored frame or overview byte can be checked against
 * the frame number and recording it belongs to. The cases cover ring sizes, quantisation and
 * clipping, skipping stopped silence, wrapping, re-preparation, the allocation fallback, and the
 * equivalence of writeRun with single writes. They also check that writing allocates nothing, that
 * Reader copies are clipped and zero-filled, and that a concurrent writer thread never hands the
 * reader an overwritten frame.
 */
#include "family/GuldRecorder.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <ostream>
#include <thread>
#include <vector>

namespace
{
using vk::GuldRecorder;

// A rate whose one-minute ring is 4096 frames (4200 rounded down): small enough to wrap often.
constexpr double kTinyRate = 70.0;
// The ring holds four whole overview blocks, so each block slot is reused every 4096 frames.
constexpr uint64_t kTinyFrames = 4096;

// A known stereo pattern, a pure function of the frame number and a per-recording salt. Each
// overview block gets its own amplitude, so a block's peak byte says which block it came from.
int16_t patternAt (uint64_t p, int channel, uint64_t salt)
{
    // The amplitude changes every 1024 frames and lies between 1000 and 29999, inside the int16
    // range, and the salt shifts it between recordings. Example: p 2048 with salt 0 gives 2 × 7919
    // = 15838, below 29000, so the amplitude is 16838.
    const uint64_t amplitude = 1000 + ((p / 1024 + salt) * 7919) % 29000;
    // Mixes frame number, salt and channel so that neighbouring frames and the two channels
    // differ; the wraparound of these uint64_t products is well defined.
    const uint64_t h = ((p + 1) * 0x9E3779B97F4A7C15ull) ^ (salt * 0xBF58476D1CE4E5B9ull + (uint64_t) channel);
    // The high bits of the mix, taken modulo 2 × amplitude + 1 and shifted down by the amplitude,
    // give a value in [-amplitude, amplitude].
    return (int16_t) ((int64_t) ((h >> 33) % (2 * amplitude + 1)) - (int64_t) amplitude);
}

// Dividing by 32767 matches the recorder's scale, so rounding to nearest gives back v exactly and
// stored frames can be compared with patternAt directly.
float asSample (int16_t v) { return (float) v / 32767.0f; }

// Writes with playing set, so every frame is recorded whatever its level; pattern frame p ends up
// as recorder frame p only if the recorder starts at written 0.
void writePattern (GuldRecorder& r, uint64_t from, uint64_t to, uint64_t salt = 0)
{
    for (uint64_t p = from; p < to; ++p)
        r.write (asSample (patternAt (p, 0, salt)), asSample (patternAt (p, 1, salt)), true);
}

// The overview byte the recorder is expected to store is the peak times 255, truncated and capped
// at 255. So 0.999 gives 254 and 1.7 gives 255.
uint8_t peakByte (float peak)
{
    const float scaled = peak * 255.0f;
    return scaled < 255.0f ? (uint8_t) scaled : (uint8_t) 255;
}

// The expected byte of a block is the largest magnitude over both channels of its 1024 frames,
// passed through peakByte.
uint8_t patternPeak (uint64_t block, uint64_t salt)
{
    float peak = 0.0f;
    for (uint64_t p = block * 1024; p < block * 1024 + 1024; ++p)
        for (int c = 0; c < 2; ++c)
            peak = std::max (peak, std::abs (asSample (patternAt (p, c, salt))));
    return peakByte (peak);
}

// True when the stored left/right pair equals the pattern at frame p for this salt.
bool frameMatches (const int16_t* frame, uint64_t p, uint64_t salt)
{
    return frame[0] == patternAt (p, 0, salt) && frame[1] == patternAt (p, 1, salt);
}

//==============================================================================
struct CapacityCase
{
    double sampleRate;
    int minutes;
    // The expected ring length is the requested minutes (at least one) rounded down to a whole
    // number of 1024-frame blocks.
    uint64_t frames;
};

class GuldCapacity : public ::testing::TestWithParam<CapacityCase>
{
};

TEST_P (GuldCapacity, RingHoldsTheRequestedMinutesRoundedDownToWhole1024FrameBlocks)
{
    const auto c = GetParam();
    GuldRecorder r;
    r.prepare (c.sampleRate, c.minutes);

    // Example: 44100 Hz for 5 minutes is 13,230,000 frames, or 12919 whole blocks, which is
    // 13,229,056 frames.
    EXPECT_EQ (GuldRecorder::framesFor (c.sampleRate, c.minutes), c.frames);
    ASSERT_EQ (r.capacity, c.frames);
    // pcm interleaves left and right, two int16 per frame, and peaks holds one byte per complete
    // block.
    EXPECT_EQ (r.pcm.size(), 2 * c.frames);
    EXPECT_EQ (r.peaks.size(), c.frames / 1024);
    EXPECT_EQ (r.sampleRate, c.sampleRate);
    EXPECT_EQ (r.written.load(), 0u);

    // After prepare the event log has 65536 entries. Each has position, lane, note and velocity 0,
    // and sixteenths 1.
    ASSERT_EQ (r.eventLog.size(), 65536u);
    EXPECT_TRUE (std::all_of (r.eventLog.begin(), r.eventLog.end(), [] (const vk::GuldEvent& e) {
        return e.position == 0 && e.lane == 0 && e.note == 0 && e.velocity == 0 && e.sixteenths == 1;
    }));

    // A Reader made from the recorder must report the same capacity, rate and event storage.
    const GuldRecorder::Reader reader (r);
    EXPECT_EQ (reader.capacity(), c.frames);
    EXPECT_EQ (reader.sampleRate(), c.sampleRate);
    EXPECT_EQ (reader.events(), r.eventLog.data());
}

INSTANTIATE_TEST_SUITE_P (Table, GuldCapacity,
                          ::testing::Values (CapacityCase { 44100, 5, 13229056 }, CapacityCase { 44100, 10, 26459136 },
                                             CapacityCase { 44100, 20, 52919296 }, CapacityCase { 48000, 5, 14399488 },
                                             CapacityCase { 48000, 10, 28800000 }, CapacityCase { 48000, 20, 57600000 },
                                             CapacityCase { 96000, 5, 28800000 }, CapacityCase { 96000, 10, 57600000 },
                                             CapacityCase { 96000, 20, 115200000 },
                                             // fewer than one minute is one minute
                                             CapacityCase { 48000, 0, 2879488 }));

TEST (GuldRecorder, StartsEmptyAtItsDefaultsAndIgnoresWritesUntilPrepared)
{
    GuldRecorder r;
    EXPECT_EQ (r.bpm.load(), 124.0);
    EXPECT_EQ (r.sampleRate, 48000.0);
    EXPECT_EQ (r.capacity, 0u);

    // Without prepare the capacity is 0, so the write is dropped and written stays 0.
    r.write (0.5f, -0.5f, true);
    EXPECT_EQ (r.written.load(), 0u);

    const GuldRecorder::Reader reader (r);
    EXPECT_TRUE (reader.empty());
    EXPECT_EQ (reader.written(), 0u);
    EXPECT_EQ (reader.events(), nullptr);
    // Filled with ones, so the test can see that a copy which delivers nothing still zeroes the
    // destination.
    int16_t frames[8] = { 1, 1, 1, 1, 1, 1, 1, 1 };
    EXPECT_EQ (reader.copyFrames (0, 4, frames).count, 0);
    EXPECT_TRUE (std::all_of (std::begin (frames), std::end (frames), [] (int16_t v) { return v == 0; }));
}

//==============================================================================
TEST (GuldRecorder, StoresSamplesRoundedToNearestAndClippedToPlusMinus32767)
{
    struct Case
    {
        float in;
        int16_t stored;
    };
    // Scaling is by 32767, rounding to nearest with halves away from zero: 0.5 × 32767 = 16383.5
    // gives 16384, and 0.25 × 32767 = 8191.75 gives 8192. Anything beyond ±1, infinity included,
    // clips to ±32767, never -32768.
    const Case cases[] = {
        { 1.5f, 32767 },    { -1.0f, -32767 },  { -1.5f, -32767 },  { 1.0f, 32767 },
        { 0.5f, 16384 },    { -0.5f, -16384 },  { 0.25f, 8192 },    { 0.0f, 0 },
        { 1.0e9f, 32767 },  { -std::numeric_limits<float>::infinity(), -32767 },
        { std::numeric_limits<float>::quiet_NaN(), 0 }, // silence, not whatever a NaN converts to
    };

    GuldRecorder r;
    r.prepare (kTinyRate, 1);
    // The right channel gets the negated input, so clipping and rounding are checked to be
    // symmetric.
    for (const auto& c : cases)
        r.write (c.in, -c.in, true);

    ASSERT_EQ (r.written.load(), std::size (cases));
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        EXPECT_EQ (r.pcm[2 * i], cases[i].stored) << "input " << cases[i].in;
        EXPECT_EQ (r.pcm[2 * i + 1], (int16_t) -cases[i].stored) << "input " << -cases[i].in;
    }
}

TEST (GuldRecorder, RecordsWhilePlayingOrAudibleAndNeitherRecordsNorAdvancesWhenStoppedAndSilent)
{
    struct Case
    {
        float left, right;
        bool playing, recorded;
    };
    // Silence is judged on the sum of both channels' magnitudes. Here 0.000006 and -0.000006
    // cancel as a plain sum yet are recorded, while 0.000008 in total is not, so the threshold
    // lies between 0.000008 and 0.000012.
    const Case cases[] = {
        { 0.0f, 0.0f, false, false },
        { 0.000004f, -0.000004f, false, false }, // 0.000008 summed: still silence
        { 0.00002f, 0.0f, false, true },         // one sample above the threshold, while stopped
        { 0.000006f, -0.000006f, false, true },  // above only when both channels are summed
        { 0.0f, 0.0f, true, true },              // while playing, silence is recorded
    };

    for (const auto& c : cases)
    {
        GuldRecorder r;
        r.prepare (kTinyRate, 1);
        // 5000 stopped, silent frames come first and must leave written and the partial-block
        // count at 0, so the ring does not fill with silence while stopped.
        for (int i = 0; i < 5000; ++i)
            r.write (0.0f, 0.0f, false);
        r.write (c.left, c.right, c.playing);

        EXPECT_EQ (r.written.load(), c.recorded ? 1u : 0u) << c.left << ", " << c.right << ", playing " << c.playing;
        // blockFrames counts the frames of the overview block being filled, so it moves only when
        // a frame is recorded.
        EXPECT_EQ (r.blockFrames, c.recorded ? 1 : 0);
    }
}

TEST (GuldRecorder, OverviewByteAppearsAfterExactly1024FramesAsTheTruncatedPeakTimes255)
{
    struct Case
    {
        float peak;
        uint8_t stored;
    };
    // Expected bytes: 0.5 × 255 = 127.5 truncates to 127, 0.999 gives 254, -0.3 counts by
    // magnitude as 76, and 1.0 and above cap at 255.
    const Case cases[] = { { 0.5f, 127 }, { 0.999f, 254 }, { -0.3f, 76 }, { 1.0f, 255 }, { 1.7f, 255 } };

    for (const auto& c : cases)
    {
        GuldRecorder r;
        r.prepare (kTinyRate, 1);
        // 1023 frames, one short of a block. The peak sits on the left at frame 500; the right's
        // -0.2 at frame 700 is smaller and must not win.
        for (int i = 0; i < 1023; ++i)
            r.write (i == 500 ? c.peak : 0.01f, i == 700 ? -0.2f : -0.01f, true);

        const GuldRecorder::Reader reader (r);
        uint8_t block = 99;
        EXPECT_EQ (r.peaks[0], 0);
        // A block's byte is published only once all 1024 of its frames are written, so nothing can
        // be copied yet.
        EXPECT_EQ (reader.copyPeaks (0, 1, &block).count, 0) << "the block is not complete yet";

        // The 1024th frame completes block 0: its byte is stored and blockFrames goes back to 0.
        r.write (0.0f, 0.0f, true);
        EXPECT_EQ (r.peaks[0], c.stored) << "peak " << c.peak;
        EXPECT_EQ (r.blockFrames, 0);
        const auto span = reader.copyPeaks (0, 1, &block);
        EXPECT_EQ (span.first, 0u);
        EXPECT_EQ (span.count, 1);
        EXPECT_EQ (block, c.stored);
    }
}

TEST (GuldRecorder, ANanOnOneSideNeitherEntersTheOverviewNorHidesTheOtherSide)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    GuldRecorder r;
    r.prepare (kTinyRate, 1);
    // Frame 300 has NaN on the left and -0.6 on the right, and frame 400 has 0.4 and NaN. The byte
    // must come from 0.6, so a NaN neither becomes the peak nor stops the other channel of its
    // frame from counting.
    for (int i = 0; i < 1024; ++i)
        r.write (i == 300 ? nan : i == 400 ? 0.4f : 0.01f, i == 300 ? -0.6f : i == 400 ? nan : 0.01f, true);
    EXPECT_EQ (r.peaks[0], peakByte (0.6f));
    // A NaN sample is stored as silence.
    EXPECT_EQ (r.pcm[2 * 300], 0);
    EXPECT_EQ (r.pcm[2 * 400 + 1], 0);
}

TEST (GuldRecorder, SamplesAndOverviewWrapTogetherOnceWrittenPassesCapacity)
{
    GuldRecorder r;
    r.prepare (kTinyRate, 1);
    ASSERT_EQ (r.capacity, kTinyFrames);
    const uint64_t nBlocks = kTinyFrames / 1024;

    // 9692 frames: two full passes of the 4096-frame ring plus 1500, leaving frames 5596 to 9691
    // and completed blocks up to 8.
    const uint64_t total = 2 * kTinyFrames + 1500;
    writePattern (r, 0, total);
    ASSERT_EQ (r.written.load(), total);

    const uint64_t oldest = total - kTinyFrames;
    // Frame p sits at slot p modulo capacity; this reads pcm directly to check every held frame.
    for (uint64_t p = oldest; p < total; ++p)
        ASSERT_TRUE (frameMatches (&r.pcm[(size_t) (2 * (p % kTinyFrames))], p, 0)) << "frame " << p;
    // Completed blocks 5..8 sit in slots 1, 2, 3, 0.
    for (uint64_t k = total / 1024 - nBlocks; k < total / 1024; ++k)
        EXPECT_EQ (r.peaks[(size_t) (k % nBlocks)], patternPeak (k, 0)) << "block " << k;

    // Through a Reader: the oldest frame is the writer's next victim and is left out.
    const GuldRecorder::Reader reader (r);
    // Room for every frame ever written, filled with ones so frames outside the returned span can
    // be checked to be zeroed.
    std::vector<int16_t> frames (2 * total, 1);
    const auto span = reader.copyFrames (0, (int) total, frames.data());
    // Frame 5596 is still in the ring but its slot is the next to be overwritten, so the Reader
    // starts at 5597 and delivers 4095 frames.
    EXPECT_EQ (span.first, oldest + 1);
    EXPECT_EQ (span.count, (int) (kTinyFrames - 1));
    for (uint64_t p = 0; p < total; ++p)
    {
        const bool inside = p >= span.first && p < span.first + (uint64_t) span.count;
        if (inside)
            ASSERT_TRUE (frameMatches (&frames[(size_t) (2 * p)], p, 0)) << "frame " << p;
        else
            ASSERT_TRUE (frames[(size_t) (2 * p)] == 0 && frames[(size_t) (2 * p + 1)] == 0) << "frame " << p;
    }

    // Block 5 has lost samples to the writer already; 6..8 are whole.
    uint8_t blocks[12];
    // Block 5 covers frames 5120 to 6143, but frames below 5597 are withheld, so only blocks 6, 7
    // and 8 come back; block 9 is incomplete. With first block 0, blocks[k] holds block k.
    const auto peakSpan = reader.copyPeaks (0, 12, blocks);
    EXPECT_EQ (peakSpan.first, 6u);
    EXPECT_EQ (peakSpan.count, 3);
    for (uint64_t k = 6; k < 9; ++k)
        EXPECT_EQ (blocks[k], patternPeak (k, 0)) << "block " << k;
}

//==============================================================================
TEST (GuldRecorder, RePreparationKeepsTheRecordingOnlyWhenLengthAndRateAreUnchanged)
{
    struct Case
    {
        double rate1;
        int minutes1;
        double rate2;
        int minutes2;
        bool kept;
    };
    // 140/1 and 70/2 both give 8192 frames, like 48 kHz/10 min and 96 kHz/5 min.
    ASSERT_EQ (GuldRecorder::framesFor (48000, 10), GuldRecorder::framesFor (96000, 5));
    // A recording is kept only when rate and length both match. The last case keeps the 8192-frame
    // length of its first preparation but changes the rate, and must still be cleared.
    const Case cases[] = {
        { kTinyRate, 1, kTinyRate, 1, true },
        { kTinyRate, 1, kTinyRate, 2, false },
        { kTinyRate, 1, 2 * kTinyRate, 1, false },
        { 2 * kTinyRate, 1, kTinyRate, 2, false },
    };

    for (const auto& c : cases)
    {
        GuldRecorder r;
        r.prepare (c.rate1, c.minutes1);
        writePattern (r, 0, 3000);
        // Re-preparing after 3000 frames, when two blocks are complete and 952 frames sit in the
        // third.
        r.prepare (c.rate2, c.minutes2);

        const uint64_t frames = GuldRecorder::framesFor (c.rate2, c.minutes2);
        ASSERT_EQ (r.capacity, frames);
        EXPECT_EQ (r.sampleRate, c.rate2);
        if (c.kept)
        {
            EXPECT_EQ (r.written.load(), 3000u);
            // 3000 - 2048 = 952: the partial block carries on rather than restarting.
            EXPECT_EQ (r.blockFrames, 3000 - 2048);
            EXPECT_TRUE (frameMatches (&r.pcm[2 * 2999], 2999, 0));
            EXPECT_EQ (r.peaks[1], patternPeak (1, 0));
        }
        else
        {
            // A changed ring starts over: counters, the running block peak, and every frame and
            // byte are zero.
            EXPECT_EQ (r.written.load(), 0u);
            EXPECT_EQ (r.blockFrames, 0);
            EXPECT_EQ (r.blockPeak, 0.0f);
            EXPECT_EQ (r.pcm.size(), 2 * frames);
            EXPECT_TRUE (std::all_of (r.pcm.begin(), r.pcm.end(), [] (int16_t v) { return v == 0; }));
            EXPECT_TRUE (std::all_of (r.peaks.begin(), r.peaks.end(), [] (uint8_t v) { return v == 0; }));
        }
    }
}

TEST (GuldRecorder, FallsBackToTwoMinutesAndWithoutEvenThatRecordsNothingUntilTheNextPreparation)
{
    const uint64_t twoMinutes = GuldRecorder::framesFor (kTinyRate, 2);
    ASSERT_EQ (twoMinutes, 8192u);

    GuldRecorder r;
    // The limit is 4 × 8192 bytes. With it, a 20-minute request is expected to fall back to the
    // two-minute ring.
    r.allocationLimitBytes = 4 * twoMinutes;
    r.prepare (kTinyRate, 20);
    EXPECT_EQ (r.capacity, twoMinutes);
    EXPECT_EQ (r.pcm.size(), 2 * twoMinutes);
    EXPECT_EQ (r.peaks.size(), twoMinutes / 1024);
    writePattern (r, 0, 100);
    EXPECT_EQ (r.written.load(), 100u);

    // One byte less and not even two minutes fit, so prepare leaves capacity 0 and empty buffers.
    // Writes are then dropped as before any prepare.
    r.allocationLimitBytes = 4 * twoMinutes - 1;
    r.prepare (kTinyRate, 20);
    EXPECT_EQ (r.capacity, 0u);
    EXPECT_TRUE (r.pcm.empty());
    EXPECT_TRUE (r.peaks.empty());
    EXPECT_EQ (r.written.load(), 0u);
    writePattern (r, 0, 5000);
    EXPECT_EQ (r.written.load(), 0u);
    {
        const GuldRecorder::Reader reader (r);
        EXPECT_TRUE (reader.empty());
        EXPECT_EQ (reader.capacity(), 0u);
        uint8_t block = 7;
        EXPECT_EQ (reader.copyPeaks (0, 1, &block).count, 0);
        // copyPeaks also zeroes its destination when there is no ring.
        EXPECT_EQ (block, 0);
    }

    // Without a limit, the next prepare allocates the full 20 minutes again, so the empty state is
    // recovered from.
    r.allocationLimitBytes = std::numeric_limits<uint64_t>::max();
    r.prepare (kTinyRate, 20);
    EXPECT_EQ (r.capacity, GuldRecorder::framesFor (kTinyRate, 20));
    writePattern (r, 0, 10);
    EXPECT_EQ (r.written.load(), 10u);
}

// The engine hands the recorder a run of frames at a time. Whatever the run lengths, with
// stopped silences skipped inside runs and the ring wrapping, the frames, the overview and
// the count must be what frame-by-frame writes leave.
TEST (GuldRecorder, RunsLeaveWhatSingleFramesLeave)
{
    GuldRecorder byFrame, byRun;
    byFrame.prepare (kTinyRate, 1);
    byRun.prepare (kTinyRate, 1);
    // 13065 frames: the ring wraps three times with 777 frames left over.
    const int frames = 3 * (int) kTinyFrames + 777;
    std::vector<float> l ((size_t) frames), r ((size_t) frames);
    std::vector<bool> playing ((size_t) frames);
    for (int p = 0; p < frames; ++p)
    {
        // Every fourth 300-frame stretch (300 to 599, 1500 to 1799, and so on) is silent with the
        // transport stopped, so both recorders skip it.
        const bool silent = (p / 300) % 4 == 1; // stretches of stopped silence
        l[(size_t) p] = silent ? 0.0f : asSample (patternAt ((uint64_t) p, 0, 3));
        r[(size_t) p] = silent ? 0.0f : asSample (patternAt ((uint64_t) p, 1, 3));
        playing[(size_t) p] = ! silent;
    }
    for (int p = 0; p < frames; ++p)
        byFrame.write (l[(size_t) p], r[(size_t) p], playing[(size_t) p]);
    for (int p = 0, k = 0; p < frames; ++k)
    {
        // Run lengths cycle through 1 to 128. A stretch is 300 frames and a run at most 128, so a
        // run can cross at most one state change. Comparing only its last frame with its first is
        // therefore enough to keep each run in one transport state, and shrinking stops at one
        // frame.
        int n = std::min (frames - p, 1 + (k * 37) % 128);
        while (n > 1 && playing[(size_t) (p + n - 1)] != playing[(size_t) p])
            --n; // the transport holds still within a block
        byRun.writeRun (l.data() + p, r.data() + p, n, playing[(size_t) p]);
        p += n;
    }

    const GuldRecorder::Reader a (byFrame), b (byRun);
    ASSERT_EQ (a.written(), b.written());
    // Fewer than 13065 frames were recorded because the stopped silences were skipped.
    ASSERT_LT (a.written(), (uint64_t) frames) << "the silences were skipped";
    // All the ring holds but the writer's next victim.
    const int held = (int) kTinyFrames - 1;
    // The 4095 frames ending at the newest are all a Reader delivers once the ring has wrapped.
    const uint64_t first = a.written() - (uint64_t) held;
    std::vector<int16_t> fa (2 * (size_t) held), fb (2 * (size_t) held);
    EXPECT_EQ (a.copyFrames (first, held, fa.data()).count, held);
    EXPECT_EQ (b.copyFrames (first, held, fb.data()).count, held);
    EXPECT_EQ (fa, fb);
    const int blocks = (int) (kTinyFrames / GuldRecorder::kBlockFrames);
    std::vector<uint8_t> pa ((size_t) blocks), pb ((size_t) blocks);
    // The four most recent complete blocks, the whole overview of a 4096-frame ring.
    const uint64_t firstBlock = a.written() / GuldRecorder::kBlockFrames - (uint64_t) blocks;
    EXPECT_EQ (a.copyPeaks (firstBlock, blocks, pa.data()).count, b.copyPeaks (firstBlock, blocks, pb.data()).count);
    EXPECT_EQ (pa, pb);
    // And the runs go on exactly where single frames would.
    byFrame.write (0.25f, -0.25f, true);
    const float one[] { 0.25f }, minusOne[] { -0.25f };
    byRun.writeRun (one, minusOne, 1, true);
    int16_t x[2], y[2];
    a.copyFrames (a.written() - 1, 1, x);
    b.copyFrames (b.written() - 1, 1, y);
    EXPECT_EQ (x[0], y[0]);
    EXPECT_EQ (x[1], y[1]);
}

TEST (GuldRecorder, WritingAFrameAllocatesNothingAndTakesNoLock)
{
    GuldRecorder r;
    r.prepare (kTinyRate, 1);
    // AllocationScope reports the allocations and locks seen while it lives. Writes across three
    // wraps, plus one dropped stopped silent frame, must cause none.
    AllocationScope scope;
    writePattern (r, 0, 3 * kTinyFrames + 17);
    r.write (0.0f, 0.0f, false);
    EXPECT_EQ (scope.allocations(), 0u);
    EXPECT_EQ (scope.locks(), 0u);
}

//==============================================================================
TEST (GuldRecorderReader, KeepsItsRingReadableAfterARePreparationReplacesItButDeliversNothingFromIt)
{
    GuldRecorder r;
    r.prepare (kTinyRate, 1);
    writePattern (r, 0, 2000);

    const GuldRecorder::Reader before (r);
    // current() is true while the recorder still uses the ring this Reader was made from.
    ASSERT_TRUE (before.current());
    EXPECT_EQ (before.written(), 2000u);

    // A new length replaces the ring. The writes that follow use salt 1, so any frame leaking from
    // the old ring would not match.
    r.prepare (kTinyRate, 2);
    writePattern (r, 0, 3000, 1);

    // The old ring's shape stays with the Reader; its frames are no longer the recording.
    EXPECT_FALSE (before.current());
    EXPECT_EQ (before.capacity(), kTinyFrames);
    // A stale Reader keeps its old ring's capacity but reports written 0, copies nothing and
    // zeroes its destination.
    EXPECT_EQ (before.written(), 0u);
    std::vector<int16_t> frames (2 * 1000, 1);
    EXPECT_EQ (before.copyFrames (500, 1000, frames.data()).count, 0);
    EXPECT_TRUE (std::all_of (frames.begin(), frames.end(), [] (int16_t v) { return v == 0; }));

    const GuldRecorder::Reader after (r);
    EXPECT_EQ (after.capacity(), 8192u);
    EXPECT_EQ (after.written(), 3000u);
    // A fresh Reader sees the 8192-frame ring and its 3000 new frames, starting exactly where
    // asked.
    const auto span = after.copyFrames (500, 1000, frames.data());
    EXPECT_EQ (span.first, 500u);
    ASSERT_EQ (span.count, 1000);
    for (uint64_t p = 500; p < 1500; ++p)
        ASSERT_TRUE (frameMatches (&frames[(size_t) (2 * (p - 500))], p, 1)) << "frame " << p;
}

TEST (GuldRecorderReader, ClipsACopyToTheFramesHeldAndZeroesTheRest)
{
    // Frames 904 .. 4999 are held; 904 is the writer's next victim.
    GuldRecorder r;
    r.prepare (kTinyRate, 1);
    // 5000 frames in a 4096-frame ring: frames 904 to 4999 remain, but 904's slot is next to be
    // overwritten, so 905 to 4999 are deliverable.
    writePattern (r, 0, 5000);

    const GuldRecorder::Reader reader (r);
    std::vector<int16_t> frames (2 * 100, 1);
    struct Case
    {
        uint64_t first;
        int count;
        uint64_t spanFirst;
        int spanCount;
    };
    // The cases are: fully inside; running past the newest frame (50 delivered); starting before
    // the held range (850 clipped to 905..949, 45 frames); wholly before; wholly after; and a
    // zero-length request.
    const Case cases[] = { { 2000, 100, 2000, 100 }, { 4950, 100, 4950, 50 }, { 850, 100, 905, 45 },
                           { 0, 100, 0, 0 },         { 5000, 100, 5000, 0 },  { 2000, 0, 2000, 0 } };
    for (const auto& c : cases)
    {
        std::fill (frames.begin(), frames.end(), (int16_t) 1);
        const auto span = reader.copyFrames (c.first, c.count, frames.data());
        EXPECT_EQ (span.count, c.spanCount) << "from " << c.first;
        // The span's start is checked only when something was copied; with count 0 its value is
        // not fixed by these cases.
        if (span.count > 0)
        {
            EXPECT_EQ (span.first, c.spanFirst);
        }
        // Every requested slot holds either the pattern frame or zero; none may keep the fill
        // value 1.
        for (int k = 0; k < c.count; ++k)
        {
            const uint64_t p = c.first + (uint64_t) k;
            const bool inside = p >= c.spanFirst && p < c.spanFirst + (uint64_t) c.spanCount;
            if (inside)
                ASSERT_TRUE (frameMatches (&frames[(size_t) (2 * k)], p, 0)) << "frame " << p;
            else
                ASSERT_TRUE (frames[(size_t) (2 * k)] == 0 && frames[(size_t) (2 * k + 1)] == 0) << "frame " << p;
        }
    }
}

// The writer runs on its own thread as the audio thread would; the reader keeps copying the
// oldest part of the ring, where the writer is overwriting, and checks every frame it is given
// against the pattern. With re-preparations in between, each recording gets its own salt (the
// ring length tells which), so a frame from another recording would not match either.
struct ConcurrentCase
{
    const char* name;
    uint64_t framesPerRecording;
    int recordings;
};

// Gives each parameter a readable name in test output.
void PrintTo (const ConcurrentCase& c, std::ostream* os) { *os << c.name; }

class GuldConcurrentReader : public ::testing::TestWithParam<ConcurrentCase>
{
};

TEST_P (GuldConcurrentReader, NeverReceivesAFrameOrOverviewByteTheWriterHasOverwritten)
{
    const auto c = GetParam();
    // Consecutive recordings always differ in length, since rates[n % 3] never equals rates[(n -
    // 1) % 3]. Each re-preparation therefore clears the ring and restarts at written 0.
    const double rates[] = { kTinyRate, 2 * kTinyRate, 3 * kTinyRate }; // 4096, 8192, 12288 frames
    // Maps 4096, 8192 and 12288 frames to salts 1, 2 and 3, so the reader derives the writer's
    // salt from the capacity its Reader sees.
    const auto saltOf = [] (uint64_t capacity) { return capacity / 4096; };

    GuldRecorder r;
    r.prepare (rates[0], 1);
    std::atomic<bool> readerStarted { false }, writerDone { false };

    std::thread writer ([&] {
        // Waits until the reader loop is about to start, so writing and reading overlap.
        while (! readerStarted.load())
            std::this_thread::yield();
        for (int n = 0; n < c.recordings; ++n)
        {
            if (n > 0)
                r.prepare (rates[n % 3], 1);
            // Each recording restarts the pattern at frame 0 with the salt of its own ring.
            writePattern (r, 0, c.framesPerRecording, saltOf (r.capacity));
        }
        writerDone.store (true);
    });

    // Sized for the largest ring, 12288 frames and 12 blocks, so any capacity fits.
    std::vector<int16_t> frames (2 * 12288);
    uint8_t blocks[12];
    uint64_t validFrames = 0, wrongFrames = 0, validBlocks = 0, wrongBlocks = 0;
    bool lastPass = false;
    readerStarted.store (true);
    while (! lastPass)
    {
        // The flag is read before the Reader is made, so one more pass runs after the writer
        // finished and sees its final state.
        lastPass = writerDone.load();
        const GuldRecorder::Reader reader (r);
        const uint64_t capacity = reader.capacity();
        const uint64_t salt = saltOf (capacity);
        const uint64_t w = reader.written();
        // Requests the whole ring from its oldest frame; the Reader itself withholds what the
        // writer may be overwriting.
        const uint64_t oldest = w > capacity ? w - capacity : 0;

        const auto span = reader.copyFrames (oldest, (int) capacity, frames.data());
        for (int k = 0; k < span.count; ++k)
        {
            const uint64_t p = span.first + (uint64_t) k;
            // The destination starts at the requested first frame, hence the offset from oldest;
            // every delivered frame must match its recording's pattern.
            ++(frameMatches (&frames[(size_t) (2 * (p - oldest))], p, salt) ? validFrames : wrongFrames);
        }

        const uint64_t nBlocks = capacity / 1024;
        // Requests the newest nBlocks complete blocks, or from block 0 while the ring has not yet
        // filled.
        const uint64_t firstBlock = w / 1024 > nBlocks ? w / 1024 - nBlocks : 0;
        const auto peakSpan = reader.copyPeaks (firstBlock, (int) nBlocks, blocks);
        for (int k = 0; k < peakSpan.count; ++k)
        {
            const uint64_t b = peakSpan.first + (uint64_t) k;
            ++(blocks[b - firstBlock] == patternPeak (b, salt) ? validBlocks : wrongBlocks);
        }
    }
    writer.join();

    EXPECT_EQ (wrongFrames, 0u);
    EXPECT_EQ (wrongBlocks, 0u);
    // Both counts must be positive, so the checks above really saw data.
    EXPECT_GT (validFrames, 0u);
    EXPECT_GT (validBlocks, 0u);
}

// The long recording wraps the 4096-frame ring about 488 times; the second writer replaces the
// ring 100 times while the reader keeps copying.
INSTANTIATE_TEST_SUITE_P (Writers, GuldConcurrentReader,
                          ::testing::Values (ConcurrentCase { "OneLongRecording", 2000000, 1 },
                                             ConcurrentCase { "RePreparedEvery20000Frames", 20000, 100 }),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
