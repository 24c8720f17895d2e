/*
 * Finds audio files under the given paths, decodes each into a stereo float loop, gives it a bar
 * count and three traits, and gathers the loops into a bank. loadFeedBank drives the rest: it
 * takes the file list from findFeedFiles, asks shouldStop before each file, and decodes with
 * decodeFeedLoop. A load cut short returns an empty bank. The bar count comes first because the
 * hits trait is divided by it. The traits are rescaled across the whole bank only after every file
 * has been decoded.
 */
#include "FeedLoader.h"

#include "engine/GrooveAnalysis.h"

#include <algorithm>
#include <cmath>

namespace sj
{
namespace
{
    // Split point of the crossover whose upper band gives trait1.
    constexpr double kBrightHz = 2000.0;
    // Hits: 5 ms frames whose energy jumps 6 dB over the 20 ms before, no more than 30 dB
    // under the loudest frame, at least 40 ms apart (a flam is one hit).
    constexpr double kFrameSeconds = 0.005, kGapSeconds = 0.04;
    // Four 5 ms frames make the 20 ms window a frame is compared against.
    constexpr int kHistoryFrames = 4;
    // An energy ratio of 4 is the 6 dB rise, and 1e-3 of the loudest frame is the 30 dB floor.
    constexpr double kRise = 4.0, kFloor = 1.0e-3;
    // Lower bound for trait3, which is also the value used when the audio is silent.
    constexpr double kSilentDb = -120.0;

    bool isFeedType (const juce::File& f)
    {
        static const juce::StringArray types { ".wav", ".aif", ".aiff", ".flac", ".mp3", ".ogg" };
        // The extension includes its dot, and the match ignores case, so "LOOP.WAV" is accepted.
        return types.contains (f.getFileExtension(), true);
    }

