/*
 * Tests vk::LinkRing, which maps a shared ring file of four channel blocks under the user's config
 * folder and writes stereo frames into it. The file layout is spelled out here independently of
 * the class. The fixture reads the file through ordinary streams at fixed offsets: each block has
 * an 8-byte header, a frame count at byte 8, a millisecond heartbeat at byte 16, and float pairs
 * from byte 64. The tests cover creating, sharing, repairing and replacing the file, channel
 * clamping, slot wrap, resampling by a fractional step with carried phase, writing without
 * allocation or locks, and staying harmlessly closed when the path is blocked.
 */
#include "AllocationCounter.h"
#include "TempHome.h"
#include "link/LinkRing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// The layout as KOLV sees it, spelled out here rather than taken from the class.
constexpr int64_t kFileBytes = 30720256;
// Each block is 64 header bytes plus 960000 slots of 8 bytes (a left and a right float), giving
// 7680064. Four blocks make exactly kFileBytes, 30720256, with nothing after them.
constexpr int64_t kBlockBytes = 7680064;
constexpr int64_t kSlots = 960000;
// The expected first 8 bytes of every block after creation or repair. They are compared byte for
// byte and never interpreted.
const unsigned char kFreshHeader[8] = { 0x47, 0x4E, 0x4C, 0x53, 0x01, 0x00, 0x00, 0x00 };

// Every test runs against a throwaway HOME; the real one comes back afterwards.
class Ring : public ::testing::Test
{
protected:
    // Stops the test before any ring opens if the temporary home could not be prepared.
    void SetUp() override { ASSERT_TRUE (temp.ok()); }

    fs::path home() const { return temp.home(); }
    // The folder used when no other config location is named, built from HOME.
    fs::path folder() const { return home() / ".config" / "Grovsmedja" / "Vozudiz"; }
    fs::path ringPath() const { return folder() / "slingan.ring"; }

    // Reads through the file, not the mapping: what another process would see.
    std::vector<unsigned char> bytes (int64_t offset, int64_t n) const
    {
        std::vector<unsigned char> b ((size_t) n);
        std::ifstream in (ringPath(), std::ios::binary);
        in.seekg (offset);
        in.read (reinterpret_cast<char*> (b.data()), n);
        // A missing file, or one shorter than offset + n, yields an empty vector instead of
        // partial data.
        return in ? b : std::vector<unsigned char>();
    }

    template <typename T>
    T at (int64_t offset) const
    {
        T v {};
        const auto b = bytes (offset, sizeof (T));
        // A failed read leaves the zero-initialised value, so a missing file reads as count 0 and
        // heartbeat 0.
        if (b.size() == sizeof (T))
            std::memcpy (&v, b.data(), sizeof (T));
        return v;
    }

    // Fixed offsets within each channel's block. Slot s's left float sits at 64 + 8s and its right
    // float 4 bytes later, so channel 1's slot 2 left is at 7680064 + 80.
    uint64_t count (int ch) const { return at<uint64_t> (ch * kBlockBytes + 8); }
    int64_t heartbeatMs (int ch) const { return at<int64_t> (ch * kBlockBytes + 16); }
    float left (int ch, int64_t slot) const { return at<float> (ch * kBlockBytes + 64 + 8 * slot); }
    float right (int ch, int64_t slot) const { return at<float> (ch * kBlockBytes + 64 + 8 * slot + 4); }

    void writeFile (const fs::path& p, int64_t size, unsigned char fill) const
    {
        fs::create_directories (p.parent_path());
        std::ofstream out (p, std::ios::binary);
        // Writes size bytes of fill in 1 MiB chunks. A size of 0 leaves an empty file, which open
        // must also treat as the wrong size.
        const std::vector<char> chunk (1 << 20, (char) fill);
        for (int64_t remaining = size; remaining > 0; remaining -= (int64_t) chunk.size())
            out.write (chunk.data(), std::min<int64_t> (remaining, (int64_t) chunk.size()));
    }

