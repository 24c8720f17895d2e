#include "Room.h"

#include <algorithm>
#include <cmath>

namespace sj
{
namespace
{
    int pow2Above (int n)
    {
        int len = 1;
        while (len <= n)
            len <<= 1;
        return len;
    }
} // namespace

void Room::prepare (double sr)
{
    sampleRate = sr;
    for (auto& c : combs)
        c.prepare (pow2Above ((int) (sr / 40.0) + 11) - 4);
    for (auto& l : lines)
        l.prepare (pow2Above ((int) (0.25 * sr) + 3) - 4);
    combDamp4 = lineDamp = vk::Float4 {};
    combDamp4th = 0.0f;
    silence = 0;
    sleeping = false;
    tuned = false;
    tuneRoom (0, 0, 0.5f, 0.5f);
}

void Room::tuneRoom (int ackord, int tonart, float storlek, float rummorker) noexcept
{
    // Called every block: the powers and divisions wait for a change.
    const Tuning wanted { ackord, tonart, storlek, rummorker };
    if (tuned && wanted.ackord == tuning.ackord && wanted.tonart == tuning.tonart && wanted.storlek == tuning.storlek
        && wanted.rummorker == tuning.rummorker)
        return;
    tuning = wanted;
    tuned = true;
    const int* notes = kChordNotes[std::clamp (ackord, 0, 4)];
    int run = kChunk;
    for (int i = 0; i < 5; ++i)
    {
        const int note = 48 + tonart + notes[i];
        const double f = 440.0 * std::exp2 ((note - 69) / 12.0);
        combDelays[i] = (float) std::min (sampleRate / f, (double) (combs[i].getMask() - 4));
        combTaps[i] = vk::RunDelay::tapAt (std::max (combDelays[i], 1.0f));
        run = std::min (run, vk::RunDelay::runFor (combTaps[i]));
    }
    combFeedback = 0.11f * storlek + 0.86f;
    lineFeedback = 0.33f * storlek + 0.6f;
    damping = 0.75f * rummorker + 0.15f;
    const double ms[4] { 29.7, 37.1, 41.3, 53.9 };
    for (int j = 0; j < 4; ++j)
    {
        const auto d = (float) std::min (ms[j] * sampleRate / 1000.0 * (1.4 * storlek + 0.6),
                                         (double) (lines[j].getMask() - 4));
        lineTaps[j] = vk::RunDelay::tapAt (std::max (d, 1.0f));
        run = std::min (run, vk::RunDelay::runFor (lineTaps[j]));
    }
    maxRun = std::max (run, 1);
}

// The combs' and lines' reads of the run come first, as straight loops, and with them all
// that depends on nothing else: the comb sum, the lines' mean and the output taps. Then the
// damping, frame by frame; then the writes. Per frame this computes what
// reading and writing each line frame by frame would.
[[gnu::always_inline]] inline void Room::awakeRun (const float* in, float* outL, float* outR, int n) noexcept
{
    float r[5][kChunk], q[4][kChunk], d[5][kChunk], s[4][kChunk];
    float sums[kChunk], sends[kChunk];
    for (int j = 0; j < 5; ++j)
        combs[j].readRun (combTaps[j], n, r[j]);
    for (int j = 0; j < 4; ++j)
        lines[j].readRun (lineTaps[j], n, q[j]);
    for (int t = 0; t < n; ++t)
    {
        const float sum = ((((r[0][t] + r[1][t]) + r[2][t]) + r[3][t]) + r[4][t]) * 0.2f;
        sums[t] = sum;
        const float mean = 0.5f * (((q[0][t] + q[1][t]) + q[2][t]) + q[3][t]);
        sends[t] = 0.3f * in[t];
        outL[t] = 0.7f * (0.5f * (q[0][t] + q[2][t]) + 0.3f * sum);
        outR[t] = 0.7f * (0.5f * (q[1][t] + q[3][t]) + 0.3f * sum);
        // The lines' damping filters take them less their mean.
        for (int j = 0; j < 4; ++j)
            q[j][t] -= mean;
    }

    // Nine filters side by side, one scalar state each: packed into vectors they would cost a
    // shuffle per sample in and out, and the shuffles, not the arithmetic, set the pace.
    const float keep = 1.0f - damping, combGain = combFeedback, lineGain = lineFeedback;
    float d0 = combDamp4[0], d1 = combDamp4[1], d2 = combDamp4[2], d3 = combDamp4[3], d4 = combDamp4th;
    float s0 = lineDamp[0], s1 = lineDamp[1], s2 = lineDamp[2], s3 = lineDamp[3];
    for (int t = 0; t < n; ++t)
    {
        d[0][t] = d0 += keep * (r[0][t] - d0);
        d[1][t] = d1 += keep * (r[1][t] - d1);
        d[2][t] = d2 += keep * (r[2][t] - d2);
        d[3][t] = d3 += keep * (r[3][t] - d3);
        d[4][t] = d4 += keep * (r[4][t] - d4);
        s[0][t] = s0 += keep * (q[0][t] - s0);
        s[1][t] = s1 += keep * (q[1][t] - s1);
        s[2][t] = s2 += keep * (q[2][t] - s2);
        s[3][t] = s3 += keep * (q[3][t] - s3);
    }
    combDamp4 = vk::Float4 { d0, d1, d2, d3 };
    lineDamp = vk::Float4 { s0, s1, s2, s3 };
    combDamp4th = d4;

    // What goes back into the delays is worked out as it is written.
    for (int j = 0; j < 5; ++j)
        combs[j].writeRun (d[j], combGain, in, n);
    lines[0].writeRun (s[0], lineGain, sums, n);
    lines[1].writeRun (s[1], lineGain, sums, n);
    lines[2].writeRun (s[2], lineGain, sends, n);
    lines[3].writeRun (s[3], lineGain, sends, n);
}

VK_ALSO_AVX2
void Room::processRun (const float* in, float* outL, float* outR, int n) noexcept
{
    const auto sleepAfter = (int64_t) (6.0 * sampleRate);
    for (int i = 0; i < n;)
    {
        // After six seconds of silence the room sleeps: nothing is written or read until a
        // sound wakes it.
        if (std::abs (in[i]) < 1e-9f && silence > sleepAfter)
        {
            sleeping = true;
            outL[i] = outR[i] = 0.0f;
            ++i;
            continue;
        }
        sleeping = false;
        const int limit = std::min (n - i, maxRun);
        int m = 0;
        if (silence + limit <= sleepAfter)
        {
            // The room cannot fall asleep within these frames: the count of quiet frames is
            // what follows the last audible one, found without a chain from frame to frame.
            int lastAudible = -1;
            for (int t = 0; t < limit; ++t)
                lastAudible = ! (std::abs (in[i + t]) < 1e-6f) ? t : lastAudible;
            silence = lastAudible < 0 ? silence + limit : limit - 1 - lastAudible;
            m = limit;
        }
        else
        {
            do
            {
                const float level = std::abs (in[i + m]);
                if (level < 1e-9f && silence > sleepAfter)
                    break;
                silence = level < 1e-6f ? silence + 1 : 0;
            } while (++m < limit);
        }
        awakeRun (in + i, outL + i, outR + i, m);
        i += m;
    }
}

} // namespace sj
