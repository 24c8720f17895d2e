#include "GrooveAnalysis.h"

#include "family/Crossover.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace sj
{
namespace
{
    // The effect moves only what lies above its 120 Hz split, so the groove is read from that
    // band too; a kick's body would only smear its timing.
    constexpr double kSplitHz = 120.0;

    // Dance loops live here; one octave wide, so doubling or halving the bar count always
    // leaves it and only counts of another ratio (3 against 4, 5 against 4...) compete.
    constexpr double kMinBpm = 85.0, kMaxBpm = 170.0;
    constexpr double kMaxSeconds = 64.0;
    constexpr int kMaxBars = 64;
    constexpr int kMinHits = 4;

    struct Hit
    {
        double seconds = 0.0;
        double level = 0.0; // linear RMS of the first 10 ms in the analysed band
    };

    int64_t wrap (int64_t i, int64_t n) noexcept
    {
        const int64_t r = i % n;
        return r < 0 ? r + n : r;
    }

    // A loop's start is heard right after its end, so every window wraps around.
    class LoopSignal
    {
    public:
        explicit LoopSignal (std::vector<float> band) : x (std::move (band)), sums (x.size() + 1, 0.0)
        {
            for (size_t i = 0; i < x.size(); ++i)
                sums[i + 1] = sums[i] + (double) x[i] * x[i];
        }

        int64_t size() const noexcept { return (int64_t) x.size(); }
        float at (int64_t i) const noexcept { return x[(size_t) wrap (i, size())]; }

        /// Mean energy over [a, b); b - a must not exceed the length.
        double meanEnergy (int64_t a, int64_t b) const noexcept
        {
            const int64_t n = size(), len = b - a;
            if (len <= 0)
                return 0.0;
            const int64_t s = wrap (a, n), e = s + len;
            const double sum = e <= n ? sums[(size_t) e] - sums[(size_t) s]
                                      : (sums[(size_t) n] - sums[(size_t) s]) + sums[(size_t) (e - n)];
            return std::max (0.0, sum) / (double) len;
        }

        float peak (int64_t a, int64_t b) const noexcept
        {
            float p = 0.0f;
            for (int64_t i = a; i < b; ++i)
                p = std::max (p, std::abs (at (i)));
            return p;
        }

    private:
        std::vector<float> x;
        std::vector<double> sums;
    };

    // Two bands above the split: drum bodies below 3 kHz, hats, clicks and snare noise above,
    // so a hat is still heard rising over a held pad or bass.
    constexpr double kTopHz = 3000.0;
    constexpr int kBands = 2;

    /// Finite, peak-normalised copy split into the two bands; empty when there is nothing to hear.
    std::vector<LoopSignal> bands (const float* mono, int64_t frames, double sampleRate)
    {
        double peak = 0.0;
        for (int64_t i = 0; i < frames; ++i)
            if (std::isfinite (mono[i]))
                peak = std::max (peak, std::abs ((double) mono[i]));
        // Below -120 dBFS there is nothing a drum loop could be made of.
        if (peak < 1.0e-6)
            return {};

        const double gain = 1.0 / peak;
        auto sample = [&] (int64_t i) {
            const float v = mono[i];
            return std::isfinite (v) ? (float) (v * gain) : 0.0f;
        };

        vk::Crossover split, upper;
        split.prepare (kSplitHz, sampleRate);
        upper.prepare (kTopHz, sampleRate);
        float low, high, mid, top;
        // Run the tail through first so the filter state at the start is the one a looping
        // playback would have.
        const int64_t warm = std::min (frames, (int64_t) (0.5 * sampleRate));
        for (int64_t i = frames - warm; i < frames; ++i)
        {
            split.split (sample (i), low, high);
            upper.split (high, mid, top);
        }

        std::vector<float> a ((size_t) frames), b ((size_t) frames);
        for (int64_t i = 0; i < frames; ++i)
        {
            split.split (sample (i), low, high);
            upper.split (high, a[(size_t) i], b[(size_t) i]);
        }
        std::vector<LoopSignal> out;
        out.emplace_back (std::move (a));
        out.emplace_back (std::move (b));
        return out;
    }

    // Each band compares the energy just after a moment with the energy just before it.
    // Drum bodies need 10 ms to average out their low ripple; above 3 kHz 4 ms is already
    // steady, and a soft hat on the ring of the last one only rises by 6 dB or so.
    struct BandSetting
    {
        double window;
        double riseDb;
    };
    constexpr BandSetting kBandSetting[kBands] = { { 0.010, 8.0 }, { 0.004, 6.0 } };

    std::vector<Hit> findHits (const std::vector<LoopSignal>& x, double sampleRate)
    {
        const int64_t n = x[0].size();
        auto frames = [&] (double seconds) { return std::max<int64_t> (1, std::llround (seconds * sampleRate)); };
        const int64_t hop = frames (0.0005), gap = frames (0.001);
        const int64_t steps = n / hop;

        std::vector<double> now[kBands];
        double loudest = 0.0;
        for (int b = 0; b < kBands; ++b)
        {
            const int64_t w = frames (kBandSetting[b].window);
            now[b].resize ((size_t) steps);
            for (int64_t k = 0; k < steps; ++k)
            {
                now[b][(size_t) k] = x[(size_t) b].meanEnergy (k * hop, k * hop + w);
                loudest = std::max (loudest, now[b][(size_t) k]);
            }
        }
        if (!(loudest > 0.0))
            return {};

        // A band only counts where it is no more than 45 dB below the loudest moment; the
        // detector follows whichever band rises furthest past its own threshold.
        const double floor = loudest * std::pow (10.0, -4.5);
        const double eps = loudest * 1.0e-5;
        std::vector<double> excess ((size_t) steps, -100.0);
        for (int64_t k = 0; k < steps; ++k)
            for (int b = 0; b < kBands; ++b)
            {
                const double e = now[b][(size_t) k];
                if (e < floor)
                    continue;
                const int64_t t = k * hop, w = frames (kBandSetting[b].window);
                const double past = x[(size_t) b].meanEnergy (t - gap - w, t - gap);
                const double r = 10.0 * std::log10 ((e + eps) / (past + eps)) - kBandSetting[b].riseDb;
                excess[(size_t) k] = std::max (excess[(size_t) k], r);
            }

        // Only the steepest rise within 30 ms counts, so one hit is one hit.
        const int64_t radius = std::max<int64_t> (1, std::min (steps / 2, frames (0.03) / hop));
        std::vector<Hit> hits;
        for (int64_t k = 0; k < steps; ++k)
        {
            const double r = excess[(size_t) k];
            if (r < 0.0)
                continue;
            bool steepest = true;
            for (int64_t d = -radius; d <= radius && steepest; ++d)
            {
                const double o = excess[(size_t) wrap (k + d, steps)];
                steepest = d == 0 || (d < 0 ? o < r : o <= r);
            }
            if (!steepest)
                continue;

            // The onset is where the magnitude first climbs a quarter of the way from what was
            // already sounding to the new hit's peak: sample-accurate for a sharp attack and
            // unbiased by how loud the hit is. Of the bands the hit at least doubles, the
            // earliest wins, so a kick's click is not timed by the cymbal over it.
            const int64_t t = k * hop;
            const int64_t from = t - frames (0.008), to = t + frames (0.012);
            int64_t onset = t + to;
            for (const auto& band : x)
            {
                const float crest = band.peak (t, to);
                const float under = band.peak (t - frames (0.03), from);
                if (!(crest > 2.0f * under))
                    continue;
                const float threshold = under + 0.25f * (crest - under);
                for (int64_t i = from; i < std::min (to, onset); ++i)
                    if (std::abs (band.at (i)) >= threshold)
                    {
                        onset = i;
                        break;
                    }
            }
            if (onset >= to)
                onset = t;

            // A hit's level is the energy it adds, so a hat over a held pad is not credited
            // with the pad.
            double added = 0.0, total = 0.0;
            for (const auto& band : x)
            {
                const double e = band.meanEnergy (onset, onset + frames (0.01));
                added += std::max (0.0, e - band.meanEnergy (onset - frames (0.006), onset - frames (0.001)));
                total += e;
            }
            hits.push_back ({ (double) wrap (onset, n) / sampleRate, std::sqrt (std::max (added, 0.01 * total)) });
        }

        std::sort (hits.begin(), hits.end(), [] (const Hit& a, const Hit& b) { return a.seconds < b.seconds; });
        return hits;
    }

    double gridMiss (const std::vector<Hit>& hits, double sixteenth)
    {
        double sum = 0.0, weight = 0.0;
        for (const auto& h : hits)
        {
            const double p = h.seconds / sixteenth;
            sum += h.level * std::abs (p - std::nearbyint (p));
            weight += h.level;
        }
        return weight > 0.0 ? sum / weight : 0.5;
    }

    double selfSimilarity (const std::vector<Hit>& hits, double lag, double seconds, double sigma)
    {
        double sum = 0.0, norm = 0.0;
        for (const auto& a : hits)
        {
            norm += a.level * a.level;
            for (const auto& b : hits)
            {
                double d = std::fmod (b.seconds - a.seconds - lag, seconds);
                if (d > 0.5 * seconds) d -= seconds;
                if (d < -0.5 * seconds) d += seconds;
                sum += a.level * b.level * std::exp (-0.5 * d * d / (sigma * sigma));
            }
        }
        return norm > 0.0 ? sum / norm : 0.0;
    }
} // namespace

GrooveResult analyseGroove (const float* mono, int64_t frames, double sampleRate)
{
    GrooveResult result;
    if (mono == nullptr || frames <= 0 || !(sampleRate >= 8000.0 && sampleRate <= 1.0e6))
    {
        result.error = "no audio";
        return result;
    }
    const double seconds = (double) frames / sampleRate;
    if (seconds > kMaxSeconds)
    {
        result.error = "loop is longer than 64 seconds";
        return result;
    }
    if (seconds * kMaxBpm / 240.0 < 0.99)
    {
        result.error = "loop is shorter than one bar";
        return result;
    }

    const auto x = bands (mono, frames, sampleRate);
    if (x.empty())
    {
        result.error = "loop is silent";
        return result;
    }
    const auto hits = findHits (x, sampleRate);
    result.hits = (int) hits.size();
    for (auto& h : hits)
        std::printf ("hit %.5f %.1f dB\n", h.seconds, 20 * std::log10 (h.level));
    for (int n = 1; n <= kMaxBars; ++n)
    {
        const double bpm = 240.0 * n / seconds;
        if (bpm < kMinBpm * 0.995 || bpm > kMaxBpm * 1.005) continue;
        const double six = seconds / (16 * n);
        std::printf ("  n=%2d bpm=%7.2f miss=%.3f beat=%.3f half=%.3f eighth=%.3f\n", n, bpm, gridMiss (hits, six),
            selfSimilarity (hits, 4 * six, seconds, 0.06 * six), selfSimilarity (hits, 8 * six, seconds, 0.06 * six), selfSimilarity (hits, 2 * six, seconds, 0.06 * six));
    }
    return result;
}
} // namespace sj
