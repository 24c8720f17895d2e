#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vk
{
// Power-of-two ring of floats with linear interpolation.
// Read after the write: delay d returns the sample written d - 1 frames ago.
// Read before the write: delay d returns the sample written d frames ago.
class DelayLine
{
public:
    /// Sizes the line to the smallest power of two strictly greater than n + 3
    /// (at least 1) and clears it. Reuses the memory when it is large enough.
    void prepare (int n);
    void reset() noexcept;

    void write (float x) noexcept
    {
        buf[(size_t) writeIndex] = x;
        writeIndex = (writeIndex + 1) & mask;
    }

    /// d in samples; callers whose delay is not bounded by construction clamp it to mask - 4.
    float read (float d) const noexcept { return at ((float) writeIndex - d); }

    /// The read that frame t of a run makes before its own write while the run's samples wait
    /// for writeRun(): read (d) after t more writes, for d > t + 1 (only older samples).
    float readAhead (int t, float d) const noexcept { return at ((float) ((writeIndex + t) & mask) - d); }

    /// out[t] = readAhead (first + t, delays[t]) for t < n.
    void readAheadRun (int first, const float* delays, int n, float* out) const noexcept;

    /// n writes at once: x[0] first.
    void writeRun (const float* x, int n) noexcept;

    /// Adds x to the sample written `back` frames ago (1 = the last one written).
    void addAt (int back, float x) noexcept { buf[(size_t) ((writeIndex - back) & mask)] += x; }

    /// Integer delay without interpolation; the same convention as read().
    float readInt (int d) const noexcept { return buf[(size_t) ((writeIndex - d) & mask)]; }

    int size() const noexcept { return mask + 1; }
    int getMask() const noexcept { return mask; }

private:
    // The sample at ring position p, between two samples linearly interpolated.
    float at (float p) const noexcept
    {
        const float fl = floorOf (p);
        const int i = (int) fl;
        const float f = p - fl;
        const float a = buf[(size_t) (i & mask)];
        const float b = buf[(size_t) ((i + 1) & mask)];
        return a + (b - a) * f;
    }

    static float floorOf (float p) noexcept
    {
        const float t = (float) (int) p;
        return t > p ? t - 1.0f : t;
    }

    std::vector<float> buf = std::vector<float> (1, 0.0f);
    int32_t writeIndex = 0;
    int32_t mask = 0;
};
} // namespace vk
