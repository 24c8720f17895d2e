#include "GuldExport.h"

#include "UserDirs.h"
#include "link/LinkRing.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace vk
{
namespace
{
constexpr int kWavBufferBytes = 32768;
constexpr int kMidiBufferBytes = 16384;
constexpr int kWavBits = 24;
constexpr int kChunkFrames = 65536; // copied and converted at a time: the export never holds the whole range
constexpr float kPcmFullScale = 32767.0f;

constexpr int kTicksPerQuarter = 960;
constexpr double kTicksPerSixteenth = 240.0;
constexpr double kNoteFill = 0.9; // of its sixteenths, so repeated notes never touch
constexpr double kShortestNoteTicks = 30.0;
constexpr double kMaxTempoMicros = 0xFFFFFF; // a MIDI tempo has three bytes
constexpr int kMaxLanes = 256;               // GuldEvent::lane is a byte

constexpr double kBackupSeconds = 2 * 60;

// Forwards to a file and remembers whether every byte arrived, including those written when
// the WAV writer closes it: that happens in a destructor that reports nothing.
class CheckedFileStream final : public juce::OutputStream
{
public:
    struct Outcome
    {
        bool ok = true;
        juce::int64 extent = 0; // the file's length if every write landed
    };

    CheckedFileStream (const juce::File& file, int bufferBytes, Outcome& outcomeToFill)
        : out (file, (size_t) bufferBytes), outcome (outcomeToFill)
    {
        outcome.ok = out.openedOk();
    }

    ~CheckedFileStream() override
    {
        out.flush(); // also syncs, so the data is on disk before a rename publishes it
        outcome.ok = outcome.ok && out.getStatus().wasOk();
    }

    void flush() override { out.flush(); }
    juce::int64 getPosition() override { return out.getPosition(); }
    bool setPosition (juce::int64 position) override { return note (out.setPosition (position)); }

    bool write (const void* data, size_t bytes) override
    {
        const bool ok = out.write (data, bytes);
        outcome.extent = std::max (outcome.extent, out.getPosition());
        return note (ok);
    }

private:
    bool note (bool ok)
    {
        outcome.ok = outcome.ok && ok;
        return ok;
    }

    juce::FileOutputStream out;
    Outcome& outcome;
};

// Writes through a hidden file beside target and renames it over target when complete.
// write receives the stream and either lets it go or hands it to a writer it closes before
// returning. A short write at close (a full disk) shows as a file shorter than its extent.
template <typename Write>
bool writeReplacing (const juce::File& target, int bufferBytes, Write&& write)
{
    const juce::File temp = target.getSiblingFile ("." + target.getFileName() + "." + juce::Uuid().toString() + ".part");
    CheckedFileStream::Outcome outcome;
    const bool wrote = write (std::unique_ptr<juce::OutputStream> (new CheckedFileStream (temp, bufferBytes, outcome)));

    if (wrote && outcome.ok && temp.getSize() == outcome.extent
        && std::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        return true;

    temp.deleteFile();
    return false;
}

bool createFolder (const juce::File& folder)
{
    return folder != juce::File() && folder.createDirectory().wasOk();
}

struct FrameRange
{
    uint64_t from = 0;
    uint64_t to = 0; // one past the last
};

// The part of [selStart, selEnd) that the pinned ring holds.
FrameRange heldRange (const GuldRecorder::Reader& reader, uint64_t selStart, uint64_t selEnd)
{
    const uint64_t written = reader.written();
    const uint64_t capacity = reader.capacity();
    const uint64_t oldest = written > capacity ? written - capacity : 0;
    return { std::max (selStart, oldest), std::min (selEnd, written) };
}

// Frames the audio thread overtook may drop out at the front only: a hole further on would
// splice recordings minutes apart, so that fails the export instead.
bool streamFrames (const GuldRecorder::Reader& reader, FrameRange range, juce::AudioFormatWriter& writer)
{
    std::vector<int16_t> pcm (2 * (size_t) kChunkFrames);
    std::vector<float> left ((size_t) kChunkFrames), right ((size_t) kChunkFrames);
    const float* const channels[] = { left.data(), right.data() };
    uint64_t delivered = 0;

    for (uint64_t p = range.from; p < range.to;)
    {
        const int count = (int) std::min<uint64_t> ((uint64_t) kChunkFrames, range.to - p);
        const GuldRecorder::Span span = reader.copyFrames (p, count, pcm.data());
        if (! reader.current())
            return false;

        const bool whole = span.first == p && span.count == count;
        const bool lostFront = delivered == 0 && (span.count == 0 || span.first + (uint64_t) span.count == p + (uint64_t) count);
        if (! whole && ! lostFront)
            return false;

        const size_t skip = (size_t) (span.first - p);
        for (int i = 0; i < span.count; ++i)
        {
            left[(size_t) i] = (float) pcm[2 * (skip + (size_t) i)] / kPcmFullScale;
            right[(size_t) i] = (float) pcm[2 * (skip + (size_t) i) + 1] / kPcmFullScale;
        }
        if (span.count > 0 && ! writer.writeFromFloatArrays (channels, 2, span.count))
            return false;

        delivered += (uint64_t) span.count;
        p += (uint64_t) count;
    }
    return delivered > 0;
}

bool writeWav (const GuldRecorder::Reader& reader, FrameRange range, const juce::File& target)
{
    return writeReplacing (target, kWavBufferBytes, [&] (std::unique_ptr<juce::OutputStream> out) {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (out.get(), reader.sampleRate(), 2, kWavBits, {}, 0));
        if (writer == nullptr)
            return false;
        out.release(); // the writer owns the stream now and closes it when it goes
        return streamFrames (reader, range, *writer);
    });
}
} // namespace

juce::File exportFolder (const juce::String& name)
{
    if (name.isEmpty() || name.containsChar ('/'))
        return {};
    const std::string music = userDir ("XDG_MUSIC_DIR", "Music");
    if (music.empty())
        return {};
    return juce::File (juce::String::fromUTF8 (music.c_str())).getChildFile ("Grovsmedja").getChildFile (name + " ZAZO");
}

juce::String exportFileName (const juce::String& name, juce::Time when, const juce::String& extension)
{
    return name + " ZAZO " + when.formatted ("%Y-%m-%d %H.%M.%S") + extension;
}

juce::File makeWav (const GuldRecorder& recorder, uint64_t selStart, uint64_t selEnd, const juce::String& name,
                    juce::Time when)
{
    const GuldRecorder::Reader reader (recorder);
    const FrameRange range = heldRange (reader, selStart, selEnd);
    if (range.from >= range.to)
        return {};

    const juce::File folder = exportFolder (name);
    if (! createFolder (folder))
        return {};

    const juce::File file = folder.getChildFile (exportFileName (name, when, ".wav"));
    return writeWav (reader, range, file) ? file : juce::File();
}

juce::String defaultLaneName (int lane)
{
    return juce::String::fromUTF8 ("Spår ") + juce::String (lane + 1);
}

juce::File makeMidi (const GuldRecorder& recorder, uint64_t selStart, uint64_t selEnd, const juce::String& name,
                     int laneCount, const std::function<juce::String (int)>& laneName, juce::Time when)
{
    const GuldRecorder::Reader reader (recorder);
    const GuldEvent* log = reader.events();
    const uint64_t count = recorder.eventCount.load (std::memory_order_acquire);
    const double bpm = recorder.bpm.load();
    const double tempoMicros = std::floor (60000000.0 / bpm);
    if (log == nullptr || ! reader.current() || ! (tempoMicros >= 1.0 && tempoMicros <= kMaxTempoMicros))
        return {};

    // A quarter note is 960 ticks and 60 / bpm seconds.
    const double ticksPerFrame = kTicksPerQuarter * bpm / 60.0 / reader.sampleRate();
    const int lanes = std::clamp (laneCount, 0, kMaxLanes);
    std::vector<juce::MidiMessageSequence> tracks ((size_t) lanes);
    for (int k = 0; k < lanes; ++k)
        tracks[(size_t) k].addEvent (juce::MidiMessage::textMetaEvent (3, laneName ? laneName (k) : defaultLaneName (k)));
    bool anyNote = false;

    for (uint64_t i = count > GuldRecorder::kEventSlots ? count - GuldRecorder::kEventSlots : 0; i < count; ++i)
    {
        const GuldEvent& e = log[i % GuldRecorder::kEventSlots];
        if (e.position < selStart || e.position >= selEnd || e.lane >= lanes || e.velocity == 0)
            continue;

        const int channel = e.lane % 16 + 1;
        const int note = e.note % 128;
        const double on = (double) (e.position - selStart) * ticksPerFrame;
        const double length = std::max (e.sixteenths * kTicksPerSixteenth * kNoteFill, kShortestNoteTicks);
        auto& track = tracks[e.lane];
        track.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) std::min<int> (e.velocity, 127)), on);
        track.addEvent (juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0), on + length);
        anyNote = true;
    }
    if (! anyNote)
        return {};

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (kTicksPerQuarter);
    juce::MidiMessageSequence tempo;
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent ((int) tempoMicros));
    tempo.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4));
    midi.addTrack (tempo);
    for (auto& track : tracks)
    {
        track.updateMatchedPairs();
        midi.addTrack (track);
    }

    const juce::File folder = exportFolder (name);
    if (! createFolder (folder))
        return {};

    const juce::File file = folder.getChildFile (exportFileName (name, when, ".mid"));
    const bool ok = writeReplacing (file, kMidiBufferBytes, [&] (std::unique_ptr<juce::OutputStream> out) {
        return midi.writeTo (*out, 1);
    });
    return ok ? file : juce::File();
}

juce::File kolvBackupFile()
{
    const std::string ring = LinkRing::defaultPath();
    return ring.empty() ? juce::File() : juce::File (juce::String::fromUTF8 (ring.c_str())).getSiblingFile ("spjall-senaste.wav");
}

KolvBackup sparaTillKolv (const GuldRecorder& recorder)
{
    const GuldRecorder::Reader reader (recorder);
    const uint64_t written = reader.written();
    if (written == 0)
        return KolvBackup::nothingToSave;

    const auto newest = (uint64_t) (kBackupSeconds * reader.sampleRate());
    const FrameRange range = heldRange (reader, written - std::min (written, newest), written);

    const juce::File file = kolvBackupFile();
    if (file == juce::File() || ! createFolder (file.getParentDirectory()) || ! writeWav (reader, range, file))
        return KolvBackup::failed;
    return KolvBackup::saved;
}
} // namespace vk
