#include "GrooveAnalysis.h"

#include "family/Crossover.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace sj
{
namespace
{
    // The effect moves only what lies above its 120 Hz split, so the groove is read from that
    // band too; a kick's body would only smear its timing. Above the split, drum bodies and
    // the cymbals, clicks and snare noise over 3 kHz are watched apart, so a hat still shows
    // its rise over a held pad or bass.
    constexpr double kSplitHz = 120.0, kTopHz = 3000.0;
    constexpr int kBands = 2;

    // Dance loops live here. The range is one octave, so doubling or halving a bar count
    // always leaves it, and only counts of another ratio (3 against 4, 5 against 4) compete.
    constexpr double kMinBpm = 85.0, kMaxBpm = 170.0, kBpmSlack = 0.005;
    constexpr double kMaxSeconds = 64.0;
    constexpr int kMinHits = 4;

    // Hits played by hand miss their sixteenth by 0.03..0.1 on average, hits read on a wrong
    // bar count by 0.15..0.3, so a count that is not a power of two has to fit this much better
    // to beat 1, 2, 4 or 8 bars, which nearly every loop is.
    constexpr double kOddCountPenalty = 0.05;
    // Hits scattered at random miss by 0.25, a loop cut to the wrong length by about 0.2,
    // a hard triplet swing on every other hit by 0.17.
    constexpr double kMaxMiss = 0.2;

    // Between two sixteenths (a 32nd, an echo) a hit says nothing about either.
    constexpr double kMaxOffset = 0.4;

    // Accent falls by 1 over this many dB under the loudest slot; the floor keeps every played
    // slot audible.
    constexpr double kAccentRangeDb = 30.0;
    constexpr float kMinAccent = 0.2f, kEmptyAccent = 0.45f;
    constexpr float kMaxGhost = 0.16f, kEmptyGhost = 0.03f;

    struct Hit
    {
        double seconds = 0.0;
        double level = 0.0; // linear, the energy the hit adds over its first 10 ms
    };

    int64_t wrap (int64_t i, int64_t n) noexcept
    {
        const int64_t r = i % n;
        return r < 0 ? r + n : r;
    }

    // One band of the loop. A loop's start is heard right after its end, so every window
    // wraps around. Energy sums are kept per block, not per frame, to keep a minute at high
    // sample rates in memory.
    class LoopBand
    {
    public:
        LoopBand (std::vector<float> samples, int64_t blockFrames)
            : x (std::move (samples)), block (blockFrames), blocks ((size() + block - 1) / block), sums ((size_t) blocks + 1, 0.0)
        {
            for (int64_t k = 0; k < blocks; ++k)
                sums[(size_t) k + 1] = sums[(size_t) k] + sumSquares (k * block, std::min ((k + 1) * block, size()));
        }

        int64_t size() const noexcept { return (int64_t) x.size(); }
        int64_t numBlocks() const noexcept { return blocks; }
        float at (int64_t i) const noexcept { return x[(size_t) wrap (i, size())]; }

        /// Mean energy over blocks [a, b), b - a no more than the block count.
        double blockMean (int64_t a, int64_t b) const noexcept
        {
            if (b <= a)
                return 0.0;
            const int64_t s = wrap (a, blocks), e = s + (b - a);
            double sum = 0.0, frames = 0.0;
            auto take = [&] (int64_t from, int64_t to) {
                sum += sums[(size_t) to] - sums[(size_t) from];
                frames += (double) (std::min (to * block, size()) - from * block);
            };
            if (e <= blocks)
                take (s, e);
            else
            {
                take (s, blocks);
                take (0, e - blocks);
            }
            return frames > 0.0 ? std::max (0.0, sum) / frames : 0.0;
        }

        /// Mean energy over frames [a, b); meant for windows of a few milliseconds.
        double meanEnergy (int64_t a, int64_t b) const noexcept
        {
            double sum = 0.0;
            for (int64_t i = a; i < b; ++i)
                sum += (double) at (i) * at (i);
            return b > a ? sum / (double) (b - a) : 0.0;
        }

        float peak (int64_t a, int64_t b) const noexcept
        {
            float p = 0.0f;
            for (int64_t i = a; i < b; ++i)
                p = std::max (p, std::abs (at (i)));
            return p;
        }

    private:
        double sumSquares (int64_t a, int64_t b) const noexcept
        {
            double sum = 0.0;
            for (int64_t i = a; i < b; ++i)
                sum += (double) x[(size_t) i] * x[(size_t) i];
            return sum;
        }

        std::vector<float> x;
        int64_t block, blocks;
        std::vector<double> sums;
    };

    /// Finite, peak-normalised bands; empty when there is nothing to hear.
    std::vector<LoopBand> splitBands (const float* mono, int64_t frames, double sampleRate, int64_t block)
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
        // The tail goes through first so the filters start in the state a looping playback
        // would leave them in.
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
        std::vector<LoopBand> bands;
        bands.emplace_back (std::move (a), block);
        bands.emplace_back (std::move (b), block);
        return bands;
    }

    // Each band compares the energy just after a moment with the energy just before it.
    // Drum bodies need 10 ms to average out their low ripple; above 3 kHz 4 ms is already
    // steady, and a soft hat on the ring of the last one rises by only 6 dB or so.
    struct BandSetting
    {
        double window;
        double riseDb;
    };
    constexpr BandSetting kBandSetting[kBands] = { { 0.010, 8.0 }, { 0.004, 6.0 } };

    std::vector<Hit> findHits (const std::vector<LoopBand>& bands, double sampleRate, int64_t hop)
    {
        const int64_t n = bands[0].size(), steps = bands[0].numBlocks();
        auto frames = [&] (double seconds) { return std::max<int64_t> (1, std::llround (seconds * sampleRate)); };
        auto blocks = [&] (double seconds) { return std::max<int64_t> (1, std::llround (seconds * sampleRate / (double) hop)); };
        const int64_t gap = blocks (0.001);

        std::vector<double> now[kBands];
        double loudest = 0.0;
        for (int b = 0; b < kBands; ++b)
        {
            const int64_t w = std::min (blocks (kBandSetting[b].window), steps);
            now[b].resize ((size_t) steps);
            for (int64_t k = 0; k < steps; ++k)
            {
                now[b][(size_t) k] = bands[(size_t) b].blockMean (k, k + w);
                loudest = std::max (loudest, now[b][(size_t) k]);
            }
        }
        if (!(loudest > 0.0))
            return {};

        // A band only counts where it is no more than 45 dB below the loudest moment; the
        // detector follows whichever band rises furthest past its own threshold.
        const double floor = loudest * std::pow (10.0, -4.5);
        const double eps = loudest * 1.0e-5;
        std::vector<double> excess ((size_t) steps, -1000.0);
        for (int64_t k = 0; k < steps; ++k)
            for (int b = 0; b < kBands; ++b)
            {
                const double e = now[b][(size_t) k];
                if (e < floor)
                    continue;
                const int64_t w = std::min (blocks (kBandSetting[b].window), steps);
                const double past = bands[(size_t) b].blockMean (k - gap - w, k - gap);
                const double r = 10.0 * std::log10 ((e + eps) / (past + eps)) - kBandSetting[b].riseDb;
                excess[(size_t) k] = std::max (excess[(size_t) k], r);
            }

        // Only the steepest rise within 30 ms counts, so one hit is one hit.
        const int64_t radius = std::min (steps / 2, blocks (0.03));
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
            // the same for soft and loud hits. Of the bands the hit at least doubles, the
            // earliest wins, so a kick is not timed by the cymbal over it.
            const int64_t t = k * hop;
            const int64_t from = t - frames (0.008), to = t + frames (0.012);
            int64_t onset = to;
            for (const auto& band : bands)
            {
                const float crest = band.peak (t, to);
                const float under = band.peak (t - frames (0.03), from);
                if (!(crest > 2.0f * under))
                    continue;
                const float threshold = under + 0.25f * (crest - under);
                for (int64_t i = from; i < onset; ++i)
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
            for (const auto& band : bands)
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

    /// Level-weighted mean distance of the hits from the nearest sixteenth, in sixteenths.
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

    /// The bar count whose tempo is a dance tempo and whose grid the hits fit best; 0 if the
    /// hits fit none.
    int chooseBars (const std::vector<Hit>& hits, double seconds)
    {
        int best = 0;
        double bestScore = 0.0;
        const int first = std::max (1, (int) std::ceil (seconds * kMinBpm * (1.0 - kBpmSlack) / 240.0));
        const int last = (int) std::floor (seconds * kMaxBpm * (1.0 + kBpmSlack) / 240.0);
        for (int bars = first; bars <= last; ++bars)
        {
            const bool powerOfTwo = (bars & (bars - 1)) == 0;
            const double miss = gridMiss (hits, seconds / (16.0 * bars));
            const double score = miss + (powerOfTwo ? 0.0 : kOddCountPenalty);
            if (miss <= kMaxMiss && (best == 0 || score < bestScore))
            {
                best = bars;
                bestScore = score;
            }
        }
        return best;
    }

    struct Slot
    {
        double weight = 0.0, weightedOffset = 0.0, level = 0.0;
        int count = 0;
        std::vector<bool> played; // per bar
    };

    /// Folds the hits onto one bar of sixteenths; false when none sits near a sixteenth.
    bool fold (const std::vector<Hit>& hits, int bars, double seconds, vk::Dna& dna)
    {
        const double sixteenth = seconds / (16.0 * bars);
        Slot slots[16];
        for (auto& s : slots)
            s.played.assign ((size_t) bars, false);

        for (const auto& h : hits)
        {
            const double p = h.seconds / sixteenth;
            const double nearest = std::nearbyint (p);
            const double offset = p - nearest;
            if (std::abs (offset) > kMaxOffset)
                continue;
            const int64_t index = wrap ((int64_t) nearest, 16 * (int64_t) bars);
            Slot& s = slots[index % 16];
            // Level-weighted, so a faint bleed or echo does not drag the slot off the hit
            // that carries it.
            s.weight += h.level;
            s.weightedOffset += h.level * offset;
            s.level += h.level;
            ++s.count;
            s.played[(size_t) (index / 16)] = true;
        }

        double loudest = 0.0;
        for (const auto& s : slots)
            if (s.count > 0)
                loudest = std::max (loudest, s.level / s.count);
        if (!(loudest > 0.0))
            return false;

        // Accent follows the level in dB, as it is heard, so a hat 12 dB under the snare
        // gets about 0.6, where the built-in templates put their off-beats.
        float softest = 1.0f;
        for (int i = 0; i < 16; ++i)
        {
            const Slot& s = slots[i];
            if (s.count == 0)
                continue;
            const double db = 20.0 * std::log10 (s.level / s.count / loudest);
            const float accent = std::clamp ((float) (1.0 + db / kAccentRangeDb), kMinAccent, 1.0f);
            int playedBars = 0;
            for (bool b : s.played)
                playedBars += b ? 1 : 0;

            // The softer a slot is played, or the fewer bars play it, the more it is a ghost
            // slot; a strong hit in every bar is none.
            const float weak = std::clamp ((0.8f - accent) / 0.5f, 0.0f, 1.0f);
            const float irregular = 1.0f - (float) playedBars / (float) bars;
            dna.timing[i] = (float) (s.weightedOffset / s.weight);
            dna.accent[i] = accent;
            dna.ghostChance[i] = kMaxGhost * (1.0f - (1.0f - weak) * (1.0f - irregular));
            softest = std::min (softest, accent);
        }

        // Nothing was played on an empty slot, so nothing there should stand out above the
        // softest hit the loop does have; but it is not silenced either, or whatever lands
        // there later would vanish. Its ghost weight stays under the 0.05 that spares weak
        // hits, since the player left it empty.
        for (int i = 0; i < 16; ++i)
            if (slots[i].count == 0)
            {
                dna.timing[i] = 0.0f;
                dna.accent[i] = std::min (kEmptyAccent, softest);
                dna.ghostChance[i] = kEmptyGhost;
            }
        return true;
    }
} // namespace

GrooveResult analyseGroove (const float* mono, int64_t frames, double sampleRate)
{
    GrooveResult result;
    if (mono == nullptr || frames <= 0 || !(sampleRate >= 8000.0 && sampleRate <= 384000.0))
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
    if (seconds * kMaxBpm * (1.0 + kBpmSlack) / 240.0 < 1.0)
    {
        result.error = "loop is shorter than one bar at 170 BPM";
        return result;
    }

    const int64_t hop = std::max<int64_t> (1, std::llround (0.0005 * sampleRate));
    const auto bands = splitBands (mono, frames, sampleRate, hop);
    if (bands.empty())
    {
        result.error = "loop is silent";
        return result;
    }

    const auto hits = findHits (bands, sampleRate, hop);
    result.hits = (int) hits.size();
    if (hits.empty())
    {
        result.error = "no hits found";
        return result;
    }
    if (result.hits < kMinHits)
    {
        result.error = "too few hits";
        return result;
    }

    const int bars = chooseBars (hits, seconds);
    if (bars == 0)
    {
        result.error = "length is not a whole number of bars at 85-170 BPM";
        return result;
    }
    if (!fold (hits, bars, seconds, result.dna))
    {
        result.error = "hits do not sit on a sixteenth grid";
        return result;
    }
    result.ok = true;
    result.bars = bars;
    result.bpm = 240.0 * bars / seconds;
    return result;
}
} // namespace sj
