/*
 * Sets up the shared coefficients from one Butterworth Svf section, copied into every lane, then
 * zeroes the states.
 */
#include "StereoCrossover.h"

#include "Svf.h"

#include <algorithm>

namespace vk
{
void StereoCrossover::prepare (double f, double sampleRate) noexcept
{
    // The coefficients exactly as Crossover's sections compute them.
    Svf section;
    // Limiting to 0.45 sr keeps tan's argument below 0.45 pi.
    section.setCutoff (std::min (f, 0.45 * sampleRate), sampleRate, Svf::kButterworth);
    a1 = splat (section.a1);
    a2 = splat (section.a2);
    a3 = splat (section.a3);
    k = splat (section.k);
    reset();
}

void StereoCrossover::reset() noexcept
{
    first1 = first2 = second1 = second2 = Float4 {};
}
} // namespace vk