    double hitsPerBeat (const std::vector<float>& mono, double sampleRate, int32_t bars)
    {
        // Samples per 5 ms frame, for example 240 at 48 kHz; at least 1 for very low rates. A
        // trailing partial frame is left out of the loop below.
        const auto frame = std::max<size_t> (1, (size_t) (kFrameSeconds * sampleRate));
        std::vector<double> energy;
        for (size_t s = 0; s + frame <= mono.size(); s += frame)
        {
            double e = 0.0;
            for (size_t i = s; i < s + frame; ++i)
                e += (double) mono[i] * mono[i];
            energy.push_back (e / (double) frame);
        }
        // Fewer samples than one frame gives zero hits per beat.
        if (energy.empty())
            return 0.0;
        const double loudest = *std::max_element (energy.begin(), energy.end());
        // The 40 ms spacing, in whole frames and rounded up.
        const auto gap = (size_t) std::ceil (kGapSeconds / kFrameSeconds);
        int hits = 0;
        size_t last = 0;
        bool any = false;
        // Starts at 1, so a candidate always has at least one earlier frame and frame 0 never
        // counts as a hit.
        for (size_t k = 1; k < energy.size(); ++k)
        {
            double before = 0.0;
            const size_t from = k >= (size_t) kHistoryFrames ? k - kHistoryFrames : 0;
            for (size_t j = from; j < k; ++j)
                before = std::max (before, energy[j]);
            // The comparison is with the loudest of the preceding frames, not their mean. After
            // pure silence, any frame above the floor is counted.
            if (energy[k] > kRise * before && energy[k] > kFloor * loudest && (! any || k - last >= gap))
            {
                ++hits;
                last = k;
                any = true;
            }
        }
        // Four beats per bar: for example, 16 hits over 2 bars is 2 hits per beat.
        return (double) hits / (4.0 * bars);
    }
} // namespace

// Relative paths are resolved against the current working directory.
juce::Array<juce::File> findFeedFiles (const juce::StringArray& paths, const std::function<bool()>& shouldStop)
{
    juce::Array<juce::File> found;
    auto add = [&found] (const juce::File& f) {
        // Files past the cap are skipped but the walk carries on. A file named twice is kept once,
        // at its first place.
        if (found.size() < kFeedMaxLoops && isFeedType (f))
            found.addIfNotAlreadyThere (f);
    };
    const auto here = juce::File::getCurrentWorkingDirectory();
    for (const auto& path : paths)
    {
        const auto f = here.getChildFile (path);
        if (f.isDirectory())
        {
            // Walked by hand so RENSA or a newer load stops a search of a huge tree.
            juce::Array<juce::File> inside;
            for (const auto& entry : juce::RangedDirectoryIterator (f, true, "*", juce::File::findFiles,
                                                                      juce::File::FollowSymlinks::noCycles))
            {
                // A stop returns an empty list, never a partial one.
                if (shouldStop && shouldStop())
                    return {};
                inside.add (entry.getFile());
            }
            // Sorting by full path makes the order, and so which files fall under the cap,
            // independent of the directory iteration order.
            std::sort (inside.begin(), inside.end(), [] (const juce::File& a, const juce::File& b) {
                return a.getFullPathName() < b.getFullPathName();
            });
            for (const auto& c : inside)
                add (c);
        }
        else if (f.existsAsFile())
            add (f);
    }
    return found;
}

int32_t feedBarsFromLength (double seconds) noexcept
{
    int32_t bars = 1;
    // The tempo of a 4/4 loop is bars * 240 / seconds. For a 3 s loop, 1 bar gives 80 BPM, which
    // is below 85, so the result is 2 bars at 160 BPM. A length of zero gives an infinite tempo
    // and so 1 bar.
    while (bars < 1024 && bars * 240.0 / seconds < kFeedMinBpm)
        bars *= 2;
    return bars;
}

std::shared_ptr<FeedLoop> decodeFeedLoop (const juce::File& file, juce::AudioFormatManager& formats)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->numChannels == 0 || reader->sampleRate <= 0.0 || reader->lengthInSamples <= 0
        || reader->lengthInSamples > (juce::int64) (reader->sampleRate * kFeedMaxSeconds))
        return nullptr;

    const auto frames = (int) reader->lengthInSamples;
    // At most two channels are read.
    juce::AudioBuffer<float> audio ((int) std::min (reader->numChannels, 2u), frames);
    if (! reader->read (&audio, 0, frames, 0, true, true))
        return nullptr;

    auto loop = std::make_shared<FeedLoop>();
    loop->left.assign (audio.getReadPointer (0), audio.getReadPointer (0) + frames);
    // A mono file is copied into both sides.
    const int r = audio.getNumChannels() > 1 ? 1 : 0;
    loop->right.assign (audio.getReadPointer (r), audio.getReadPointer (r) + frames);
    // Non-finite samples become zero so that neither the analysis nor playback carries NaN or
    // infinity.
    for (auto* v : { &loop->left, &loop->right })
        for (auto& x : *v)
            if (! std::isfinite (x))
                x = 0.0f;

    std::vector<float> mono ((size_t) frames);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = 0.5f * (loop->left[i] + loop->right[i]);

    const double sr = reader->sampleRate;
    const auto groove = analyseGroove (mono.data(), frames, sr);
    // analyseGroove's bar count is used when it succeeds, and is never allowed below 1.
    loop->bars = groove.ok ? std::max (1, groove.bars) : feedBarsFromLength (frames / sr);

    vk::Crossover split;
    split.prepare (kBrightHz, sr);
    double total = 0.0, high = 0.0;
    for (const float x : mono)
    {
        float lo, hi;
        split.split (x, lo, hi);
        total += (double) x * x;
        high += (double) hi * hi;
    }
    // Share of the energy in the band above 2 kHz; silence gives 0.
    loop->trait1 = total > 0.0 ? (float) std::clamp (high / total, 0.0, 1.0) : 0.0f;
    loop->trait2 = (float) hitsPerBeat (mono, sr, loop->bars);
    const double rms = std::sqrt (total / frames);
    // RMS of the mono mix in dB, floored at -120.
    loop->trait3 = (float) (rms > 0.0 ? std::max (kSilentDb, 20.0 * std::log10 (rms)) : kSilentDb);
    loop->displayName = file.getFileNameWithoutExtension();
    return loop;
}

std::shared_ptr<FeedBank> loadFeedBank (const juce::StringArray& paths, const std::function<bool()>& shouldStop)
{
    // A format manager made per call, so each load job has its own.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    auto bank = std::make_shared<FeedBank>();
    std::vector<std::shared_ptr<FeedLoop>> loops; // moved into bank only once complete
    for (const auto& f : findFeedFiles (paths, shouldStop))
    {
        if (shouldStop && shouldStop())
            return bank; // still empty: a cut-short load publishes nothing
        if (auto loop = decodeFeedLoop (f, formats))
            loops.push_back (std::move (loop));
    }

    // Each trait spans 0..1 across the bank, so the chooser's distances (up to 3.1) weigh
    // against its 0.8 repeat penalty and its random term the same way in every folder.
    auto rescale = [&loops] (float FeedLoop::*trait) {
        // Min-max rescaling. Traits 0.2, 0.4 and 0.6 become 0, 0.5 and 1. With a single loop, or
        // when all loops are equal, every loop gets 0.5.
        float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
        for (const auto& l : loops)
        {
            lo = std::min (lo, (*l).*trait);
            hi = std::max (hi, (*l).*trait);
        }
        for (auto& l : loops)
            (*l).*trait = hi - lo > 1.0e-6f ? ((*l).*trait - lo) / (hi - lo) : 0.5f;
    };
    rescale (&FeedLoop::trait1);
    rescale (&FeedLoop::trait2);
    rescale (&FeedLoop::trait3);

    for (auto& l : loops)
        bank->loops.push_back (std::move (l));
    return bank;
}
} // namespace sj
