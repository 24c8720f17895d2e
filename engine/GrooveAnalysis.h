#pragma once

#include "family/Dna.h"

#include <cstdint>

namespace sj
{
struct GrooveResult
{
    bool ok = false;
    vk::Dna dna;
    int bars = 0;
    double bpm = 0.0;
    int hits = 0;
    const char* error = ""; // short English text for the editor when ok is false
};

/// Reads the groove of a whole drum loop (mono, starting on the downbeat) into a template.
/// On failure dna stays all zero and error says why. Allocates about two floats per frame
/// and takes a while: call it from a worker thread, never from the audio thread.
GrooveResult analyseGroove (const float* mono, int64_t frames, double sampleRate);
} // namespace sj
