#pragma once

namespace vk
{
// Four float lanes (the GCC and Clang vector extension: SSE on x86-64). Each lane is plain
// IEEE single precision, so a lane computes bit for bit what the same scalar code computes;
// four independent filters of one frame cost about what one costs.
using Float4 = float __attribute__ ((vector_size (16)));

inline Float4 splat (float x) noexcept { return Float4 { x, x, x, x }; }
} // namespace vk
