#pragma once

#include "Float8.h"

namespace vk
{
/// 2^v for -100 <= v <= 100, eight lanes at once and without a library call: v splits into
/// the nearest whole number n and a rest within +-0.5, whose power comes from its series to
/// the 7th term (remainder below 1e-8); 2^n is put straight into the exponent. Within 1.5e-7
/// of the true value, relatively.
[[gnu::always_inline]] inline Float8 exp2Near (const Float8& v) noexcept
{
    // Adding and taking away 1.5 x 2^23 rounds to the nearest whole number.
    const Float8 n = (v + 12582912.0f) - 12582912.0f;
    const Float8 f = v - n;
    Float8 p = Float8 {} + 1.5252733804059840e-5f;
    p = p * f + 1.5403530393381608e-4f;
    p = p * f + 1.3333558146428443e-3f;
    p = p * f + 9.6181291076284772e-3f;
    p = p * f + 5.5504108664821580e-2f;
    p = p * f + 2.4022650695910071e-1f;
    p = p * f + 6.9314718055994531e-1f;
    p = p * f + 1.0f;
    const Int8 scale = (__builtin_convertvector (n, Int8) + 127) << 23;
    return p * (Float8) scale;
}
} // namespace vk
