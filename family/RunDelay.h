#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vk
{
// A power-of-two ring of floats read at a fixed delay a run of frames at a time. Where the
// delay is longer than the run, every frame of the run reads samples written before the run
// began: the run's reads become one loop over neighbouring samples (vector code), its writes
// one copy, and only the feedback between them stays frame by frame.
class RunDelay
{
public:
    /// A read position, fixed while the delay is: the earlier of the two interpolated samples
    /// lies `back` frames behind the next write, and the later one weighs `later`.
    struct Tap
    {
        int32_t back = 1;
        float later = 0.0f;
    };

    /// Read before the write, as vk::DelayLine: delay d >= 1 returns the sample written d frames
    /// ago, between two samples linearly interpolated.
    static Tap tapAt (float d) noexcept
    {
        const auto whole = (int32_t) d; // d >= 1: truncation is the floor
        const float part = d - (float) whole; // exact
        return part > 0.0f ? Tap { whole + 1, 1.0f - part } : Tap { whole, 0.0f };
    }

    /// The longest run that tap reads without reaching into the run's own writes.
    static int runFor (Tap tap) noexcept { return tap.back - 1; }

    /// Length: the smallest power of two strictly greater than n + 3, as vk::DelayLine.
    void prepare (int n);
    void reset() noexcept;
    int getMask() const noexcept { return mask; }

    /// out[t] for the run's frames t = 0 .. n - 1, each read before its own write; n <= runFor (tap).
    void readRun (Tap tap, int n, float* out) const noexcept;

    /// out[t] = the sample written `back` frames before frame t of the run, each read before
    /// its own write, without interpolation; n <= back.
    void copyRun (int32_t back, int n, float* out) const noexcept;

    /// Writes the run's frames x[0 .. n - 1] in order.
    void writeRun (const float* x, int n) noexcept;

    /// writeRun of x[t] * gain + add[t], worked out as it is written.
    void writeRun (const float* x, float gain, const float* add, int n) noexcept;

    /// One frame's read before its write, for runs of one.
    float read (Tap tap) const noexcept
    {
        const float a = buf[(size_t) ((writeIndex - tap.back) & mask)];
        const float b = buf[(size_t) ((writeIndex - tap.back + 1) & mask)];
        return a + (b - a) * tap.later;
    }

private:
    std::vector<float> buf = std::vector<float> (1, 0.0f);
    int32_t writeIndex = 0;
    int32_t mask = 0;
};
} // namespace vk
