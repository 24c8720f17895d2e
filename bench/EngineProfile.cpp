// A fixed amount of engine work for valgrind --tool=callgrind, whose instruction counts are
// repeatable where wall-clock timings are not: the demo loop at 48 kHz in blocks of 512 with
// every section busy (bench/BusyEngine.h), for argv[1] passes of the loop (default 4).

#include "engine/Engine.h"

#include "BusyEngine.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

int main (int argc, char** argv)
{
    constexpr int kBlock = 512;
    constexpr double kRate = 48000.0;
    const int passes = argc > 1 ? std::max (1, std::atoi (argv[1])) : 4;

    const DemoLoop& loop = demoLoop();
    if (loop.l.size() < (size_t) kBlock)
    {
        std::fprintf (stderr, "demo loop missing: %s\n", SPJALL_DEMO_LOOP);
        return 1;
    }
    _mm_setcsr (_mm_getcsr() | 0x8040); // flush denormals as the processor does

    auto engine = std::make_unique<sj::Engine>();
    engine->prepare (kRate, 10);
    const sj::Params p = busyParams();
    // Four beats per pass of the loop as played at 48 kHz.
    const double bpm = 60.0 * 4.0 / ((double) loop.l.size() / kRate);

    const size_t total = loop.l.size() * (size_t) passes;
    std::vector<float> l (kBlock), r (kBlock);
    double ppq = 0.0, checksum = 0.0;
    uint64_t bits = 1469598103934665603ull; // FNV-1a over the output's bit patterns
    for (size_t start = 0; start < total; start += kBlock)
    {
        const int n = (int) std::min<size_t> (kBlock, total - start);
        for (int i = 0; i < n; ++i)
        {
            const size_t from = (start + (size_t) i) % loop.l.size();
            l[(size_t) i] = loop.l[from];
            r[(size_t) i] = loop.r[from];
        }
        engine->process (p, bpm, ppq, true, l.data(), r.data(), n);
        for (int i = 0; i < n; ++i)
        {
            checksum += (double) l[(size_t) i] * l[(size_t) i] + (double) r[(size_t) i] * r[(size_t) i];
            for (float x : { l[(size_t) i], r[(size_t) i] })
            {
                x = x == 0.0f ? 0.0f : x; // -0 and +0 are the same sound
                uint32_t u;
                std::memcpy (&u, &x, sizeof u);
                bits = (bits ^ u) * 1099511628211ull;
            }
        }
        ppq += n * bpm / 60.0 / kRate;
    }
    // The output's energy and bit hash: an optimisation that keeps the sound to the bit keeps both.
    std::printf ("frames: %zu\nenergy: %.9g\nbits: %016llx\n", total, checksum, (unsigned long long) bits);
    return 0;
}
