#pragma once

// GCC notes that a 32-byte vector passed by value changes the ABI between builds with and
// without AVX. These helpers are always inlined and never cross a build boundary; so are the
// series of Exp2.h and SinPi.h, which also round in the build of their caller that way.
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace vk
{
// Eight float lanes (the GCC and Clang vector extension: one AVX register, or two SSE
// registers in the default build). As with Float4, each lane rounds as scalar code would.
using Float8 = float __attribute__ ((vector_size (32)));
// The lanes' comparisons give these: all ones where true.
using Int8 = int __attribute__ ((vector_size (32)));

/// a where the mask is set, else b, lane by lane: the conditional without a branch.
[[gnu::always_inline]] inline Float8 select (const Int8& mask, const Float8& a, const Float8& b) noexcept
{
    return (Float8) ((mask & (Int8) a) | (~mask & (Int8) b));
}

/// vk::rounded for eight lanes. An asm operand cannot hold them in a build without AVX, so
/// GCC's barrier keeps the product out of a later add instead; Clang's builds here have no
/// FMA to fuse it into.
[[gnu::always_inline]] inline Float8 rounded (Float8 x) noexcept
{
#if defined(__GNUC__) && ! defined(__clang__)
    return __builtin_assoc_barrier (x);
#else
    return x;
#endif
}

[[gnu::always_inline]] inline Float8 min (const Float8& a, const Float8& b) noexcept { return select (a < b, a, b); }
[[gnu::always_inline]] inline Float8 max (const Float8& a, const Float8& b) noexcept { return select (a > b, a, b); }
[[gnu::always_inline]] inline Float8 abs (const Float8& x) noexcept { return (Float8) ((Int8) x & 0x7fffffff); }
} // namespace vk
