#include "Onsets.h"

#include "../family/Float4.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sj
{
void Onsets::prepare (double sr)
{
    sampleRate = sr;
    envelopes.lpCoeff = vk::onePoleCutoff (std::min (90.0, 0.49 * sr), sr);
    brightCoeff = vk::onePoleCutoff (std::min (4000.0, 0.49 * sr), sr);
    envelopes.fast.set (0.0005, 0.012, sr);
    envelopes.slow.set (0.025, 0.180, sr);
    envelopes.lp = 0.0f;
    holdOff = 0;
    holdOffLength = (int32_t) (0.045 * sr);
    averageLevel = 0.01f;
    numPending = 0;
    nextAgeDue = INT64_MAX;
    falling = false;
    fallingTop = topSinceSync = 0.0f;
    classifyFrames = (int32_t) (kClassifyMs * 0.001 * sr);
    finalFrames = (int32_t) (kFinalMs * 0.001 * sr);
    grainFrames = (int32_t) (kGrainMs * 0.001 * sr);
    longestWindow = std::max ((int) finalFrames, 2048);
    normalised.assign ((size_t) (sr / 60.0) + 2, 0.0f);
    // A lag block may reach kLagBlock - 1 lags past the window; those lanes are dropped.
    windowWide.assign ((size_t) longestWindow + kLagBlock, 0.0f);
#if defined(__GNUC__) && defined(__x86_64__)
    wideLanes = __builtin_cpu_supports ("avx512f");
#endif
}

void Onsets::setSensitivity (float kanslighet) noexcept
{
    ratio = 2.6f - 1.35f * std::clamp (kanslighet, 0.0f, 1.0f);
}

namespace
{
    // d(k) = sum over the even i < w of (x[i] - x[i + k])^2 for kLagBlock lags k0.. at once, in
    // float: every term is a square, so the sums keep their relative precision. Each lane adds
    // its own terms in the same order as a loop over one lag would; the lanes only share the
    // loads (the search's cost is lags x samples). Vec holds `lanes` lags.
    template <typename Vec, int lanes, int lags>
    [[gnu::always_inline]] inline void sumDifferences (const float* x, int w, int k0, float* out) noexcept
    {
        constexpr int kVectors = lags / lanes;
        Vec acc[kVectors] {};
        for (int i = 0; i < w; i += 2)
        {
            const Vec now = x[i] - Vec {}; // x[i] in every lane
            for (int v = 0; v < kVectors; ++v)
            {
                Vec later;
                std::memcpy (&later, x + i + k0 + lanes * v, sizeof later);
                const Vec e = now - later;
                acc[v] += e * e;
            }
        }
        std::memcpy (out, acc, sizeof acc);
    }

    using Float8 = float __attribute__ ((vector_size (32)));
    using Float16 = float __attribute__ ((vector_size (64)));
} // namespace

// The same additions in the same order in every build: 8 lanes per instruction with AVX2 (4
// without), 16 with AVX-512. The 16-lane form is a build of its own because a 16-lane vector
// in a build without AVX-512 costs far more than two 8-lane ones.
VK_ALSO_AVX2
void Onsets::differenceBlock8 (const float* x, int w, int k0, float* out) noexcept
{
    sumDifferences<Float8, 8, kLagBlock> (x, w, k0, out);
}

#if defined(__GNUC__) && defined(__x86_64__)
__attribute__ ((target ("avx512f")))
void Onsets::differenceBlock16 (const float* x, int w, int k0, float* out) noexcept
{
    sumDifferences<Float16, 16, kLagBlock> (x, w, k0, out);
}
#else
void Onsets::differenceBlock16 (const float* x, int w, int k0, float* out) noexcept
{
    differenceBlock8 (x, w, k0, out);
}
#endif

VK_ALSO_AVX2
OnsetFeatures Onsets::measure (const vk::DelayLine& high, const vk::DelayLine& low, const PendingOnset& hit,
                               int64_t now, int maxFrames, bool withPitch) noexcept
{
    const int64_t l = now - hit.pos;
    const int m = (int) std::min<int64_t> ({ l, (int64_t) maxFrames, (int64_t) longestWindow });
    // Frame pos + 1 + j sits l - j frames back (read after this frame's write).
    WindowSums sums;
    for (int j = 0; j < m; ++j)
        sums.add (high.readInt ((int) (l - j)), low.readInt ((int) (l - j)), brightCoeff);
    return finish (sums, high, l, withPitch);
}

VK_ALSO_AVX2
OnsetFeatures Onsets::measurePending (const vk::DelayLine& high, const vk::DelayLine& low, const PendingOnset& hit,
                                      int64_t now, int maxFrames, bool withPitch) noexcept
{
    const int64_t l = now - hit.pos;
    const int m = (int) std::min<int64_t> ({ l, (int64_t) maxFrames, (int64_t) longestWindow });
    if (hit.sums.m != m || m != l)
        return measure (high, low, hit, now, maxFrames, withPitch);
    return finish (hit.sums, high, l, withPitch);
}

OnsetFeatures Onsets::finish (const WindowSums& sums, const vk::DelayLine& high, int64_t l, bool withPitch) noexcept
{
    OnsetFeatures f;
    const int m = sums.m;
    f.m = m;
    if (m <= 0)
        return f;
    f.peakHigh = sums.peakHigh;
    f.peakLow = sums.peakLow;
    const double energy = sums.energy, bright = sums.bright, diff = sums.diff;
    const int crossings = sums.crossings, peakIndex = sums.peakIndex;

    const double sr = sampleRate;
    f.brightness = energy > 0.0 ? (float) (bright / energy) : 0.0f;
    f.centroid = energy > 0.0 ? (float) std::clamp (0.5 * diff / energy, 0.0, 1.0) : 0.0f;
    f.windowMs = (float) (1000.0 * m / sr);
    f.zeroRate = (float) (crossings * sr / m);
    f.peakMs = (float) (1000.0 * peakIndex / sr);

    // Every pitch rule needs more than 50 ms of hit, so shorter windows skip the search.
    if (! withPitch || (int) (0.025 * sr) >= m || f.windowMs <= 50.0f)
        return f;

    // Normalised difference function over lags 1..c, every second sample.
    const int d = std::min (m, (int) (0.12 * sr));
    const int c = std::min (d / 2, (int) (sr / 60.0));
    const int m0 = std::max (2, (int) (sr / 1200.0));
    const int w = std::min (d - c, (int) (0.03 * sr));
    if (m0 + 2 >= c || w <= 31)
        return f;

    f.pitchRan = true;
    float* n = normalised.data();
    // The search reads the window's first w + c <= d samples.
    for (int j = 0; j < d; ++j)
        windowWide[(size_t) j] = high.readInt ((int) (l - j));
    double running = 0.0;
    for (int k = 1; k <= c; k += kLagBlock)
    {
        float dk[kLagBlock];
        if (wideLanes)
            differenceBlock16 (windowWide.data(), w, k, dk);
        else
            differenceBlock8 (windowWide.data(), w, k, dk);
        for (int b = 0; b < kLagBlock && k + b <= c; ++b)
        {
            running += dk[b];
            n[k + b] = running > 0.0 ? (float) ((double) dk[b] * (k + b) / running) : 1.0f;
        }
    }

    // The first clear dip, followed down to its bottom; else the deepest point.
    int lag = -1;
    for (int k = m0; k <= c && lag < 0; ++k)
        if (n[k] < 0.15f)
        {
            lag = k;
            while (lag < c && n[lag + 1] < n[lag])
                ++lag;
        }
    if (lag < 0)
        lag = (int) (std::min_element (n + m0, n + c + 1) - n);
    const float nAtLag = n[lag];
    f.periodicity = 1.0f - nAtLag;
    f.f0 = (float) (sr / lag);
    return f;
}

float Onsets::preLevel (const vk::DelayLine& high, const PendingOnset& hit, int64_t now) const noexcept
{
    const int n = (int) (0.04 * sampleRate);
    if (n <= 7)
        return 0.0f;
    // Frame pos - 7 (8 before the first window frame) and every fourth one before it.
    const int64_t first = hit.pos - 7;
    double sum = 0.0;
    for (int i = 0; i <= (n - 1) / 4; ++i)
    {
        const float x = high.readInt ((int) (now - (first - 4 * i) + 1));
        sum += (double) x * x;
    }
    return (float) std::sqrt (sum / (n / 4));
}

uint32_t Onsets::kindAt20ms (const OnsetFeatures& f) noexcept
{
    if (f.m < 9)
        return KLICK;
    return (f.brightness > 0.38f || f.zeroRate > 5500.0f) ? TICK : KLICK;
}

uint32_t Onsets::finalKind (const OnsetFeatures& f) noexcept
{
    if (f.m < 9)
        return KLICK;
    const bool voiceRange = f.f0 > 75.0f && f.f0 < 420.0f;
    if (f.pitchRan)
    {
        if (f.periodicity > 0.82f && f.windowMs > 50.0f)
        {
            if (voiceRange && f.centroid > 0.05f && f.brightness > 0.01f)
                return f.brightness < 0.3f ? ROST : TON;
            return TON;
        }
        if (f.periodicity > 0.55f && voiceRange && f.windowMs > 60.0f && f.brightness < 0.35f)
            return ROST;
    }
    if (f.windowMs < 160.0f)
    {
        if (f.brightness > 0.38f || f.zeroRate > 5500.0f)
            return TICK;
        if (f.peakMs < 20.0f)
            return KLICK;
        if (f.brightness > 0.45f && f.windowMs < 260.0f)
            return TICK;
        return f.brightness > 0.3f ? TICK : BRUS;
    }
    return kindAt20ms (f);
}
} // namespace sj
