#pragma once

#include <sndfile.h>

#include <cstdlib>
#include <string>
#include <vector>

// A real recording read as mono, with its rate; empty when the file cannot be read.
struct MonoAudio
{
    std::vector<float> samples;
    double rate = 0.0;
};

inline MonoAudio readMono (const std::string& path)
{
    MonoAudio a;
    SF_INFO info {};
    SNDFILE* f = sf_open (path.c_str(), SFM_READ, &info);
    if (f == nullptr)
        return a;
    std::vector<float> frames ((size_t) (info.frames * info.channels));
    sf_readf_float (f, frames.data(), info.frames);
    sf_close (f);
    a.rate = info.samplerate;
    a.samples.resize ((size_t) info.frames);
    for (sf_count_t i = 0; i < info.frames; ++i)
    {
        float sum = 0.0f;
        for (int c = 0; c < info.channels; ++c)
            sum += frames[(size_t) (i * info.channels + c)];
        a.samples[(size_t) i] = sum / (float) info.channels;
    }
    return a;
}

// A spoken word from espeak-ng, written to a temporary file; empty when espeak-ng is missing.
inline MonoAudio speak (const std::string& word)
{
    const std::string path = std::string (std::getenv ("TMPDIR") ? std::getenv ("TMPDIR") : "/tmp") + "/spjall-voice-" + word + ".wav";
    const std::string cmd = "espeak-ng -w '" + path + "' '" + word + "' >/dev/null 2>&1";
    if (std::system (cmd.c_str()) != 0)
        return {};
    return readMono (path);
}
