#pragma once

#include "Float4.h"
#include "Svf.h"
#include "Svf4.h"

namespace vk
{
// A stereo low-pass section feeding a stereo high-pass section, the four Svf sections held as
// the lanes of one Svf4: low left, low right, high left, high right. Over a run, one vector
// tick carries the low-pass of frame t and the high-pass of frame t - 1, so a frame costs one
// tick where the two sections one after the other cost two. Lane by lane the arithmetic is
// Svf's: the output is bit for bit that of the two sections in turn.
class SvfPair
{
public:
    static constexpr int kMaxRun = 128;

    /// New coefficients from frame `frame` of a run on: the low section's and the high section's.
    struct Retune
    {
        int frame = 0;
        Svf low, high;
    };

    void setLow (const Svf& section) noexcept
    {
        lanes.setLane (0, section);
        lanes.setLane (1, section);
    }

    void setHigh (const Svf& section) noexcept
    {
        lanes.setLane (2, section);
        lanes.setLane (3, section);
    }

    void reset() noexcept { lanes.reset(); }

    /// One frame in place: the low section, then the high section.
    void process (float& l, float& r) noexcept;

    /// n frames in place (n <= kMaxRun), retuned where `retunes` say (frames ascending).
    void processRun (float* l, float* r, int n, const Retune* retunes = nullptr, int count = 0) noexcept;

    /// The same with the output of frame t handed to each (t, left, right), frames in order:
    /// what follows the filters can share their loop. Frame t's input is read before frame
    /// t - 1 is handed over.
    template <typename Each>
    void processRun (const float* l, const float* r, int n, const Retune* retunes, int count, Each&& each) noexcept;

private:
    // A tick of one section's lanes: the other lanes' states are put back afterwards.
    Float4 tickLow (float l, float r) noexcept;
    Float4 tickHigh (float l, float r) noexcept;

    Svf4 lanes;
};

// Inline, like the run loop below: each frame then rounds in the build of its caller.
inline Float4 SvfPair::tickLow (float l, float r) noexcept
{
    const Float4 s1 = lanes.s1, s2 = lanes.s2;
    const Float4 lp = lanes.lowPass (Float4 { l, r, 0.0f, 0.0f });
    lanes.s1 = Float4 { lanes.s1[0], lanes.s1[1], s1[2], s1[3] };
    lanes.s2 = Float4 { lanes.s2[0], lanes.s2[1], s2[2], s2[3] };
    return lp;
}

inline Float4 SvfPair::tickHigh (float l, float r) noexcept
{
    const Float4 s1 = lanes.s1, s2 = lanes.s2;
    const Float4 hp = lanes.highPass (Float4 { 0.0f, 0.0f, l, r });
    lanes.s1 = Float4 { s1[0], s1[1], lanes.s1[2], lanes.s1[3] };
    lanes.s2 = Float4 { s2[0], s2[1], lanes.s2[2], lanes.s2[3] };
    return hp;
}

// Always inlined: the loop then takes the caller's build (AVX2 or not) and keeps each's
// state in registers.
template <typename Each>
[[gnu::always_inline]] inline void SvfPair::processRun (const float* l, const float* r, int n, const Retune* retunes,
                                                        int count, Each&& each) noexcept
{
    if (n <= 0)
        return;
    // The low lanes take a retuning at its frame, the high lanes one tick later, when the
    // high-pass reaches that frame.
    int lowNext = 0, highNext = 0;
    if (lowNext < count && retunes[lowNext].frame == 0)
        setLow (retunes[lowNext++].low);
    Float4 lp = tickLow (l[0], r[0]);
    // A local copy: the caller's stores might alias the members as far as the compiler knows,
    // which would send the states through memory at every frame.
    Svf4 v = lanes;
    for (int t = 1; t < n; ++t)
    {
        if (lowNext < count && retunes[lowNext].frame == t)
        {
            v.setLane (0, retunes[lowNext].low);
            v.setLane (1, retunes[lowNext++].low);
        }
        if (highNext < count && retunes[highNext].frame == t - 1)
        {
            v.setLane (2, retunes[highNext].high);
            v.setLane (3, retunes[highNext++].high);
        }
        const Float4 x { l[t], r[t], lp[0], lp[1] };
        Float4 bp;
        v.tick (x, bp, lp);
        const Float4 hp = x - v.k * bp - lp;
        each (t - 1, hp[2], hp[3]);
    }
    lanes = v;
    if (highNext < count && retunes[highNext].frame == n - 1)
        setHigh (retunes[highNext].high);
    const Float4 hp = tickHigh (lp[0], lp[1]);
    each (n - 1, hp[2], hp[3]);
}
} // namespace vk
