/*
 * Writes stereo float blocks to a 24-bit PCM WAV through libsndfile. The constructor opens the
 * file, write() interleaves and appends each block, and close() finishes the file and clears the
 * handle so the destructor does not close it again.
 */
#include "WavWriter.h"

#include <sndfile.h>

#include <stdexcept>
#include <vector>

WavWriter::WavWriter(const std::string& path, double rate) : path_(path)
{
    SF_INFO info{};
    // The rate is truncated to an integer, so 44100.7 is stored as 44100.
    info.samplerate = static_cast<int>(rate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file_)
        throw std::runtime_error("cannot write output file " + path + ": " + sf_strerror(nullptr));
    // Without clipping, libsndfile wraps overs around to the opposite polarity.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

WavWriter::~WavWriter()
{
    if (file_)
        sf_close(file_);
}

void WavWriter::write(const float* left, const float* right, size_t frames)
{
    // Frame i goes to indices 2i (left) and 2i+1 (right). For example, frame 3 fills slots 6 and
    // 7.
    std::vector<float> interleaved(frames * 2);
    for (size_t i = 0; i < frames; ++i)
    {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }
    const auto count = static_cast<sf_count_t>(frames);
    // A short write counts as a failure.
    if (sf_writef_float(file_, interleaved.data(), count) != count)
        throw std::runtime_error("cannot write output file " + path_ + ": " + sf_strerror(file_));
}

void WavWriter::close()
{
    if (file_ && sf_close(file_) != 0)
    {
        // The handle is cleared before the throw so the destructor does not call sf_close on it a
        // second time.
        file_ = nullptr;
        throw std::runtime_error("cannot finish output file " + path_);
    }
    file_ = nullptr;
}
