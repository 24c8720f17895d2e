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
    processRun (l, r, n, retunes, count, [l, r] (int t, float yl, float yr) {
        l[t] = yl;
        r[t] = yr;
    });
}
} // namespace vk
