/*
 * Sets up and clears the crossover's four filter sections, each with the same cutoff held below
 * 0.45 of the sample rate.
 */
#include "Crossover.h"

#include <algorithm>

namespace vk
{
void Crossover::prepare (double f, double sampleRate) noexcept
{
    for (auto* s : { &low1, &low2, &high1, &high2 })
        s->setCutoff (std::min (f, 0.45 * sampleRate), sampleRate, Svf::kButterworth);
    reset();
}

void Crossover::reset() noexcept
{
    for (auto* s : { &low1, &low2, &high1, &high2 })
        s->reset();
}
} // namespace vk
