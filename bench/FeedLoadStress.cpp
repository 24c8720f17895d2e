// Stress run, not a test: block times of the feed player while the loader decodes a large
// folder on the worker three times (RENSA after the second). The audio thread must never wait
// for the loader; compare the longest block with the block's own length.
#include "processor/FeedPlayer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <thread>
#include <vector>

// Two threads share the player: this one starts three loads and waits for each to finish, while
// the audio thread below calls process in a loop. Every statistic is written only by the audio
// thread and read here only after join.
int main (int argc, char** argv)
{
    const juce::String folder = argc > 1 ? argv[1] : "/usr/share/sonic-pi/samples";
    sj::FeedPlayer p;
    p.prepare (48000.0);
    // One worker thread for the decoding that load hands off.
    juce::ThreadPool pool (1);
    auto alive = std::make_shared<int> (1);
    std::atomic<bool> run { true }, loading { false };
    double worstIdle = 0, worstLoading = 0, worstCpu = 0;
    std::vector<double> wallLoading;
    // Microseconds of CPU time used by the calling thread alone, so time spent sleeping or
    // descheduled is left out, unlike the steady_clock wall time.
    auto cpuNow = [] { timespec ts; clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts); return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3; };
    long blocks = 0, worstCpuBlock = -1;
    bool worstCpuLoading = false;
    long worstCpuFaults = 0, totalFaults = 0, totalWaits = 0;
    std::thread audio ([&] {
        float l[512], r[512];
        double q = 0.0;
        while (run)
        {
            std::fill (l, l + 512, 0.0f);
            std::fill (r, r + 512, 0.0f);
            // Read once per block, so a block that straddles the start or end of a load is counted
            // wholly on one side.
            const bool during = loading;
            rusage ru0;
            getrusage (RUSAGE_THREAD, &ru0);
            const double c0 = cpuNow();
            const auto t0 = std::chrono::steady_clock::now();
            p.process (124.0, q, true, l, r, 512, 1.0f, 0.0f, 1.0f, 0.35f);
            const double us = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - t0).count();
            const double cpu = cpuNow() - c0;
            rusage ru1;
            getrusage (RUSAGE_THREAD, &ru1);
            // Minor plus major page faults inside this one process call. ru_nvcsw counts voluntary
            // context switches, the times the thread gave up the processor within the block.
            const long faults = ru1.ru_minflt - ru0.ru_minflt + ru1.ru_majflt - ru0.ru_majflt;
            totalFaults += faults;
            totalWaits += ru1.ru_nvcsw - ru0.ru_nvcsw;
            if (cpu > worstCpu)
            {
                worstCpu = cpu;
                worstCpuBlock = blocks;
                worstCpuLoading = during;
                worstCpuFaults = faults;
            }
            // Wall times during a load are kept for the median and 99th percentile. The longest
            // wall time goes to the idle or the loading maximum by the same flag.
            if (during) wallLoading.push_back (us);
            (during ? worstLoading : worstIdle) = std::max (during ? worstLoading : worstIdle, us);
            // Advances twenty times the beats a 512-frame block spans at 124 bpm: 512 × 124 / 60 /
            // 48000 ≈ 0.022, so about 0.44 beats per block.
            q += 512 * 124.0 / 60.0 / 48000.0 * 20.0;
            ++blocks;
            // Blocks are spaced by a 0.5 ms pause rather than run back to back.
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });
    for (int round = 0; round < 3; ++round)
    {
        loading = true;
        const auto t0 = std::chrono::steady_clock::now();
        p.load ({ folder }, pool, alive);
        // Polls every 5 ms until the player stops reporting a load. The 300 ms pause after each
        // load records idle blocks between rounds.
        while (p.isLoading())
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        loading = false;
        std::printf ("load %d: %d loops in %.1f s\n", round, p.numLoops(),
                     std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count());
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        // Clearing after the second load means the third starts right after a clear.
        if (round == 1)
            p.clear();
    }
    run = false;
    audio.join();
    std::sort (wallLoading.begin(), wallLoading.end());
    // Indices into the sorted times: for 1000 blocks the median is element 500 and the 99th
    // percentile element 990.
    if (! wallLoading.empty())
        std::printf ("during load: %zu blocks, median %.1f us, 99th %.1f us; longest block in thread CPU time %.1f us (block %ld, %s, %ld page faults; %ld in all blocks; %ld waits inside a block)\n", wallLoading.size(),
                     wallLoading[wallLoading.size() / 2], wallLoading[wallLoading.size() * 99 / 100], worstCpu, worstCpuBlock, worstCpuLoading ? "during a load" : "idle", worstCpuFaults, totalFaults, totalWaits);
    std::printf ("blocks %ld, longest block idle %.1f us, during load %.1f us (512 frames = %.0f us)\n", blocks,
                 worstIdle, worstLoading, 512 / 48000.0 * 1e6);
}
