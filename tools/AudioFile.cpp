/*
 * Decodes a sound file through libsndfile into two float channels held in memory. read opens the
 * file and rejects one that reports no channels, rate or frames. It then reads interleaved frames
 * in chunks of 4096 and splits each frame into left and right. Finally it checks the decoder's
 * error state before building the AudioFile.
 */
#include "AudioFile.h"

#include <sndfile.h>

#include <stdexcept>

AudioFile::AudioFile(double rate, std::vector<float> left, std::vector<float> right)
    : rate_(rate), left_(std::move(left)), right_(std::move(right))
{
}

AudioFile AudioFile::read(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        throw std::runtime_error("cannot read audio file " + path + ": " + sf_strerror(nullptr));
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 1)
    {
        sf_close(file);
        throw std::runtime_error("audio file " + path + " holds no audio");
    }

    const auto channels = static_cast<size_t>(info.channels);
    std::vector<float> left, right;
    std::vector<float> chunk(4096 * channels);
    sf_count_t got = 0;
    while ((got = sf_readf_float(file, chunk.data(), 4096)) > 0)
    {
        for (sf_count_t i = 0; i < got; ++i)
        {
            const float* frame = &chunk[static_cast<size_t>(i) * channels];
            left.push_back(frame[0]);
            // A mono frame has no index 1, so its only sample feeds both sides.
            right.push_back(frame[channels > 1 ? 1 : 0]);
        }
    }
    // The error code and its text are taken before sf_close, after which the handle cannot be
    // queried.
    const int error = sf_error(file);
    const std::string message = sf_strerror(file);
    sf_close(file);
    if (error != SF_ERR_NO_ERROR)
        throw std::runtime_error("cannot decode audio file " + path + ": " + message);
    if (left.empty())
        throw std::runtime_error("audio file " + path + " holds no audio");
    return AudioFile(info.samplerate, std::move(left), std::move(right));
}
