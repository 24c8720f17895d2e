#pragma once

namespace vk
{
// Four float lanes (the GCC and Clang vector extension: SSE on x86-64). Each lane is plain
// IEEE single precision, so a lane computes bit for bit what the same scalar code computes;
// four independent filters of one frame cost about what one costs.
using Float4 = float __attribute__ ((vector_size (16)));

inline Float4 splat (float x) noexcept { return Float4 { x, x, x, x }; }

/// x as rounded on its own: the compiler may not fuse the product that made it into a later
/// add. Where a frame form and a run form would otherwise fuse different products of one sum
/// (see VK_ALSO_AVX2), both use it on the same one. Costs no instruction.
template <typename T>
[[gnu::always_inline]] inline T rounded (T x) noexcept
{
    __asm__ ("" : "+x"(x));
    return x;
}
} // namespace vk

// A second build of a hot function for processors with AVX2 and FMA (x86-64-v3), chosen when
// the library loads. The library lets the compiler fuse a multiply and an add there: the
// filters' chains get shorter and the loops about 8 % cheaper, at a rounding-level difference
// from the default build. Code compared with a run form to the bit must therefore run in the
// same build (the tests' references are clones too). GCC only: Clang 14 compiles the
// attribute but leaves the clones' dispatchers out of the link (the sanitizer build is Clang).
#if defined(__GNUC__) && ! defined(__clang__)
 #define VK_ALSO_AVX2 __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#else
 #define VK_ALSO_AVX2
#endif
