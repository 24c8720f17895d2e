// The play head spjall-host sends: the plug-in's tempo sync can only be as right as this.

#include "Transport.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace
{

// Each requested block is this many frames, so at 24000 frames per beat one beat spans 24 blocks.
constexpr uint32_t blockFrames = 1000;

// One block the test checks: when sent is false only the absence of a position is checked and the
// remaining fields are ignored.
struct Expected
{
    int64_t blockStart;
    bool sent;
    float speed = 0.0f;
    int64_t frame = 0;
    double beat = 0.0;
    int64_t bar = 0;
    float barBeat = 0.0f;
};

struct TransportCase
{
    const char* name;
    Transport::Settings settings;
    // Expected blocks must be listed in ascending order of blockStart, each a multiple of
    // blockFrames, or next never advances and the loop never ends.
    std::vector<Expected> blocks; // blocks in between are asked for but not checked
};

void PrintTo(const TransportCase& c, std::ostream* os)
{
    *os << c.name;
}

Transport::Settings settings(double startBeat, bool rolling, int64_t stopFrame, Transport::Reporting reporting)
{
    Transport::Settings s;
    s.rate = 48000.0;
    s.bpm = 120.0; // 24000 frames per beat
    s.startBeat = startBeat;
    s.rolling = rolling;
    s.stopFrame = stopFrame;
    s.reporting = reporting;
    return s;
}

class TransportBlocks : public ::testing::TestWithParam<TransportCase>
{
};

TEST_P(TransportBlocks, SendsThePositionOnlyInTheBlocksThatNeedIt)
{
    Transport transport(GetParam().settings);
    size_t next = 0;
    const auto& blocks = GetParam().blocks;
    // Every block from frame 0 is requested in order, checked or not, so the Transport sees the
    // same sequence of calls a render would; whether a later block sends depends on the earlier
    // calls.
    for (int64_t start = 0; next < blocks.size(); start += blockFrames)
    {
        const std::optional<Transport::Position> p = transport.forBlock(start, blockFrames);
        if (blocks[next].blockStart != start)
            continue;
        const Expected& e = blocks[next++];
        SCOPED_TRACE("block at " + std::to_string(start));
        // ASSERT rather than EXPECT stops the case here, because the field checks below
        // dereference p.
        ASSERT_EQ(p.has_value(), e.sent);
        if (!e.sent)
            continue;
        EXPECT_EQ(p->speed, e.speed);
        EXPECT_EQ(p->frame, e.frame);
        EXPECT_DOUBLE_EQ(p->beat, e.beat);
        EXPECT_EQ(p->bar, e.bar);
        EXPECT_FLOAT_EQ(p->barBeat, e.barBeat);
        // The tempo is never derived, only passed through from the settings, so every sent
        // position carries 120.
        EXPECT_EQ(p->bpm, 120.0f);
    }
}

using R = Transport::Reporting;

// Worked values in 4/4 time: startBeat 6 gives frame 6 * 24000 = 144000, bar 6 / 4 = 1 and barBeat
// 2; the block at 120000 adds 5 beats, giving frame 264000, beat 11, bar 2 and barBeat 3. A stop
// at 2500 falls inside the block starting at 2000, which reports speed 0 at that block's start
// frame.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransportBlocks,
    ::testing::Values(
        TransportCase{"RollingFromZeroIsSentOnce",
                      settings(0.0, true, -1, R::OnChange),
                      {{0, true, 1.0f, 0, 0.0, 0, 0.0f}, {1000, false}, {50000, false}}},
        TransportCase{"StartBeatPlacesTheTimeline",
                      settings(6.0, true, -1, R::OnChange),
                      {{0, true, 1.0f, 144000, 6.0, 1, 2.0f}}},
        TransportCase{"EveryBlockAdvancesWithTheRender",
                      settings(6.0, true, -1, R::EveryBlock),
                      {{0, true, 1.0f, 144000, 6.0, 1, 2.0f}, {120000, true, 1.0f, 264000, 11.0, 2, 3.0f}}},
        TransportCase{"StopInsideABlockStopsThatBlockAndHolds",
                      settings(0.0, true, 2500, R::OnChange),
                      {{0, true, 1.0f, 0, 0.0, 0, 0.0f},
                       {1000, false},
                       {2000, true, 0.0f, 2000, 2000.0 / 24000.0, 0, 2000.0f / 24000.0f},
                       {3000, false}}},
        TransportCase{"HeldPositionRepeatsWhenSentEveryBlock",
                      settings(0.0, true, 2500, R::EveryBlock),
                      {{1000, true, 1.0f, 1000, 1000.0 / 24000.0, 0, 1000.0f / 24000.0f},
                       {9000, true, 0.0f, 2000, 2000.0 / 24000.0, 0, 2000.0f / 24000.0f}}},
        TransportCase{"StoppedStaysAtTheStartBeat",
                      settings(4.0, false, -1, R::EveryBlock),
                      {{0, true, 0.0f, 96000, 4.0, 1, 0.0f}, {5000, true, 0.0f, 96000, 4.0, 1, 0.0f}}},
        TransportCase{"NoTransportSendsNothing",
                      settings(0.0, true, 2500, R::Never),
                      {{0, false}, {2000, false}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
