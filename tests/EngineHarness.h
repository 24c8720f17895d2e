/*
 * Helpers for the engine tests. runEngine drives an sj::Engine over stereo buffers block by block
 * and gathers the onset events its view publishes. place mixes a sound into a buffer at a frame,
 * and sounds builds short, repeatable 48 kHz test sounds from fixed seeds.
 */
#pragma once

#include "engine/Engine.h"

#include <cmath>
#include <memory>
#include <random>
#include <vector>

// Runs an engine over a stereo signal in blocks and collects every display event it publishes.
struct EngineRun
{
    std::vector<float> l, r;
    std::vector<sj::OnsetEvent> events;
};

// Uses the given engine, or builds one prepared at sr. After each block it walks the view's event
// ring from the last write index it saw up to the current one, wrapping at kNumViewEvents.
inline EngineRun runEngine (const sj::Params& p, std::vector<float> l, std::vector<float> r, double bpm = 120.0,
                            double sr = 48000.0, int block = 512, double startBeat = 0.0, bool playing = true,
                            sj::Engine* engine = nullptr)
{
    std::unique_ptr<sj::Engine> owned;
    if (engine == nullptr)
    {
        owned = std::make_unique<sj::Engine>();
        owned->prepare (sr, 5);
        engine = owned.get();
    }
    EngineRun run;
    int lastWrite = 0;
    // Starting from the write index already present keeps events published before this run out of
    // the result.
    engine->readView ([&] (const sj::View& v) { lastWrite = v.eventWrite; });
    const int n = (int) l.size();
    for (int o = 0; o < n; o += block)
    {
        const int c = std::min (block, n - o);
        // Each block's beat is startBeat plus its offset in beats, o * bpm / 60 / sr.
        engine->process (p, bpm, startBeat + o * bpm / 60.0 / sr, playing, l.data() + o, r.data() + o, c);
        engine->readView ([&] (const sj::View& v) {
            for (int w = lastWrite; w != v.eventWrite; w = (w + 1) % sj::kNumViewEvents)
                run.events.push_back (v.events[w]);
            lastWrite = v.eventWrite;
        });
    }
    // The buffers were processed in place and now hold the output.
    run.l = std::move (l);
    run.r = std::move (r);
    return run;
}

// The mono overload sends the same signal to both channels.
inline EngineRun runEngine (const sj::Params& p, const std::vector<float>& mono, double bpm = 120.0, double sr = 48000.0)
{
    return runEngine (p, mono, mono, bpm, sr);
}

// Adds a sound into a signal at a frame.
inline void place (std::vector<float>& x, const std::vector<float>& sound, int at, float gain = 1.0f)
{
    // Skips any part of the sound that falls before frame 0 or past the end, so at may be negative
    // or close to the end.
    for (size_t i = 0; i < sound.size() && at + (int) i < (int) x.size(); ++i)
        if (at + (int) i >= 0)
            x[(size_t) at + i] += gain * sound[i];
}

namespace sounds
{
constexpr double kRate = 48000.0;
constexpr float kPi = 3.14159265f;

// Noise through a one-pole high-pass (bright) or low-pass (dull), with an exponential decay.
inline std::vector<float> noiseBurst (double ms, double decayMs, double cutoffHz, bool highPass, float level,
                                      double attackMs = 0.0, unsigned seed = 11)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> g (0.0f, 1.0f);
    const int n = (int) (ms * kRate / 1000.0);
    // The one-pole coefficient is 1 - exp(-2π fc / rate); 4000 Hz gives about 0.41.
    const float c = (float) (1.0 - std::exp (-2.0 * 3.14159265 * cutoffHz / kRate));
    std::vector<float> x ((size_t) n);
    float lp = 0.0f, lp2 = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float w = g (rng);
        lp += (w - lp) * c;
        // Two one-pole low-passes in a row: the high-pass output is the raw noise minus the first
        // stage, and the low-pass output is the second stage.
        lp2 += (lp - lp2) * c;
        const double t = i * 1000.0 / kRate;
        // A linear rise over attackMs, then an exponential decay counted from the attack's end;
        // with attackMs at 0 the decay starts at once.
        const double env = (attackMs > 0.0 && t < attackMs ? t / attackMs : 1.0)
                           * std::exp (-std::max (0.0, t - attackMs) / decayMs);
        x[(size_t) i] = level * (float) env * (highPass ? w - lp : lp2);
    }
    return x;
}

// A decaying tone with a few harmonics.
inline std::vector<float> tone (double ms, double f0, double decayMs, float level, int harmonics = 3)
{
    const int n = (int) (ms * kRate / 1000.0);
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / kRate;
        double s = 0.0;
        for (int h = 1; h <= harmonics; ++h)
            s += std::sin (2.0 * 3.14159265358979 * f0 * h * t) / h;
        // A 2 ms linear rise at the start.
        const double attack = std::min (1.0, t * 1000.0 / 2.0);
        x[(size_t) i] = level * (float) (attack * s * std::exp (-t * 1000.0 / decayMs));
    }
    return x;
}

// A kick: a falling sine starting at 90 Hz and settling at 50 Hz.
inline std::vector<float> kick (float level)
{
    const int n = (int) (0.9 * kRate);
    std::vector<float> x ((size_t) n);
    double ph = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / kRate;
        // The frequency falls from 90 Hz toward 50 Hz with a 30 ms time constant; accumulating the
        // phase keeps the sweep continuous.
        ph += 2.0 * 3.14159265358979 * (50.0 + 40.0 * std::exp (-t / 0.03)) / kRate;
        x[(size_t) i] = level * (float) (std::sin (ph) * std::exp (-t / 0.12));
    }
    return x;
}

// A two-sample impulse: level, then half of it with the sign flipped.
inline std::vector<float> click (float level) { return { level, -0.5f * level }; }
} // namespace sounds
