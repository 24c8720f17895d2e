#pragma once

#include "Float4.h"
#include "Float8.h"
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

    /// a.processRun (al, ar, n, retunes, count) in place and b.processRun (bl, br, n, nullptr,
    /// 0, each) in one loop, the two pairs as the lanes of one eight-lane vector: with AVX
    /// both cost about what one costs. Bit for bit the two runs.
    template <typename Each>
    static void processRuns (SvfPair& a, float* al, float* ar, const Retune* retunes, int count, SvfPair& b,
                             const float* bl, const float* br, int n, Each&& each) noexcept;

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

template <typename Each>
[[gnu::always_inline]] inline void SvfPair::processRuns (SvfPair& a, float* al, float* ar, const Retune* retunes,
                                                         int count, SvfPair& b, const float* bl, const float* br,
                                                         int n, Each&& each) noexcept
{
    if (n <= 0)
        return;
    int lowNext = 0, highNext = 0;
    if (lowNext < count && retunes[lowNext].frame == 0)
        a.setLow (retunes[lowNext++].low);
    const Float4 lpA = a.tickLow (al[0], ar[0]), lpB = b.tickLow (bl[0], br[0]);
    auto join = [] (Float4 x, Float4 y) __attribute__ ((always_inline)) {
        return __builtin_shufflevector (x, y, 0, 1, 2, 3, 4, 5, 6, 7);
    };
    Float8 lp = join (lpA, lpB);
    Float8 s1 = join (a.lanes.s1, b.lanes.s1), s2 = join (a.lanes.s2, b.lanes.s2);
    Float8 a1 = join (a.lanes.a1, b.lanes.a1), a2 = join (a.lanes.a2, b.lanes.a2);
    Float8 a3 = join (a.lanes.a3, b.lanes.a3), k = join (a.lanes.k, b.lanes.k);
    auto setLanes = [&] (int first, const Svf& section) __attribute__ ((always_inline)) {
        a1[first] = a1[first + 1] = section.a1;
        a2[first] = a2[first + 1] = section.a2;
        a3[first] = a3[first + 1] = section.a3;
        k[first] = k[first + 1] = section.k;
    };
    for (int t = 1; t < n; ++t)
    {
        if (lowNext < count && retunes[lowNext].frame == t)
            setLanes (0, retunes[lowNext++].low);
        if (highNext < count && retunes[highNext].frame == t - 1)
            setLanes (2, retunes[highNext++].high);
        const Float8 in { al[t], ar[t], 0.0f, 0.0f, bl[t], br[t], 0.0f, 0.0f };
        const Float8 x = __builtin_shufflevector (in, lp, 0, 1, 8, 9, 4, 5, 12, 13);
        const Float8 tt = x - s2;
        const Float8 bp = a2 * tt + rounded (a1 * s1);
        lp = s2 + a2 * s1 + a3 * tt;
        s1 = 2.0f * bp - s1;
        s2 = 2.0f * lp - s2;
        const Float8 hp = x - k * bp - lp;
        al[t - 1] = hp[2];
        ar[t - 1] = hp[3];
        each (t - 1, hp[6], hp[7]);
    }
    auto lower = [] (Float8 x) __attribute__ ((always_inline)) { return Float4 { x[0], x[1], x[2], x[3] }; };
    auto upper = [] (Float8 x) __attribute__ ((always_inline)) { return Float4 { x[4], x[5], x[6], x[7] }; };
    a.lanes.s1 = lower (s1), b.lanes.s1 = upper (s1);
    a.lanes.s2 = lower (s2), b.lanes.s2 = upper (s2);
    a.lanes.a1 = lower (a1), a.lanes.a2 = lower (a2), a.lanes.a3 = lower (a3), a.lanes.k = lower (k);
    if (highNext < count && retunes[highNext].frame == n - 1)
        a.setHigh (retunes[highNext].high);
    const Float4 hpA = a.tickHigh (lp[0], lp[1]);
    al[n - 1] = hpA[2];
    ar[n - 1] = hpA[3];
    const Float4 hpB = b.tickHigh (lp[4], lp[5]);
    each (n - 1, hpB[2], hpB[3]);
}
} // namespace vk