    static int64_t nowMs()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds> (system_clock::now().time_since_epoch()).count();
    }

    // A fresh ring has the exact size, and each block starts with the fresh header. Every byte
    // past a block's first 8 must be zero, which covers count, heartbeat, the reserved bytes up to
    // 64 and all frames.
    void expectFreshZeroFile() const
    {
        ASSERT_EQ ((int64_t) fs::file_size (ringPath()), kFileBytes);
        const auto all = bytes (0, kFileBytes);
        ASSERT_EQ ((int64_t) all.size(), kFileBytes);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ (std::memcmp (all.data() + c * kBlockBytes, kFreshHeader, 8), 0) << "channel " << c;
        int64_t nonZero = 0;
        for (int64_t i = 0; i < kFileBytes; ++i)
            if (all[(size_t) i] != 0 && i % kBlockBytes >= 8)
                ++nonZero;
        EXPECT_EQ (nonZero, 0) << "counters, heartbeats, reserved bytes and frames start at zero";
    }

    // Owns the temporary home for the fixture's lifetime, and every path helper resolves through
    // it.
    TempHome temp { "linkring" };
};

TEST_F (Ring, FirstOpenCreatesTheFolderAndAZeroFileWithFourFreshHeaders)
{
    vk::LinkRing ring;
    // defaultPath must name the same file the fixture derives from HOME, even before open creates
    // anything.
    EXPECT_EQ (vk::LinkRing::defaultPath(), ringPath().string());
    ASSERT_TRUE (ring.open());
    EXPECT_TRUE (ring.isOpen());
    expectFreshZeroFile();
    // After creation, only the ring itself may remain in the folder.
    EXPECT_EQ (std::distance (fs::directory_iterator (folder()), fs::directory_iterator()), 1) << "no temporary left behind";
}

TEST_F (Ring, LivesInTheConfigFolderNamedByUserDirs)
{
    const auto config = temp.root / "conf";
    fs::create_directories (config);
    fs::create_directories (home() / ".config");
    // Names another config folder in user-dirs.dirs. The ring must then be created there and not
    // under HOME/.config.
    std::ofstream (home() / ".config" / "user-dirs.dirs") << "XDG_CONFIG_HOME=\"" << config.string() << "\"\n";

    vk::LinkRing ring;
    ASSERT_TRUE (ring.open());
    EXPECT_EQ (fs::file_size (config / "Grovsmedja" / "Vozudiz" / "slingan.ring"), (uintmax_t) kFileBytes);
    EXPECT_FALSE (fs::exists (ringPath()));
}

TEST_F (Ring, WriteStoresTheFrameAtSlotCountThenRaisesTheCount)
{
    vk::LinkRing ring;
    ASSERT_TRUE (ring.open());
    // Each write stores its frame in the slot given by the current count, then raises the count.
    // Two writes therefore fill slots 0 and 1 and leave the count at 2.
    ring.write (0, 0.25f, -0.5f);
    ring.write (0, 1.0f, 2.0f);
    EXPECT_EQ (count (0), 2u);
    EXPECT_EQ (left (0, 0), 0.25f);
    EXPECT_EQ (right (0, 0), -0.5f);
    EXPECT_EQ (left (0, 1), 1.0f);
    EXPECT_EQ (right (0, 1), 2.0f);
    EXPECT_EQ (heartbeatMs (0), 0) << "writing frames does not stamp the heartbeat";
}

TEST_F (Ring, ReopeningAndSecondInstancesContinueFromTheStoredCount)
{
    {
        vk::LinkRing first;
        ASSERT_TRUE (first.open());
        for (int i = 0; i < 3; ++i)
            first.write (1, (float) i, (float) -i);
        // Only channel 1's heartbeat is stamped here. It is read after both instances close, to
        // show it stays in the file.
        first.stampHeartbeat (1);

        // A second instance alive at the same time shares the same frames and counter.
        vk::LinkRing second;
        // Both instances map one file, so the second's write lands in slot 3, after the first's
        // three frames.
        ASSERT_TRUE (second.open());
        second.write (1, 3.0f, -3.0f);
        EXPECT_EQ (count (1), 4u);
    }
    const int64_t stamped = heartbeatMs (1);
    EXPECT_GT (stamped, 0);

    vk::LinkRing later;
    ASSERT_TRUE (later.open());
    EXPECT_EQ (count (1), 4u);
    EXPECT_EQ (heartbeatMs (1), stamped) << "opening moves neither counter nor heartbeat";
    later.write (1, 4.0f, -4.0f);
    EXPECT_EQ (count (1), 5u);
    // Slots 0 to 4 hold frames from three different instances, in the order they were written.
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (left (1, i), (float) i) << "slot " << i;
        EXPECT_EQ (right (1, i), (float) -i) << "slot " << i;
    }
    for (int c : { 0, 2, 3 })
    {
        EXPECT_EQ (count (c), 0u) << "channel " << c;
        EXPECT_EQ (heartbeatMs (c), 0) << "channel " << c;
    }
}

