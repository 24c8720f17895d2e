#pragma once

#include "family/GuldRecorder.h"

#include <cstdint>

// Every frame value occurs; neighbouring frames and the two channels differ.
inline int16_t patternAt (uint64_t p, int channel)
{
    const uint64_t h = (2 * p + (uint64_t) channel + 1) * 0x9E3779B97F4A7C15ull;
    return (int16_t) ((int64_t) ((h >> 32) % 65535) - 32767);
}

/// Records `frames` more frames of the pattern, as the audio thread would.
inline void record (vk::GuldRecorder& r, uint64_t frames)
{
    const uint64_t from = r.written.load();
    for (uint64_t p = from; p < from + frames; ++p)
        r.write ((float) patternAt (p, 0) / 32767.0f, (float) patternAt (p, 1) / 32767.0f, true);
}
