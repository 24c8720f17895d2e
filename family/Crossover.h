#pragma once

#include "Svf.h"

namespace vk
{
// Fourth-order Linkwitz-Riley pair: low and high each two Butterworth sections in series,
// so low + high is an all-pass with flat magnitude.
class Crossover
{
public:
    /// Cutoff f in Hz, limited to 0.45 sr; clears the filter states.
    void prepare (double f, double sampleRate) noexcept;
    void reset() noexcept;

    void split (float x, float& low, float& high) noexcept
    {
        low = low2.lowPass (low1.lowPass (x));
        high = high2.highPass (high1.highPass (x));
    }

private:
    Svf low1, low2, high1, high2;
};
} // namespace vk