TEST_F (Ring, InstancesCreatingTheRingAtTheSameTimeAllEndUpOnOneFile)
{
    constexpr int kInstances = 4;
    std::vector<std::unique_ptr<vk::LinkRing>> rings;
    for (int i = 0; i < kInstances; ++i)
        rings.push_back (std::make_unique<vk::LinkRing>());

    // Every thread spins until go is set, so the open calls overlap as closely as possible while
    // racing to create the missing file.
    std::atomic<bool> go { false };
    std::vector<std::thread> threads;
    for (auto& r : rings)
        threads.emplace_back ([&go, ring = r.get()] {
            while (! go.load())
                std::this_thread::yield();
            ring->open();
        });
    go = true;
    for (auto& t : threads)
        t.join();

    for (auto& r : rings)
    {
        ASSERT_TRUE (r->isOpen());
        r->write (0, 1.0f, 1.0f);
    }
    // Four writes to channel 0 give a count of 4 only if every instance mapped the same surviving
    // file. An instance left on a discarded file would lose its frame.
    EXPECT_EQ (count (0), (uint64_t) kInstances) << "every instance writes into the file KOLV reads";
    EXPECT_EQ (std::distance (fs::directory_iterator (folder()), fs::directory_iterator()), 1) << "no temporary left behind";
}

TEST_F (Ring, AnOpenRingIsNeverReopened)
{
    vk::LinkRing ring;
    ASSERT_TRUE (ring.open());
    ring.write (2, 1.0f, 1.0f);
    // Deletes the file under an open ring. open on a ready ring must return true without touching
    // the file system.
    fs::remove (ringPath());
    EXPECT_TRUE (ring.open());
    EXPECT_FALSE (fs::exists (ringPath())) << "a ready ring keeps its mapping and creates nothing";
}

// Pairs a channel argument with the byte offset of the block its write must land in.
struct ChannelCase
{
    int argument;
    int64_t blockOffset;
};

// Lets GoogleTest print the case by its argument.
void PrintTo (const ChannelCase& c, std::ostream* os) { *os << "channel argument " << c.argument; }

class RingChannel : public Ring, public ::testing::WithParamInterface<ChannelCase>
{
};

TEST_P (RingChannel, WritesLandInTheBlockOfTheClampedChannelOnly)
{
    const auto c = GetParam();
    vk::LinkRing ring;
    ASSERT_TRUE (ring.open());
    ring.write (c.argument, 0.125f, -0.75f);
    ring.stampHeartbeat (c.argument);

    // The written channel shows count 1, a stamped heartbeat, and the frame in slot 0 at block
    // offsets 64 and 68.
    EXPECT_EQ (at<uint64_t> (c.blockOffset + 8), 1u);
    EXPECT_GT (at<int64_t> (c.blockOffset + 16), 0);
    EXPECT_EQ (at<float> (c.blockOffset + 64), 0.125f);
    EXPECT_EQ (at<float> (c.blockOffset + 68), -0.75f);
    // Every other block must stay zero in count, heartbeat and slot 0.
    for (int other = 0; other < 4; ++other)
        if (other * kBlockBytes != c.blockOffset)
        {
            EXPECT_EQ (count (other), 0u) << "channel " << other;
            EXPECT_EQ (heartbeatMs (other), 0) << "channel " << other;
            EXPECT_EQ (left (other, 0), 0.0f) << "channel " << other;
        }
}

// The fourth channel (shown as 4) starts at byte 3 x 7680064.
INSTANTIATE_TEST_SUITE_P (Table, RingChannel,
                          ::testing::Values (ChannelCase { 0, 0 }, ChannelCase { 1, 7680064 },
                                             ChannelCase { 2, 2 * 7680064 }, ChannelCase { 3, 3 * 7680064 },
                                             ChannelCase { -1, 0 }, ChannelCase { 4, 3 * 7680064 },
                                             ChannelCase { 1000, 3 * 7680064 }));

