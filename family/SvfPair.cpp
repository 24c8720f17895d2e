#include "SvfPair.h"

namespace vk
{
Float4 SvfPair::tickLow (float l, float r) noexcept
{
    const Float4 s1 = lanes.s1, s2 = lanes.s2;
    const Float4 lp = lanes.lowPass (Float4 { l, r, 0.0f, 0.0f });
    lanes.s1 = Float4 { lanes.s1[0], lanes.s1[1], s1[2], s1[3] };
    lanes.s2 = Float4 { lanes.s2[0], lanes.s2[1], s2[2], s2[3] };
    return lp;
}

Float4 SvfPair::tickHigh (float l, float r) noexcept
{
    const Float4 s1 = lanes.s1, s2 = lanes.s2;
    const Float4 hp = lanes.highPass (Float4 { 0.0f, 0.0f, l, r });
    lanes.s1 = Float4 { s1[0], s1[1], lanes.s1[2], lanes.s1[3] };
    lanes.s2 = Float4 { s2[0], s2[1], lanes.s2[2], lanes.s2[3] };
    return hp;
}

void SvfPair::process (float& l, float& r) noexcept
{
    const Float4 lp = tickLow (l, r);
    const Float4 hp = tickHigh (lp[0], lp[1]);
    l = hp[2];
    r = hp[3];
}

VK_ALSO_AVX2
void SvfPair::processRun (float* l, float* r, int n, const Retune* retunes, int count) noexcept
{
    if (n <= 0)
        return;
    // The low lanes take a retuning at its frame, the high lanes one tick later, when the
    // high-pass reaches that frame.
    int lowNext = 0, highNext = 0;
    if (lowNext < count && retunes[lowNext].frame == 0)
        setLow (retunes[lowNext++].low);
    Float4 lp = tickLow (l[0], r[0]);
    // A local copy: l and r might alias the members as far as the compiler knows, which would
    // send the states through memory at every frame.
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
        l[t - 1] = hp[2];
        r[t - 1] = hp[3];
    }
    lanes = v;
    if (highNext < count && retunes[highNext].frame == n - 1)
        setHigh (retunes[highNext].high);
    const Float4 hp = tickHigh (lp[0], lp[1]);
    l[n - 1] = hp[2];
    r[n - 1] = hp[3];
}
} // namespace vk
