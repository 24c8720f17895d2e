#include "DelayLine.h"

#include "Float4.h"

#include "Ring.h"

#include <algorithm>

#if defined(__x86_64__)
 #include <immintrin.h>
#endif

namespace vk
{
void DelayLine::prepare (int n)
{
    mask = sizeRing (buf, n);
    writeIndex = 0;
}

void DelayLine::writeRun (const float* x, int n) noexcept
{
    writeIndex = writeRing (buf, writeIndex, mask, x, n);
}

namespace
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // Eight frames at a time, each lane with at()'s arithmetic, so the results are the same
    // to the bit; the two samples of each read come from gathers. Returns the frames done:
    // the caller reads the rest (fewer than eight) one by one. The fused form is at() as the
    // library's x86-64-v3 clones compile it (one multiply-add), the other as the plain build.
    // The loop of both forms; `interpolate` is the last step, a + (c - a) f.
 #define VK_READ_RUN_8(interpolate)                                                                              \
    const __m256i lanes = _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7);                                           \
    const __m256i maskV = _mm256_set1_epi32 (m), oneI = _mm256_set1_epi32 (1);                                  \
    const __m256 one = _mm256_set1_ps (1.0f);                                                                   \
    int t = 0;                                                                                                  \
    for (; t + 8 <= n; t += 8)                                                                                  \
    {                                                                                                           \
        const __m256i ring = _mm256_and_si256 (_mm256_add_epi32 (_mm256_set1_epi32 (w + t), lanes), maskV);    \
        const __m256 p = _mm256_sub_ps (_mm256_cvtepi32_ps (ring), _mm256_loadu_ps (delays + t));              \
        const __m256 truncated = _mm256_cvtepi32_ps (_mm256_cvttps_epi32 (p));                                  \
        const __m256 fl = _mm256_blendv_ps (truncated, _mm256_sub_ps (truncated, one),                          \
                                            _mm256_cmp_ps (truncated, p, _CMP_GT_OQ));                          \
        const __m256i i = _mm256_cvttps_epi32 (fl);                                                             \
        const __m256 f = _mm256_sub_ps (p, fl);                                                                 \
        /* A delay that moves by less than a frame per frame reads eight neighbouring samples */              \
        /* and the eight after them: two plain loads, where they do not wrap, instead of gathers. */            \
        const int32_t first = _mm256_cvtsi256_si32 (i) & m;                                                     \
        const __m256i along = _mm256_add_epi32 (_mm256_set1_epi32 (_mm256_cvtsi256_si32 (i)), lanes);          \
        __m256 a, c;                                                                                            \
        if (_mm256_movemask_epi8 (_mm256_cmpeq_epi32 (i, along)) == -1 && first + 8 <= m)                       \
        {                                                                                                       \
            a = _mm256_loadu_ps (b + first);                                                                    \
            c = _mm256_loadu_ps (b + first + 1);                                                                \
        }                                                                                                       \
        else                                                                                                    \
        {                                                                                                       \
            a = _mm256_i32gather_ps (b, _mm256_and_si256 (i, maskV), 4);                                        \
            c = _mm256_i32gather_ps (b, _mm256_and_si256 (_mm256_add_epi32 (i, oneI), maskV), 4);               \
        }                                                                                                       \
        _mm256_storeu_ps (out + t, interpolate);                                                                \
    }                                                                                                           \
    return t;

    __attribute__ ((target ("avx2"))) int readRunAvx2 (const float* b, int32_t m, int32_t w, const float* delays,
                                                      int n, float* out) noexcept
    {
        VK_READ_RUN_8 (_mm256_add_ps (a, _mm256_mul_ps (_mm256_sub_ps (c, a), f)))
    }

    // Decided when the library loads, never on the audio thread.
    const bool hasAvx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();

 #if ! defined(__clang__)
    __attribute__ ((target ("avx2,fma"))) int readRunFused (const float* b, int32_t m, int32_t w, const float* delays,
                                                           int n, float* out) noexcept
    {
        VK_READ_RUN_8 (_mm256_fmadd_ps (_mm256_sub_ps (c, a), f, a))
    }

    // True exactly where VK_ALSO_AVX2's clone runs.
    const bool inFusingClone = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("x86-64-v3") != 0;
    }();
 #endif
 #undef VK_READ_RUN_8
#endif
} // namespace

// A clone, so that the reads after the last eight round as a frame's read() does in the
// caller's build.
VK_ALSO_AVX2
void DelayLine::readAheadRun (int first, const float* delays, int n, float* out) const noexcept
{
    int t = 0;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #if ! defined(__clang__)
    if (inFusingClone)
        t = readRunFused (buf.data(), mask, writeIndex + first, delays, n, out);
    else
 #endif
        if (hasAvx2)
        t = readRunAvx2 (buf.data(), mask, writeIndex + first, delays, n, out);
#endif
    for (; t < n; ++t)
        out[t] = readAhead (first + t, delays[t]);
}

void DelayLine::reset() noexcept
{
    std::fill (buf.begin(), buf.end(), 0.0f);
    writeIndex = 0;
}
} // namespace vk