TEST_F (Ring, FrameNineHundredSixtyThousandOverwritesSlotZeroAndTheCountKeepsRising)
{
    vk::LinkRing ring;
    ASSERT_TRUE (ring.open());
    // This makes 960001 writes, and frame k goes to slot k mod 960000. The last one, k = 960000,
    // overwrites slot 0, while slot 1 still holds 1.
    for (int64_t k = 0; k <= kSlots; ++k)
        ring.write (0, (float) k, 0.5f);

    EXPECT_EQ (count (0), (uint64_t) kSlots + 1);
    EXPECT_EQ (left (0, 0), (float) kSlots);
    EXPECT_EQ (left (0, 1), 1.0f);
    EXPECT_EQ (left (0, kSlots - 1), (float) (kSlots - 1));
    EXPECT_EQ (count (1), 0u) << "the last slot does not spill into the next channel";
    // Channel 1's header, read as a 32-bit word, must still match its fresh value, so the wrap
    // stayed inside channel 0's block.
    EXPECT_EQ (at<uint32_t> (kBlockBytes), 0x534C4E47u);
}

// The step is ring frames per host sample: 48000 / rate for rates above 8000 Hz, and 6 for 8000 Hz
// and below, including zero and negative rates.
TEST (RingStep, IsFortyEightKilohertzOverTheRateAboveEightKilohertzElseSix)
{
    const struct
    {
        double rate, step;
    } cases[] = { { 48000.0, 1.0 }, { 96000.0, 0.5 },  { 44100.0, 48000.0 / 44100.0 }, { 8001.0, 48000.0 / 8001.0 },
                  { 8000.0, 6.0 },  { 4000.0, 6.0 },   { 0.0, 6.0 },                   { -48000.0, 6.0 } };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (vk::LinkRing::stepFor (c.rate), c.step) << c.rate << " Hz";
}

// One resampling run: the host rate, the starting phase, and the frames that 1000 host samples
// must add.
struct ResampleCase
{
    double rate;
    double startPhase;
    uint64_t frames;
};

void PrintTo (const ResampleCase& c, std::ostream* os) { *os << c.rate << " Hz from phase " << c.startPhase; }

class RingResample : public Ring, public ::testing::WithParamInterface<ResampleCase>
{
};

TEST_P (RingResample, ThousandHostSamplesAddTheRingsShareInOrder)
{
    const auto c = GetParam();
    vk::LinkRing ring;
    ASSERT_TRUE (ring.open());
    const double step = vk::LinkRing::stepFor (c.rate);
    double phase = c.startPhase;
    uint64_t reported = 0;
    for (int i = 0; i < 1000; ++i)
        reported += (uint64_t) ring.send (3, (float) i, (float) -i, step, phase);

    EXPECT_EQ (count (3), c.frames);
    EXPECT_EQ (reported, c.frames);
    // The carried phase must stay a fraction in [0, 1) however many sends came before.
    EXPECT_GE (phase, 0.0);
    EXPECT_LT (phase, 1.0);

    // Frames are host samples in order, dropped or repeated, never mixed or filtered.
    float previous = -1.0f;
    int repeats = 0;
    for (uint64_t k = 0; k < c.frames; ++k)
    {
        const float l = left (3, (int64_t) k);
        EXPECT_EQ (right (3, (int64_t) k), -l);
        EXPECT_EQ (l, std::floor (l));
        EXPECT_GE (l, previous);
        // Above 48 kHz the step is below 1, so samples are skipped but never repeated. At or below
        // 48 kHz each sample appears once or more and none is skipped.
        if (step >= 1.0)
            EXPECT_LE (l - previous, 1.0f) << "no sample dropped at or below 48 kHz";
        else
            EXPECT_GE (l - previous, 1.0f) << "no sample repeated above 48 kHz";
        repeats += l == previous;
        previous = l;
    }
    // At step >= 1 all 1000 samples appear, so every frame beyond 1000 is a repeat. At 8 kHz, for
    // example, 6000 - 1000 = 5000 repeats.
    EXPECT_EQ ((uint64_t) repeats, step >= 1.0 ? c.frames - 1000 : 0u);
}

