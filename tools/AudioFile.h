#pragma once

#include <string>
#include <vector>

// A whole sound file read into memory as two channels.
class AudioFile
{
public:
    // Mono is duplicated to both sides; beyond two channels only the first two are kept.
    // Throws std::runtime_error when the file cannot be opened or decoded.
    static AudioFile read(const std::string& path);

    AudioFile(double rate, std::vector<float> left, std::vector<float> right);

    double rate() const { return rate_; }
    size_t frames() const { return left_.size(); }
    const std::vector<float>& left() const { return left_; }
    const std::vector<float>& right() const { return right_; }

private:
    double rate_;
    std::vector<float> left_;
    std::vector<float> right_;
};
