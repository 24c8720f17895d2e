/*
 * Turns one macro value into six stage amounts, each a smoothstep over its own window of the
 * macro, so the stages open in turn and overlap.
 */
#pragma once

#include "../family/Shape.h"

namespace sj
{
// The six stages the valve macro opens, in publication order.
struct Stages
{
    float swingStage = 0.0f;
    float breathStage = 0.0f;
    float throwStage = 0.0f;
    float roomStage = 0.0f;
    float slingaStage = 0.0f;
    float iceStage = 0.0f;
};

inline float valveRamp (float spjall, float lo, float hi) noexcept
{
    // The ratio is 0 at lo and 1 at hi: spjall 0.36 in breath's window 0.12..0.60 gives 0.5.
    return vk::smoothstep ((spjall - lo) / (hi - lo));
}

inline Stages stagesFor (float spjall) noexcept
{
    return { valveRamp (spjall, 0.00f, 0.45f), valveRamp (spjall, 0.12f, 0.60f),
             valveRamp (spjall, 0.35f, 0.90f), valveRamp (spjall, 0.45f, 1.00f),
             valveRamp (spjall, 0.50f, 1.00f), valveRamp (spjall, 0.70f, 1.00f) };
}
} // namespace sj
