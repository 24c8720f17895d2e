/*
 * Collects each finished run's time per item in nanoseconds while the console reporter prints the
 * runs, then prints one line per benchmark with that time and its multiple of the named baseline
 * once all benchmarks are done. Runs are keyed by their full benchmark name, so the baseline
 * string must match it exactly, suffixes such as iterations included.
 */
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Console output plus, at the end, each benchmark's time per `unit` (its time per iteration
// divided by itemsPerIteration) and its ratio to the baseline benchmark of the same run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter (std::string baseline, std::string baselineText, double itemsPerIteration, std::string unit)
        : baseline (std::move (baseline)), baselineText (std::move (baselineText)), items (itemsPerIteration),
          unit (std::move (unit))
    {
    }

    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        // Skipped and errored runs are left out, and a later run with the same name replaces the
        // earlier one. Example: 51200 ns per iteration with 512 items per iteration gives 100 ns
        // per item.
        for (const auto& run : runs)
            if (run.iterations > 0 && ! run.error_occurred)
                ns[run.benchmark_name()] = run.GetAdjustedRealTime() * nanosecondsPer (run.time_unit) / items;
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto base = ns.find (baseline);
        // The map iterates in name order. The ratio is printed only when the baseline was recorded
        // with a nonzero time, and never on the baseline's own line.
        for (const auto& [name, value] : ns)
        {
            std::printf ("%-32s %14.3f ns/%s", name.c_str(), value, unit.c_str());
            if (base != ns.end() && base->second > 0 && name != base->first)
                std::printf ("  = %.0f x %s", value / base->second, baselineText.c_str());
            std::printf ("\n");
        }
    }

private:
    static double nanosecondsPer (benchmark::TimeUnit u)
    {
        switch (u)
        {
            case benchmark::kMicrosecond: return 1e3;
            case benchmark::kMillisecond: return 1e6;
            case benchmark::kSecond: return 1e9;
            // Nanoseconds, and any other unit, count as 1 ns.
            default: return 1.0;
        }
    }

    std::string baseline, baselineText;
    double items;
    std::string unit;
    std::map<std::string, double> ns;
};
