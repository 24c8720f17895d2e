/*
 * Derives the per-frame coefficients that process uses from the sample rate, then clears the
 * look-ahead ring, envelope, hold count and gain, leaving the gain at unity.
 */
#include "Limiter.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace sj
{
void Limiter::prepare (double sampleRate) noexcept
{
    // At 48 kHz this is exp(-1/192), about 0.9948 per frame.
    envelopeDecay = (float) std::exp (-1.0 / (sampleRate * 0.004));
    fallCoeff = (float) (1.0 - std::exp (-1.0 / (0.0004 * sampleRate)));
    riseCoeff = (float) (1.0 - std::exp (-1.0 / (0.25 * sampleRate)));
    reset();
}

void Limiter::reset() noexcept
{
    std::fill (std::begin (ringL), std::end (ringL), 0.0f);
    std::fill (std::begin (ringR), std::end (ringR), 0.0f);
    index = 0;
    envelope = 0.0f;
    hold = 0;
    gain = 1.0f;
}
} // namespace sj
