#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// A play head that says exactly what a test wants, or nothing.
struct FakePlayHead : juce::AudioPlayHead
{
    std::optional<PositionInfo> info;
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (info)
            return *info;
        return {};
    }
};

inline juce::AudioPlayHead::PositionInfo position (std::optional<double> bpm, std::optional<double> ppq, bool playing)
{
    juce::AudioPlayHead::PositionInfo p;
    if (bpm)
        p.setBpm (*bpm);
    if (ppq)
        p.setPpqPosition (*ppq);
    p.setIsPlaying (playing);
    return p;
}
