#pragma once

namespace vk
{
// sin (pi x) for |x| <= 0.5 from its odd series to x^13, whose remainder is below 1e-9: the
// float result is within 3e-7 of the true value. No branches and no library call, so a loop
// over these becomes vector code; the control oscillators need a few per frame. T is float or
// a vector of floats (each lane then computes what the float form computes).
template <typename T>
[[gnu::always_inline]] inline T sinPiHalf (T x) noexcept
{
    const T z = x * x;
    T p = T {} + 0.00046630280576761234f;
    p = p * z - 0.007370430945714348f;
    p = p * z + 0.08214588661112819f;
    p = p * z - 0.5992645293207919f;
    p = p * z + 2.550164039877345f;
    p = p * z - 5.167712780049969f;
    p = p * z + 3.141592653589793f;
    return p * x;
}

/// tan (pi x) for 0 <= x <= 0.45, as sin over cos: within 5e-7 of the true value, relatively.
template <typename T>
[[gnu::always_inline]] inline T tanPi (T x) noexcept
{
    return sinPiHalf (x) / sinPiHalf (0.5f - x);
}

/// sin (pi x) for -1 <= x <= 1: folded onto |x| <= 0.5 with min and max, which vectorise
/// where a conditional would not.
[[gnu::always_inline]] inline float sinPi (float x) noexcept
{
    const float a = 1.0f - x, b = -1.0f - x;
    const float upper = x < a ? x : a;
    return sinPiHalf (upper > b ? upper : b);
}

/// sin (2 pi x) for 0 <= x < 1 (a phase in turns): sin (2 pi x) = -sin (pi (2x - 1)).
[[gnu::always_inline]] inline float sinTurns (float x) noexcept { return -sinPi (x + x - 1.0f); }

/// cos (pi x) for 0 <= x <= 1.
[[gnu::always_inline]] inline float cosPi (float x) noexcept { return sinPiHalf (0.5f - x); }
} // namespace vk
