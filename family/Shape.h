#pragma once

namespace vk
{
constexpr float smoothstep (float x) noexcept
{
    return x <= 0.0f ? 0.0f : x >= 1.0f ? 1.0f : x * x * (3.0f - 2.0f * x);
}

/// Rational tanh-like curve, flat beyond +-4.5 at its value there.
constexpr float softClip (float x) noexcept
{
    if (x > 4.5f)
        return 0.6865736f;
    if (x < -4.5f)
        return -0.6865736f;
    return x * (x * x + 27.0f) / (9.0f * x * x + 27.0f) / 1.48f;
}
} // namespace vk
