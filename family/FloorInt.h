#pragma once

#include <cmath>
#include <cstdint>

namespace vk
{
/// (int64) floor (x) without the library call: beat positions are floored several times per
/// frame. The same value as std::floor for every |x| < 2^62 (beyond that, and for NaN,
/// std::floor itself is used).
inline int64_t floorToInt64 (double x) noexcept
{
    if (! (std::abs (x) < 4.611686018427387904e18))
        return (int64_t) std::floor (x);
    const auto t = (int64_t) x; // truncates towards zero
    return (double) t > x ? t - 1 : t;
}
} // namespace vk