// The engine hands over a run of frames at a time, scaled by the send level: the ring must
// hold what frame-by-frame sends of the scaled samples leave, whatever the run lengths.
TEST_P (RingResample, RunsOfFramesLeaveWhatSingleSendsLeave)
{
    const auto c = GetParam();
    vk::LinkRing ring;
    ASSERT_TRUE (ring.open());
    const double step = vk::LinkRing::stepFor (c.rate);
    std::vector<float> l (1000), r (1000);
    for (int i = 0; i < 1000; ++i)
    {
        l[(size_t) i] = 0.001f * (float) i;
        r[(size_t) i] = -0.003f * (float) i;
    }
    constexpr float kGain = 0.7f;
    // Both paths start from the same phase. Channel 3 gets frame-by-frame sends of samples already
    // scaled, while channel 2 gets sendRun with the gain.
    double single = c.startPhase, runs = c.startPhase;
    for (int i = 0; i < 1000; ++i)
        ring.send (3, l[(size_t) i] * kGain, r[(size_t) i] * kGain, step, single);
    uint64_t reported = 0;
    for (int start = 0, k = 0; start < 1000; ++k)
    {
        // Run lengths cycle through 1, 7 and 128, with the last run cut to what remains, so runs
        // start and end at varied phases.
        const int n = std::min (1000 - start, k % 3 == 0 ? 1 : k % 3 == 1 ? 7 : 128);
        reported += (uint64_t) ring.sendRun (2, l.data() + start, r.data() + start, n, kGain, step, runs);
        start += n;
    }
    // Equality is exact: sendRun must advance the phase with the same arithmetic as repeated
    // sends, and its scaled samples must match bit for bit.
    EXPECT_EQ (runs, single);
    EXPECT_EQ (reported, c.frames);
    ASSERT_EQ (count (2), count (3));
    for (uint64_t k = 0; k < c.frames; ++k)
    {
        ASSERT_EQ (left (2, (int64_t) k), left (3, (int64_t) k)) << k;
        ASSERT_EQ (right (2, (int64_t) k), right (3, (int64_t) k)) << k;
    }
}

INSTANTIATE_TEST_SUITE_P (Table, RingResample,
                          ::testing::Values (ResampleCase { 96000.0, 0.0, 500 }, ResampleCase { 44100.0, 0.0, 1088 },
                                             ResampleCase { 44100.0, 0.6, 1089 }, ResampleCase { 48000.0, 0.0, 1000 },
                                             ResampleCase { 48000.0, 0.6, 1000 },
                                             ResampleCase { 8000.0, 0.0, 6000 }));

TEST_F (Ring, PhaseCarriesAcrossBlocksSoTheLongRunRateHasNoDrift)
{
    vk::LinkRing ring;
    ASSERT_TRUE (ring.open());
    const double step = vk::LinkRing::stepFor (44100.0);
    double phase = 0.0;
    uint64_t before = 0;
    // Each block adds 1088 or 1089 frames, depending on the leftover phase. Carrying the phase
    // keeps the total at floor(10000 × 48000 / 44100) = 10884 rather than 10 × 1088 = 10880.
    for (int block = 0; block < 10; ++block)
    {
        for (int i = 0; i < 1000; ++i)
            ring.send (0, 0.5f, 0.5f, step, phase);
        const uint64_t added = count (0) - before;
        EXPECT_TRUE (added == 1088 || added == 1089) << "block " << block << " added " << added;
        before = count (0);
    }
    EXPECT_EQ (count (0), 10884u); // floor (10000 x 48000 / 44100)
}

TEST_F (Ring, HeartbeatIsTheWallClockInMillisecondsOnItsChannelOnly)
{
    vk::LinkRing ring;
    ASSERT_TRUE (ring.open());
    // Reading the wall clock on both sides of the stamp pins the heartbeat to milliseconds since
    // the epoch.
    const int64_t before = nowMs();
    ring.stampHeartbeat (2);
    const int64_t after = nowMs();
    EXPECT_GE (heartbeatMs (2), before);
    EXPECT_LE (heartbeatMs (2), after);
    EXPECT_EQ (count (2), 0u) << "the heartbeat moves no frames";
    for (int c : { 0, 1, 3 })
        EXPECT_EQ (heartbeatMs (c), 0) << "channel " << c;
}

