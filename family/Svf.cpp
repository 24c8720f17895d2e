/*
 * Derives the section's coefficients from g and the damping; the two cutoff setters only turn a
 * frequency into g first.
 */
#include "Svf.h"

#include <algorithm>
#include <cmath>

namespace vk
{
void Svf::setG (float newG, float damping) noexcept
{
    g = newG;
    k = damping;
    // With g = 1 and k = 1.4142, a1 = a2 = a3 ≈ 0.2929.
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

void Svf::setCutoff (double fc, double sr, float damping) noexcept
{
    setG ((float) std::tan (3.14159265358979323846 * fc / sr), damping);
}

void Svf::setClamped (double fc, double sr, float damping) noexcept
{
    setCutoff (std::clamp (fc, 10.0, 0.45 * sr), sr, damping);
}
} // namespace vk
