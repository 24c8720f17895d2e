/*
 * Out-of-line single-frame and in-place run entry points over SvfPair's inline members.
 */
#include "SvfPair.h"

namespace vk
{
VK_ALSO_AVX2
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
    // Writing in place works because the run reads frame t's input before it hands frame t - 1 to
    // this writer.
    processRun (l, r, n, retunes, count, [l, r] (int t, float yl, float yr) __attribute__ ((always_inline)) {
        l[t] = yl;
        r[t] = yr;
    });
}
} // namespace vk
