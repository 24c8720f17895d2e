#pragma once

namespace vk
{
// Four float lanes (the GCC and Clang vector extension: SSE on x86-64). Each lane is plain
// IEEE single precision, so a lane computes bit for bit what the same scalar code computes;
// four independent filters of one frame cost about what one costs.
using Float4 = float __attribute__ ((vector_size (16)));

inline Float4 splat (float x) noexcept { return Float4 { x, x, x, x }; }
} // namespace vk

// A second build of a hot function for processors with AVX2, chosen when the library loads.
// AVX2 brings no FMA, so every operation rounds exactly as in the default build; the gain is
// in three-operand instructions and shorter lane shuffles. GCC only: Clang 14 compiles the
// attribute but leaves the clones' dispatchers out of the link (the sanitizer build is Clang).
#if defined(__GNUC__) && ! defined(__clang__)
 #define VK_ALSO_AVX2 __attribute__ ((target_clones ("avx2", "default")))
#else
 #define VK_ALSO_AVX2
#endif
