// Engine cost per frame at 48 kHz, block 512, valve wide open (every section busy: hits,
// reswing, ghosts, tape, breathing, frost, echo, room), on the demo loop, reported against a
// plain stereo copy of the same blocks measured in the same run.

#include "engine/Engine.h"

#include "BusyEngine.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <memory>
#include <vector>

namespace
{
constexpr int kBlock = 512;
constexpr double kRate = 48000.0;

// Flush denormals as the processor does around every block.
struct FlushDenormals
{
    unsigned saved = _mm_getcsr();
    FlushDenormals() { _mm_setcsr (saved | 0x8040); }
    ~FlushDenormals() { _mm_setcsr (saved); }
};

bool loopIsThere (benchmark::State& state, const DemoLoop& loop)
{
    if (loop.l.size() >= (size_t) kBlock)
        return true;
    state.SkipWithError ("demo loop missing: " SPJALL_DEMO_LOOP);
    return false;
}

std::unique_ptr<sj::Engine> preparedEngine()
{
    auto engine = std::make_unique<sj::Engine>();
    engine->prepare (kRate, 10);
    return engine;
}

void BM_PlainStereoCopy (benchmark::State& state)
{
    const DemoLoop& loop = demoLoop();
    if (! loopIsThere (state, loop))
        return;
    std::vector<float> outL (kBlock), outR (kBlock);
    size_t pos = 0;
    for (auto _ : state)
    {
        if (pos + kBlock > loop.l.size())
            pos = 0;
        std::copy_n (loop.l.data() + pos, kBlock, outL.data());
        std::copy_n (loop.r.data() + pos, kBlock, outR.data());
        benchmark::DoNotOptimize (outL.data());
        benchmark::DoNotOptimize (outR.data());
        benchmark::ClobberMemory();
        pos += kBlock;
    }
    state.SetItemsProcessed (state.iterations() * kBlock);
}
BENCHMARK (BM_PlainStereoCopy);

// The loop block by block through the engine, over and over, as long as the benchmark asks.
void playLoop (benchmark::State& state, sj::Engine& engine, const sj::Params& p, double bpm, const DemoLoop& loop)
{
    std::vector<float> l (kBlock), r (kBlock);
    size_t pos = 0;
    double ppq = 0.0;
    for (auto _ : state)
    {
        if (pos + kBlock > loop.l.size())
            pos = 0;
        std::copy_n (loop.l.data() + pos, kBlock, l.data());
        std::copy_n (loop.r.data() + pos, kBlock, r.data());
        engine.process (p, bpm, ppq, true, l.data(), r.data(), kBlock);
        benchmark::DoNotOptimize (l.data());
        benchmark::ClobberMemory();
        pos += kBlock;
        ppq += kBlock * bpm / 60.0 / kRate;
    }
    state.SetItemsProcessed (state.iterations() * kBlock);
}

// range(0) = 1 turns the KLICK and TICK throw boxes on, so the echo is busy on the loop.
void BM_EngineWideOpen (benchmark::State& state)
{
    const DemoLoop& loop = demoLoop();
    if (! loopIsThere (state, loop))
        return;
    FlushDenormals ftz;
    const auto engine = preparedEngine();
    sj::Params p;
    p.spjall = 1.0f;
    p.kastBox[0] = p.kastBox[1] = state.range (0) != 0;
    // The loop's own tempo, so hits sit where the grid expects them.
    const double bpm = 60.0 * 4.0 / ((double) loop.l.size() / 44100.0);
    playLoop (state, *engine, p, bpm, loop);
}
BENCHMARK (BM_EngineWideOpen)->Arg (0)->Arg (1);

// The settings scripts/speed.sh renders with (throws, loud room, ghosts, freezes, the ring),
// on the loop as played at 48 kHz: the figure the release goal is about.
void BM_EngineEverySectionBusy (benchmark::State& state)
{
    const DemoLoop& loop = demoLoop();
    if (! loopIsThere (state, loop))
        return;
    FlushDenormals ftz;
    const auto engine = preparedEngine();
    const sj::Params p = busyParams();
    const double bpm = 60.0 * 4.0 / ((double) loop.l.size() / kRate);
    playLoop (state, *engine, p, bpm, loop);
}
BENCHMARK (BM_EngineEverySectionBusy);

} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    RatioReporter reporter ("BM_PlainStereoCopy", "the plain stereo copy", kBlock, "frame");
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
