// Ten minutes wide open with the echo at full feedback: the engine's cost per frame in the first
// and in the tenth minute, with denormals flushed as the processor's blocks do and without, against
// a plain stereo copy. The input is the demo loop alternating with as long a silence, so the tails
// decay towards the denormal range again and again. Each case runs its minute once (one
// iteration per block); the minutes before it are run untimed.

#include "engine/Engine.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <xmmintrin.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
constexpr int kBlock = 512;
constexpr double kRate = 48000.0;
constexpr int64_t kBlocksPerMinute = (int64_t) (60.0 * kRate) / kBlock;

// The loop, then silence as long, over and over.
struct Input
{
    std::vector<float> l, r;
    double bpm = 120.0;
    size_t pos = 0;

    bool load()
    {
        SF_INFO info {};
        SNDFILE* f = sf_open (SPJALL_DEMO_LOOP, SFM_READ, &info);
        if (f == nullptr)
            return false;
        std::vector<float> frames ((size_t) (info.frames * info.channels));
        sf_readf_float (f, frames.data(), info.frames);
        sf_close (f);
        for (sf_count_t i = 0; i < info.frames; ++i)
        {
            l.push_back (frames[(size_t) (i * info.channels)]);
            r.push_back (frames[(size_t) (i * info.channels + (info.channels > 1 ? 1 : 0))]);
        }
        bpm = 60.0 * 4.0 / ((double) info.frames / info.samplerate);
        l.resize (2 * l.size(), 0.0f);
        r.resize (2 * r.size(), 0.0f);
        return true;
    }

    void next (float* outL, float* outR)
    {
        for (int i = 0; i < kBlock; ++i, pos = (pos + 1) % l.size())
        {
            outL[i] = l[pos];
            outR[i] = r[pos];
        }
    }
};

void BM_PlainStereoCopy (benchmark::State& state)
{
    Input in;
    if (! in.load())
    {
        state.SkipWithError ("demo loop missing: " SPJALL_DEMO_LOOP);
        return;
    }
    std::vector<float> l (kBlock), r (kBlock);
    for (auto _ : state)
    {
        in.next (l.data(), r.data());
        benchmark::DoNotOptimize (l.data());
        benchmark::DoNotOptimize (r.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_PlainStereoCopy)->Iterations (kBlocksPerMinute);

// range(0): the minute timed, 1 or 10; range(1): 1 flushes denormals (FTZ and DAZ).
void BM_EngineMinute (benchmark::State& state)
{
    Input in;
    if (! in.load())
    {
        state.SkipWithError ("demo loop missing: " SPJALL_DEMO_LOOP);
        return;
    }
    const unsigned saved = _mm_getcsr();
    _mm_setcsr (state.range (1) != 0 ? saved | 0x8040u : saved & ~0x8040u);

    auto engine = std::make_unique<sj::Engine>();
    engine->prepare (kRate, 10);
    sj::Params p;
    p.spjall = 1.0f;
    p.kast = 1.0f;
    p.aterkoppling = 0.9f;
    std::fill (std::begin (p.kastBox), std::end (p.kastBox), true);
    p.rum = 1.0f;
    p.storlek = 1.0f;
    p.isbildning = 1.0f;
    p.stoka = 1.0f;
    std::vector<float> l (kBlock), r (kBlock);
    double ppq = 0.0;
    auto block = [&] {
        in.next (l.data(), r.data());
        engine->process (p, in.bpm, ppq, true, l.data(), r.data(), kBlock);
        ppq += kBlock * in.bpm / 60.0 / kRate;
    };
    for (int64_t b = 0; b < (state.range (0) - 1) * kBlocksPerMinute; ++b)
        block();
    for (auto _ : state)
    {
        block();
        benchmark::DoNotOptimize (l.data());
        benchmark::ClobberMemory();
    }
    _mm_setcsr (saved);
}
BENCHMARK (BM_EngineMinute)
    ->ArgNames ({ "minute", "ftz" })
    ->ArgsProduct ({ { 1, 10 }, { 1, 0 } })
    ->Iterations (kBlocksPerMinute)
    ->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    RatioReporter reporter ("BM_PlainStereoCopy/iterations:5625", "the plain stereo copy", kBlock, "frame");
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
