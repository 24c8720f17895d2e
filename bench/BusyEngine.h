#pragma once

// What the engine benchmark, the profiling driver and scripts/speed.sh share: the demo loop
// and the settings that keep every section busy on it with the valve wide open.

#include "engine/Params.h"

#include <sndfile.h>

#include <vector>

struct DemoLoop
{
    std::vector<float> l, r;
    double rate = 44100.0;
};

inline const DemoLoop& demoLoop()
{
    static const DemoLoop loop = [] {
        DemoLoop lp;
        SF_INFO info {};
        SNDFILE* f = sf_open (SPJALL_DEMO_LOOP, SFM_READ, &info);
        if (f == nullptr)
            return lp;
        std::vector<float> frames ((size_t) (info.frames * info.channels));
        sf_readf_float (f, frames.data(), info.frames);
        sf_close (f);
        lp.rate = info.samplerate;
        for (sf_count_t i = 0; i < info.frames; ++i)
        {
            lp.l.push_back (frames[(size_t) (i * info.channels)]);
            lp.r.push_back (frames[(size_t) (i * info.channels + (info.channels > 1 ? 1 : 0))]);
        }
        return lp;
    }();
    return loop;
}

// Valve wide open; throws of the loop's KLICK and TICK hits, a loud room, many ghost notes
// and weak-hit removals, automatic freezes, the full link ring send. Breathing, tape and
// echo feedback keep their defaults, which are already on. scripts/speed.sh sets the same.
inline sj::Params busyParams()
{
    sj::Params p;
    p.spjall = 1.0f;
    p.kast = 0.9f;
    p.kastBox[0] = p.kastBox[1] = true;
    p.rum = 0.8f;
    p.stoka = 0.9f;
    p.isbildning = 1.0f;
    p.slinga = 1.0f;
    return p;
}