TEST_F (Ring, WritingSendingAndStampingAllocateAndLockNothing)
{
    vk::LinkRing ring;
    ASSERT_TRUE (ring.open());
    double phase = 0.0;
    // Counting starts after open, which is allowed to allocate. The loop covers all four channels
    // and a fractional step.
    AllocationScope scope;
    for (int i = 0; i < 4096; ++i)
    {
        ring.write (i & 3, 0.1f, 0.2f);
        ring.send (1, 0.3f, 0.4f, 48000.0 / 44100.0, phase);
    }
    ring.stampHeartbeat (1);
    EXPECT_EQ (scope.allocations(), 0u);
    EXPECT_EQ (scope.locks(), 0u);
}

TEST_F (Ring, ADamagedHeaderIsRepairedWithoutTouchingTheOtherChannels)
{
    {
        vk::LinkRing ring;
        ASSERT_TRUE (ring.open());
        for (int c = 0; c < 4; ++c)
        {
            for (int i = 0; i <= c; ++i)
                ring.write (c, 0.5f + (float) c, -(float) i);
            ring.stampHeartbeat (c);
        }
    }
    std::vector<std::vector<unsigned char>> kept;
    for (int c : { 0, 1, 3 })
        kept.push_back (bytes (c * kBlockBytes, kBlockBytes));
    {
        // Overwrites channel 2's first 16 bytes, its header and count, through the file while no
        // ring is open.
        std::fstream f (ringPath(), std::ios::binary | std::ios::in | std::ios::out);
        f.seekp (2 * kBlockBytes);
        const unsigned char damage[16] = { 'X', 'X', 'X', 'X', 9, 9, 9, 9, 7, 7, 7, 7, 7, 7, 7, 7 };
        f.write (reinterpret_cast<const char*> (damage), sizeof damage);
    }

    // Reopening must rewrite channel 2's header and zero both its count and its heartbeat, though
    // the heartbeat bytes were never damaged. Channels 0, 1 and 3 must stay byte-identical.
    vk::LinkRing ring;
    ASSERT_TRUE (ring.open());
    const auto repaired = bytes (2 * kBlockBytes, 24);
    ASSERT_EQ (repaired.size(), 24u);
    EXPECT_EQ (std::memcmp (repaired.data(), kFreshHeader, 8), 0);
    EXPECT_EQ (count (2), 0u);
    EXPECT_EQ (heartbeatMs (2), 0);
    int i = 0;
    for (int c : { 0, 1, 3 })
        EXPECT_TRUE (bytes (c * kBlockBytes, kBlockBytes) == kept[(size_t) i++]) << "channel " << c << " changed";

    // The repaired channel accepts writes again, starting from slot 0.
    ring.write (2, 1.0f, 1.0f);
    EXPECT_EQ (count (2), 1u);
}

TEST_F (Ring, AWrongSizeFileIsReplacedByAFreshZeroRing)
{
    // An empty file, a small one, one byte short and 8 bytes over are all the wrong size. The 0xAB
    // fill makes any surviving byte show up in expectFreshZeroFile.
    for (const int64_t size : { (int64_t) 0, (int64_t) 1000, kFileBytes - 1, kFileBytes + 8 })
    {
        SCOPED_TRACE (size);
        writeFile (ringPath(), size, 0xAB);
        vk::LinkRing ring;
        ASSERT_TRUE (ring.open());
        expectFreshZeroFile();
    }
}

