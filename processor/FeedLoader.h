#pragma once

#include "FeedPlayer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace sj
{
// Off the audio thread: decoding and analysis of the feed's loops.
constexpr int kFeedMaxLoops = 128;          // the chooser never looks past 128 candidates
constexpr double kFeedMaxSeconds = 120.0;   // longer files are songs, not loops
constexpr double kFeedMinBpm = 85.0, kFeedMaxBpm = 170.0;

/// The audio files paths name: files as given, folders searched with their sub-folders for
/// wav, aif, aiff, flac, mp3 and ogg, in path order; at most kFeedMaxLoops, no repeats.
/// Nothing when shouldStop says so during a search.
juce::Array<juce::File> findFeedFiles (const juce::StringArray& paths, const std::function<bool()>& shouldStop = {});

/// Bars of a loop of this many seconds when its hits say nothing: the power of two that
/// puts the tempo in 85..170 BPM, 1 bar for anything shorter.
int32_t feedBarsFromLength (double seconds) noexcept;

/// One file as a loop with its raw traits (brightness as the share of energy above 2 kHz,
/// hits per beat, RMS in dB); null when it cannot be decoded, holds no frames or is too long.
std::shared_ptr<FeedLoop> decodeFeedLoop (const juce::File& file, juce::AudioFormatManager& formats);

/// Every loop paths lead to, traits rescaled to 0..1 across the bank; empty when none
/// loads. shouldStop is asked between files.
std::shared_ptr<FeedBank> loadFeedBank (const juce::StringArray& paths, const std::function<bool()>& shouldStop);
} // namespace sj
