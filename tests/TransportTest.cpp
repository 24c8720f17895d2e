#include "processor/Transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 480;

struct Row
{
    const char* name;
    std::optional<sj::HostPosition> host;
    double bpm;
    double position; // block position given running position 10.0
    bool playing;
};

std::optional<sj::HostPosition> hostOf (std::optional<double> bpm, std::optional<double> ppq, bool playing)
{
    return sj::HostPosition { bpm, ppq, playing };
}

TEST (Transport, FirstBlockFollowsTheHostOrTheDefaults)
{
    const Row rows[] = {
        { "no play head", std::nullopt, 124.0, 10.0, true },
        { "position without tempo or ppq", hostOf (std::nullopt, std::nullopt, false), 124.0, 10.0, true },
        { "tempo only", hostOf (90.0, std::nullopt, true), 90.0, 10.0, true },
        { "position only", hostOf (std::nullopt, 33.0, true), 124.0, 33.0, true },
        { "stopped", hostOf (128.0, 16.0, false), 128.0, 16.0, false },
        { "slow tempo clamped", hostOf (20.0, 1.0, true), 40.0, 1.0, true },
        { "fast tempo clamped", hostOf (500.0, 1.0, true), 300.0, 1.0, true },
    };
    for (const auto& r : rows)
    {
        sj::Transport t;
        // Run the clock up to position 10 on defaults first.
        const auto warm = t.begin (std::nullopt);
        t.advance (warm, (int) (10.0 * 60.0 / 124.0 * kRate), kRate);
        ASSERT_NEAR (t.position(), 10.0, 1e-3);
        const double running = t.position();

        const sj::BlockTime b = t.begin (r.host);
        EXPECT_DOUBLE_EQ (b.bpm, r.bpm) << r.name;
        EXPECT_NEAR (b.position, r.position == 10.0 ? running : r.position, 1e-12) << r.name;
        EXPECT_EQ (b.playing, r.playing) << r.name;

        t.advance (b, kBlock, kRate);
        const double expectedNext = b.playing ? b.position + kBlock * b.bpm / 60.0 / kRate : b.position;
        EXPECT_NEAR (t.position(), expectedNext, 1e-12) << r.name;
    }
}

TEST (Transport, HeldHostTransportRunsOnBetweenHostMessages)
{
    sj::Transport t;
    auto b = t.begin (hostOf (100.0, 8.0, true));
    t.advance (b, kBlock, kRate);

    // Blocks without a message keep the host's tempo and playing state.
    for (int i = 1; i <= 3; ++i)
    {
        b = t.begin (std::nullopt);
        EXPECT_DOUBLE_EQ (b.bpm, 100.0);
        EXPECT_TRUE (b.playing);
        EXPECT_NEAR (b.position, 8.0 + i * kBlock * 100.0 / 60.0 / kRate, 1e-9);
        t.advance (b, kBlock, kRate);
    }

    // A stop arrives once: the clock stands still at the host's position from then on.
    b = t.begin (hostOf (100.0, 12.5, false));
    t.advance (b, kBlock, kRate);
    for (int i = 0; i < 3; ++i)
    {
        b = t.begin (std::nullopt);
        EXPECT_FALSE (b.playing);
        EXPECT_DOUBLE_EQ (b.bpm, 100.0);
        EXPECT_DOUBLE_EQ (b.position, 12.5);
        t.advance (b, kBlock, kRate);
    }

    // Tempo-only messages keep the running position too.
    b = t.begin (hostOf (140.0, std::nullopt, true));
    EXPECT_DOUBLE_EQ (b.position, 12.5);
    t.advance (b, kBlock, kRate);
    b = t.begin (std::nullopt);
    EXPECT_DOUBLE_EQ (b.bpm, 140.0);
    EXPECT_NEAR (b.position, 12.5 + kBlock * 140.0 / 60.0 / kRate, 1e-9);
}

TEST (Transport, WithoutAnyHostTheDefaultClockRunsFreely)
{
    sj::Transport t;
    for (int i = 0; i < 100; ++i)
    {
        const auto b = t.begin (std::nullopt);
        EXPECT_DOUBLE_EQ (b.bpm, 124.0);
        EXPECT_TRUE (b.playing);
        t.advance (b, kBlock, kRate);
    }
    EXPECT_NEAR (t.position(), 100 * kBlock * 124.0 / 60.0 / kRate, 1e-9);
}
} // namespace

namespace
{
// The held clock reads the same at the same frame however the frames came in blocks: summing
// block lengths would round differently per partition and move grid decisions with it.
TEST (Transport, HeldPositionDoesNotDependOnTheBlockPartition)
{
    const int frames = 10 * 48000;
    auto positionAfter = [&] (int block, std::optional<sj::HostPosition> first, double tempoChangeAt) {
        sj::Transport t;
        bool changed = false;
        for (int done = 0; done < frames; done += block)
        {
            auto host = done == 0 ? first : std::nullopt;
            if (! changed && done >= tempoChangeAt)
            {
                host = hostOf (97.0, std::nullopt, true);
                changed = true;
            }
            t.advance (t.begin (host), std::min (block, frames - done), kRate);
        }
        return t.position();
    };
    for (const auto& [name, first] : { std::pair { "host once", hostOf (120.0, 3.0, true) },
                                       std::pair { "no host", std::optional<sj::HostPosition> {} } })
    {
        const double reference = positionAfter (4800, first, 1e9);
        for (int block : { 1, 3, 64, 1000, 4096 })
            EXPECT_EQ (positionAfter (block, first, 1e9), reference) << name << ", blocks of " << block;
        // A new tempo re-anchors where the clock stood; from there it is partition-free again.
        EXPECT_EQ (positionAfter (1, first, 96000), positionAfter (4800, first, 96000)) << name;
    }
}
} // namespace