TEST_F (Ring, ReplacingAWrongSizeFileLeavesAProcessThatMapsItUntouchedAndAlive)
{
    // An older reader still maps its larger ring. Cut down in place, its last page would
    // raise SIGBUS on the next access (killing this test), and its first page would alias
    // the new ring's channel 0 header.
    const int64_t oldBytes = kFileBytes + 4096;
    writeFile (ringPath(), oldBytes, 0x11);
    const int fd = ::open (ringPath().c_str(), O_RDWR);
    ASSERT_GE (fd, 0);
    // The mapping outlives the descriptor, so closing fd straight away leaves it valid.
    void* old = ::mmap (nullptr, (size_t) oldBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close (fd);
    ASSERT_NE (old, MAP_FAILED);

    vk::LinkRing ring;
    ASSERT_TRUE (ring.open());
    auto* oldMap = static_cast<volatile unsigned char*> (old);
    // Writing the last byte shows the old file kept its full length. Writing byte 0 must not reach
    // the new ring, which expectFreshZeroFile confirms afterwards.
    oldMap[oldBytes - 1] = 0x22;
    oldMap[0] = 0x33;
    EXPECT_EQ (oldMap[oldBytes - 1], 0x22);
    EXPECT_EQ (oldMap[8], 0x11) << "the old reader still sees its own file";
    ::munmap (old, (size_t) oldBytes);
    expectFreshZeroFile();
}

// One way to block ring creation, paired with the step that undoes it. Both receive HOME and the
// ring path.
struct BlockedCase
{
    const char* name;
    void (*block) (const fs::path& home, const fs::path& ring);
    void (*unblock) (const fs::path& home, const fs::path& ring);
};

void PrintTo (const BlockedCase& c, std::ostream* os) { *os << c.name; }

class RingBlocked : public Ring, public ::testing::WithParamInterface<BlockedCase>
{
};

TEST_P (RingBlocked, StaysClosedHarmlesslyAndOpensOnTheNextTryOnceFreed)
{
    const auto& c = GetParam();
    c.block (home(), ringPath());

    vk::LinkRing ring;
    EXPECT_FALSE (ring.open());
    EXPECT_FALSE (ring.isOpen());
    // On a closed ring, write and stampHeartbeat do nothing, and send returns 0 without moving the
    // phase.
    double phase = 0.25;
    ring.write (0, 1.0f, 1.0f);
    EXPECT_EQ (ring.send (0, 1.0f, 1.0f, 1.0, phase), 0);
    EXPECT_EQ (phase, 0.25) << "a closed ring moves nothing";
    ring.stampHeartbeat (0);

    c.unblock (home(), ringPath());
    // A failed open leaves the object retryable, so the same ring opens once the path is clear.
    ASSERT_TRUE (ring.open()) << "tried again at the next preparation";
    expectFreshZeroFile();
}

// Each case names its instance after itself. The cases block the path with files, a folder, a FIFO
// or a dangling link, or by leaving HOME unset or relative.
INSTANTIATE_TEST_SUITE_P (
    Table, RingBlocked,
    ::testing::Values (
        BlockedCase { "GrovsmedjaIsAFile",
                      [] (const fs::path& h, const fs::path&) {
                          fs::create_directories (h / ".config");
                          // A plain file where the Grovsmedja folder belongs stops the folders
                          // from being created.
                          std::ofstream (h / ".config" / "Grovsmedja") << "x";
                      },
                      [] (const fs::path& h, const fs::path&) { fs::remove (h / ".config" / "Grovsmedja"); } },
        BlockedCase { "VozudizIsAFile",
                      [] (const fs::path&, const fs::path& r) {
                          fs::create_directories (r.parent_path().parent_path());
                          std::ofstream (r.parent_path()) << "x";
                      },
                      [] (const fs::path&, const fs::path& r) { fs::remove (r.parent_path()); } },
        BlockedCase { "RingIsAFolder", [] (const fs::path&, const fs::path& r) { fs::create_directories (r / "inner"); },
                      [] (const fs::path&, const fs::path& r) { fs::remove_all (r); } },
        BlockedCase { "RingIsAFifo",
                      [] (const fs::path&, const fs::path& r) {
                          fs::create_directories (r.parent_path());
                          ::mkfifo (r.c_str(), 0600);
                      },
                      [] (const fs::path&, const fs::path& r) { fs::remove (r); } },
        BlockedCase { "RingIsADanglingSymlink",
                      [] (const fs::path& h, const fs::path& r) {
                          fs::create_directories (r.parent_path());
                          // The link points at a missing target, and open must neither follow it
                          // nor create that target.
                          fs::create_symlink (h / "target", r);
                      },
                      [] (const fs::path& h, const fs::path& r) {
                          EXPECT_FALSE (fs::exists (h / "target")) << "nothing created where the link points";
                          fs::remove (r);
                      } },
        BlockedCase { "HomeUnset", [] (const fs::path&, const fs::path&) { ::unsetenv ("HOME"); },
                      [] (const fs::path& h, const fs::path&) { ::setenv ("HOME", h.c_str(), 1); } },
        BlockedCase { "HomeRelative", [] (const fs::path&, const fs::path&) { ::setenv ("HOME", "relative", 1); },
                      [] (const fs::path& h, const fs::path&) { ::setenv ("HOME", h.c_str(), 1); } }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace
