#pragma once

#include <cstddef>
#include <string>

struct sf_private_tag; // libsndfile's SNDFILE, kept out of this header

// A stereo 24-bit PCM WAV file written block by block. The file is created by the
// constructor so an unwritable path is reported before any rendering.
class WavWriter
{
public:
    WavWriter(const std::string& path, double rate);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    void write(const float* left, const float* right, size_t frames);
    void close();

private:
    std::string path_;
    sf_private_tag* file_ = nullptr;
};
