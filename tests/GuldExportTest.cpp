/*
 * Tests exporting a GuldRecorder's ring to 24-bit WAV and MIDI files, and saving its newest two
 * minutes as a backup WAV. Each test runs in its own home directory. record fills the recorder
 * with frames and patternAt gives the value expected at a frame and channel. decode reads a
 * written WAV back through JUCE, and expectFrames compares it with the pattern frame by frame.
 * filesBelow snapshots the tree so each test can check which files were left behind. FileSizeLimit
 * makes writes fail part-way. The cases cover naming, clamping selections to what the ring holds,
 * empty and failed exports, MIDI timing and backup replacement.
 */
#include "PerTestHome.h"
#include "RecorderPattern.h"
#include "family/GuldExport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace fs = std::filesystem;

namespace
{
using vk::GuldRecorder;

constexpr double kRate = 48000.0;
// juce::Time counts months from zero, so the month here is one below the one in the names below;
// the final true means local time.
const juce::Time kWhen (2025, 2, 7, 21, 4, 59, 0, true); // 2025-03-07 21.04.59 local
const char* const kWavName = "SPJALL ZAZO 2025-03-07 21.04.59.wav";
const char* const kMidiName = "SPJALL ZAZO 2025-03-07 21.04.59.mid";


// Stays zero-sized when the stream is missing or not a WAV, so later checks fail on sizes rather
// than crash.
struct Wav
{
    double sampleRate = 0.0;
    int bits = 0;
    int channels = 0;
    juce::AudioBuffer<float> audio;
};

Wav decode (std::unique_ptr<juce::InputStream> in)
{
    Wav wav;
    if (in == nullptr)
        return wav;
    juce::WavAudioFormat format;
    // The released stream passes to the reader, which deletes it (true).
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (in.release(), true));
    if (reader == nullptr)
        return wav;
    wav.sampleRate = reader->sampleRate;
    wav.bits = (int) reader->bitsPerSample;
    wav.channels = (int) reader->numChannels;
    wav.audio.setSize (wav.channels, (int) reader->lengthInSamples);
    // Reads every frame from the start; the two trues take both the left and right channels.
    reader->read (&wav.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return wav;
}

Wav decode (const juce::File& file) { return decode (file.createInputStream()); }

// The decoded file holds frames first .. first + count - 1 of the pattern, within the 24-bit
// step plus the writer's float rounding; neighbouring 16-bit values lie 256 steps apart.
void expectFrames (const Wav& wav, uint64_t first, int count)
{
    ASSERT_EQ (wav.channels, 2);
    EXPECT_EQ (wav.bits, 24);
    ASSERT_EQ (wav.audio.getNumSamples(), count);
    // Two steps of 24-bit quantisation, 2/2^23, about 2.4e-7.
    const double tolerance = 2.0 / 8388608.0;
    for (int c = 0; c < 2; ++c)
    {
        // Only the worst frame is reported, so a failure names one frame to look at instead of
        // thousands.
        int worst = 0;
        double worstError = 0.0;
        for (int i = 0; i < count; ++i)
        {
            // Pattern values are on a 16-bit scale and are divided by 32767 to match the decoded
            // floats.
            const double error = std::abs (wav.audio.getSample (c, i) - patternAt (first + (uint64_t) i, c) / 32767.0);
            if (error > worstError)
            {
                worstError = error;
                worst = i;
            }
        }
        EXPECT_LE (worstError, tolerance) << "channel " << c << ", frame " << first + (uint64_t) worst;
    }
}

std::vector<std::string> filesBelow (const fs::path& root)
{
    std::vector<std::string> files;
    std::error_code ec;
    // Errors end the walk through ec instead of throwing, so a missing root gives an empty list.
    // Sorting makes the list independent of traversal order.
    for (fs::recursive_directory_iterator it (root, ec), end; it != end; it.increment (ec))
        if (it->is_regular_file())
            files.push_back (fs::relative (it->path(), root).string());
    std::sort (files.begin(), files.end());
    return files;
}

// Writes beyond `bytes` fail with EFBIG (the signal that would kill us is ignored meanwhile).
class FileSizeLimit
{
public:
    // Only the soft limit is lowered; the hard limit stays as saved. The old SIGXFSZ handler is
    // kept so the destructor can put it back.
    explicit FileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &saved);
        savedHandler = std::signal (SIGXFSZ, SIG_IGN);
        const rlimit limit { bytes, saved.rlim_max };
        setrlimit (RLIMIT_FSIZE, &limit);
    }

    // Ends the limit with the object's scope, restoring the limit and the handler.
    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, savedHandler);
    }

private:
    rlimit saved {};
    void (*savedHandler) (int) = nullptr;
};

class GuldExport : public PerTestHome
{
protected:
    GuldExport() : PerTestHome ("guld-export") {}

    // The fixed backup location under the per-test home.
    fs::path backup() const { return home / ".config" / "Grovsmedja" / "Vozudiz" / "spjall-senaste.wav"; }
};

//==============================================================================
TEST_F (GuldExport, FolderAndFileName_ComeFromTheMusicFolderTheNameAndTheLocalTime)
{
    // With no user-dirs file, the export folder is the fixture's folder(), and the name joins the
    // prefix, ZAZO and the local time.
    EXPECT_EQ (vk::exportFolder ("SPJALL").getFullPathName().toStdString(), folder().string());
    EXPECT_EQ (vk::exportFileName ("SPJALL", kWhen, ".wav"), kWavName);

    fs::create_directories (home / "Musik");
    fs::create_directories (home / ".config");
    // A music dir given through $HOME moves exports to Musik/Grovsmedja/"SPJALL ZAZO".
    std::ofstream (home / ".config" / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Musik\"\n";
    EXPECT_EQ (vk::exportFolder ("SPJALL").getFullPathName().toStdString(),
               (home / "Musik" / "Grovsmedja" / "SPJALL ZAZO").string());

    // An empty name, or one with a path separator or "..", gives the invalid default juce::File.
    for (const char* unsafe : { "", "../SPJALL", "a/b" })
        EXPECT_EQ (vk::exportFolder (unsafe), juce::File()) << unsafe;
}

//==============================================================================
// One minute at 48 kHz, in whole 1024-frame blocks.
constexpr uint64_t kCapacity = 2879488;

// Frames recorded, the selection [selStart, selEnd), and the first frame and count the WAV must
// hold.
struct RangeCase
{
    const char* name;
    uint64_t recorded;
    uint64_t selStart, selEnd;
    uint64_t first; // the exported range
    int count;
};

void PrintTo (const RangeCase& c, std::ostream* os) { *os << c.name; }

class GuldExportRange : public GuldExport, public ::testing::WithParamInterface<RangeCase>
{
};

// PastTheNewestFrame clamps selEnd 500000 to the 100000 frames recorded, leaving 10000.
// FromBeforeTheOldestFrame records kCapacity + 30000 frames, so the ring holds frames 30000
// onward. Frame 30000 is the next slot written, so 0..40000 yields 30001..39999, 9999 frames.
TEST_P (GuldExportRange, WavHoldsTheSelectionClampedToTheRecordingAtItsRateIn24Bit)
{
    const auto c = GetParam();
    GuldRecorder r;
    // One minute at 48 kHz is 2880000 frames, 2812.5 blocks of 1024. The capacity rounds down to
    // 2812 blocks, 2879488 frames.
    r.prepare (kRate, 1);
    ASSERT_EQ (r.capacity, kCapacity);
    record (r, c.recorded);

    const juce::File file = vk::makeWav (r, c.selStart, c.selEnd, "SPJALL", kWhen);

    EXPECT_EQ (file.getFullPathName().toStdString(), (folder() / kWavName).string());
    const Wav wav = decode (file);
    EXPECT_EQ (wav.sampleRate, kRate);
    expectFrames (wav, c.first, c.count);
    // The WAV must be the only file written anywhere under home.
    EXPECT_EQ (filesBelow (home), std::vector<std::string> { fs::relative (folder() / kWavName, home).string() });
}

// Once the ring is full, its oldest frame is the slot the audio thread writes next, which the
// recorder's reader never hands out: the export starts one frame later.
INSTANTIATE_TEST_SUITE_P (
    Cases, GuldExportRange,
    ::testing::Values (RangeCase { "InsideTheRecording", 100000, 20000, 70000, 20000, 50000 },
                       RangeCase { "PastTheNewestFrame", 100000, 90000, 500000, 90000, 10000 },
                       RangeCase { "FromBeforeTheOldestFrame", kCapacity + 30000, 0, 40000, 30001, 9999 }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct EmptyCase
{
    const char* name;
    bool prepared;
    uint64_t recorded;
    uint64_t selStart, selEnd;
};

void PrintTo (const EmptyCase& c, std::ostream* os) { *os << c.name; }

class GuldExportEmpty : public GuldExport, public ::testing::WithParamInterface<EmptyCase>
{
};

// An invalid juce::File means nothing was exported, and the home directory must stay empty. In
// OnlyTheFrameWrittenNext the selection 0..30001 covers only frame 30000, which is never handed
// out.
TEST_P (GuldExportEmpty, WavOfNothingHeldIsAnEmptyFileAndLeavesNoFile)
{
    const auto c = GetParam();
    GuldRecorder r;
    // An unprepared recorder has no ring, so zero frames are recorded.
    if (c.prepared)
        r.prepare (kRate, 1);
    record (r, c.recorded);

    EXPECT_EQ (vk::makeWav (r, c.selStart, c.selEnd, "SPJALL", kWhen), juce::File());
    EXPECT_TRUE (filesBelow (home).empty());
}

INSTANTIATE_TEST_SUITE_P (
    Cases, GuldExportEmpty,
    ::testing::Values (EmptyCase { "NotPrepared", false, 0, 0, 1000 },
                       EmptyCase { "NothingRecorded", true, 0, 0, 1000 },
                       EmptyCase { "EmptySelection", true, 100000, 500, 500 },
                       EmptyCase { "ReversedSelection", true, 100000, 700, 600 },
                       EmptyCase { "AfterTheNewestFrame", true, 100000, 100000, 200000 },
                       EmptyCase { "OverwrittenAlready", true, kCapacity + 30000, 0, 30000 },
                       EmptyCase { "OnlyTheFrameWrittenNext", true, kCapacity + 30000, 0, 30001 }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST_F (GuldExport, TwoExportsInTheSameSecond_TheSecondReplacesTheFirst)
{
    GuldRecorder r;
    r.prepare (kRate, 1);
    record (r, 10000);

    // Both calls share a timestamp, so they get the same name and the second overwrites the first.
    const juce::File first = vk::makeWav (r, 0, 8000, "SPJALL", kWhen);
    const juce::File second = vk::makeWav (r, 5000, 5500, "SPJALL", kWhen);

    EXPECT_EQ (first, second);
    // The file holds the second selection, 500 frames from 5000, not the first.
    expectFrames (decode (second), 5000, 500);
    EXPECT_EQ (filesBelow (folder()), std::vector<std::string> { kWavName });
}

//==============================================================================
// Both writers, with enough to write that a small size limit stops them part-way.
struct FailCase
{
    const char* name;
    // Sets up an obstacle in the home or export folder before the exports run.
    std::function<void (const fs::path& home, const fs::path& folder)> block;
    rlim_t sizeLimit; // 0: none
};

void PrintTo (const FailCase& c, std::ostream* os) { *os << c.name; }

class GuldExportFail : public GuldExport, public ::testing::WithParamInterface<FailCase>
{
};

TEST_P (GuldExportFail, FailedWriteIsAnEmptyFileAndLeavesOnlyWhatWasThere)
{
    const auto c = GetParam();
    GuldRecorder r;
    r.prepare (kRate, 1);
    record (r, 100000);
    r.bpm.store (120.0);
    for (uint64_t i = 0; i < 2000; ++i)
        r.eventLog[i] = { i * 40, 0, (uint8_t) (36 + i % 12), 100, 1 };
    r.eventCount.store (2000);

    c.block (home, folder());
    // Snapshot of the tree after the obstacle is placed, for comparison after the failed exports.
    const auto before = filesBelow (home);
    juce::File wav, midi;
    {
        // The limit covers only the two exports and is lifted before the checks read the
        // directory.
        std::optional<FileSizeLimit> limit;
        if (c.sizeLimit > 0)
            limit.emplace (c.sizeLimit);
        wav = vk::makeWav (r, 0, 100000, "SPJALL", kWhen);
        midi = vk::makeMidi (r, 0, 100000, "SPJALL", 1, vk::defaultLaneName, kWhen);
    }

    EXPECT_EQ (wav, juce::File());
    EXPECT_EQ (midi, juce::File());
    // A failed export must leave no partial file behind, only what was there before.
    EXPECT_EQ (filesBelow (home), before);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, GuldExportFail,
    ::testing::Values (
        FailCase { "GrovsmedjaIsAFile",
                   [] (const fs::path& home, const fs::path&) {
                       fs::create_directories (home / "Music");
                       // A regular file where the Grovsmedja folder would be, so the export folder
                       // cannot be created.
                       std::ofstream (home / "Music" / "Grovsmedja") << "not a folder";
                   },
                   0 },
        FailCase { "TargetNameIsAFolder",
                   [] (const fs::path&, const fs::path& folder) {
                       // Folders with the target file names, so neither file can be written at its
                       // path.
                       fs::create_directories (folder / kWavName);
                       fs::create_directories (folder / kMidiName);
                   },
                   0 },
        FailCase { "FileSizeLimitStopsTheWritesPartWay", [] (const fs::path&, const fs::path&) {}, 4096 }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct NoteCase
{
    // Input event fields, then the ticks, note and velocity expected in the MIDI file.
    uint64_t offset; // frames after selStart
    uint8_t lane, note, velocity, sixteenths;
    int onTick, offTick, midiNote, midiVelocity;
};

// At 120 BPM and 48 kHz, 24000 frames make 960 ticks, 0.04 ticks per frame. A note lasts 216 ticks
// per sixteenth, nine tenths of the 240-tick sixteenth, and at least 30. Four sixteenths give 864,
// and an offset of 24000 starts at 960 and ends at 1176. A length of 0 gets the 30-tick minimum.
TEST_F (GuldExport, Midi_PlacesNotesAt0Point04TicksPerFrameAndLengthsOf216TicksPerSixteenthAtLeast30)
{
    constexpr uint64_t selStart = 100000, selEnd = 200000;
    // 120 BPM at 48 kHz: a quarter note is 24000 frames and 960 ticks.
    const NoteCase kept[] = {
        { 0, 0, 38, 100, 4, 0, 864, 38, 100 },
        { 24000, 0, 36, 100, 1, 960, 1176, 36, 100 },
        { 12345, 1, 40, 90, 0, 494, 524, 40, 90 },      // 493.8 and 523.8 ticks
        { 48000, 1, 200, 200, 2, 1920, 2352, 72, 127 }, // note mod 128, velocity at most 127
    };
    // Each event must be left out for the reason given; laneCount is 2 in the call below.
    const vk::GuldEvent dropped[] = {
        { selStart - 1, 0, 50, 100, 1 }, // before the selection
        { selEnd, 0, 51, 100, 1 },       // at its end
        { selStart + 10, 2, 52, 100, 1 },// a lane beyond laneCount
        { selStart + 20, 0, 53, 0, 1 },  // velocity 0 would be a note-off
    };

    GuldRecorder r;
    r.prepare (kRate, 1);
    r.bpm.store (120.0);
    uint64_t n = 0;
    for (const auto& k : kept)
        r.eventLog[n++] = { selStart + k.offset, k.lane, k.note, k.velocity, k.sixteenths };
    for (const auto& e : dropped)
        r.eventLog[n++] = e;
    r.eventCount.store (n);

    const juce::File file = vk::makeMidi (r, selStart, selEnd, "SPJALL", 2, vk::defaultLaneName, kWhen);
    EXPECT_EQ (file.getFullPathName().toStdString(), (folder() / kMidiName).string());

    juce::MidiFile midi;
    juce::FileInputStream in (file);
    ASSERT_TRUE (midi.readFrom (in));
    // 960 ticks per quarter note.
    EXPECT_EQ (midi.getTimeFormat(), 960);
    // A tempo track followed by one track for each of the two lanes.
    ASSERT_EQ (midi.getNumTracks(), 3);

    const auto& tempo = *midi.getTrack (0);
    ASSERT_EQ (tempo.getNumEvents(), 3); // tempo, meter, end of track
    // 0.5 s per quarter note is 120 BPM.
    EXPECT_EQ (tempo.getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), 0.5);
    int numerator = 0, denominator = 0;
    tempo.getEventPointer (1)->message.getTimeSignatureInfo (numerator, denominator);
    // Packs the meter into one number, so 4/4 reads 404.
    EXPECT_EQ (numerator * 100 + denominator, 404);

    int notes = 0;
    for (int lane = 0; lane < 2; ++lane)
    {
        juce::MidiMessageSequence track (*midi.getTrack (lane + 1));
        // Each lane track opens with its name from defaultLaneName, counting from 1.
        EXPECT_EQ (track.getEventPointer (0)->message.getTextFromTextMetaEvent(),
                   juce::String::fromUTF8 ("Spår ") + juce::String (lane + 1));
        // Links each note-on to its note-off so getTimeOfMatchingKeyUp can return the end tick.
        track.updateMatchedPairs();
        for (int i = 0; i < track.getNumEvents(); ++i)
        {
            const auto& m = track.getEventPointer (i)->message;
            if (! m.isNoteOn())
                continue;
            ++notes;
            // The expected row is found by lane and output note; no two kept rows share both.
            const auto match = std::find_if (std::begin (kept), std::end (kept), [&] (const NoteCase& k) {
                return k.lane == lane && k.midiNote == m.getNoteNumber();
            });
            ASSERT_NE (match, std::end (kept)) << "unexpected note " << m.getNoteNumber();
            // The MIDI channel is the lane plus one.
            EXPECT_EQ (m.getChannel(), lane + 1);
            EXPECT_EQ (m.getVelocity(), match->midiVelocity);
            EXPECT_EQ (m.getTimeStamp(), match->onTick) << "note " << match->midiNote;
            EXPECT_EQ (track.getTimeOfMatchingKeyUp (i), match->offTick) << "note " << match->midiNote;
        }
    }
    // The count shows no dropped event slipped through as an extra note.
    EXPECT_EQ (notes, (int) std::size (kept));

    // A selection without a kept note writes nothing.
    const juce::Time later (2025, 2, 7, 21, 5, 0, 0, true);
    // A later time would give a new file name, so any write would show up in the listing below.
    EXPECT_EQ (vk::makeMidi (r, selEnd + 1, selEnd + 1000, "SPJALL", 2, vk::defaultLaneName, later), juce::File());
    EXPECT_EQ (filesBelow (folder()), std::vector<std::string> { kMidiName });
}

//==============================================================================
// A low rate keeps two minutes short: 120000 frames.
constexpr double kBackupRate = 1000.0;

// Ring length in minutes and frames recorded, with the expected status and the saved range.
struct BackupCase
{
    const char* name;
    int minutes; // ring length
    uint64_t recorded;
    vk::KolvBackup result;
    uint64_t first; // the saved range
    int count;
};

void PrintTo (const BackupCase& c, std::ostream* os) { *os << c.name; }

class GuldExportBackup : public GuldExport, public ::testing::WithParamInterface<BackupCase>
{
};

// MoreThanTwoMinutes saves the newest 120000 of 200000 frames, from 80000. In
// RingShorterThanTwoMinutes a 119808-frame ring after 400000 frames starts at 280192, the next
// slot written, so 119807 frames are saved from 280193.
TEST_P (GuldExportBackup, BackupHoldsTheNewestTwoMinutesBesideTheLinkRing)
{
    const auto c = GetParam();
    GuldRecorder r;
    r.prepare (kBackupRate, c.minutes);
    record (r, c.recorded);

    // The returned status decides what else is checked.
    ASSERT_EQ (vk::sparaTillKolv (r), c.result);

    EXPECT_EQ (vk::kolvBackupFile().getFullPathName().toStdString(), backup().string());
    if (c.result != vk::KolvBackup::saved)
    {
        // With nothing saved, no file may appear, not even an empty one.
        EXPECT_TRUE (filesBelow (home).empty());
        return;
    }
    const Wav wav = decode (vk::kolvBackupFile());
    EXPECT_EQ (wav.sampleRate, kBackupRate);
    expectFrames (wav, c.first, c.count);
    EXPECT_EQ (filesBelow (backup().parent_path()), std::vector<std::string> { "spjall-senaste.wav" });
}

// Five minutes hold 299008 frames, two minutes 119808. A full ring never hands out its oldest frame.
INSTANTIATE_TEST_SUITE_P (
    Cases, GuldExportBackup,
    ::testing::Values (BackupCase { "NothingRecorded", 5, 0, vk::KolvBackup::nothingToSave, 0, 0 },
                       BackupCase { "LessThanTwoMinutes", 5, 50000, vk::KolvBackup::saved, 0, 50000 },
                       BackupCase { "MoreThanTwoMinutes", 5, 200000, vk::KolvBackup::saved, 80000, 120000 },
                       BackupCase { "AfterTheRingWrapped", 5, 400000, vk::KolvBackup::saved, 280000, 120000 },
                       BackupCase { "RingShorterThanTwoMinutes", 2, 400000, vk::KolvBackup::saved, 280193, 119807 }),
    [] (const auto& info) { return std::string (info.param.name); });

// The stream on the first backup is opened before the second save. Afterwards it must still read
// all 50000 old frames, which holds only if the second save did not write into the file the stream
// has open.
TEST_F (GuldExport, Backup_ReplacesTheOldWithoutWritingIntoIt_SoAnOpenReaderStillReadsTheWholeOld)
{
    GuldRecorder r;
    r.prepare (kBackupRate, 5);
    record (r, 50000);
    ASSERT_EQ (vk::sparaTillKolv (r), vk::KolvBackup::saved);

    std::ifstream old (backup(), std::ios::binary);
    // 150000 frames in all, so the newest two minutes start at frame 30000.
    record (r, 100000);
    ASSERT_EQ (vk::sparaTillKolv (r), vk::KolvBackup::saved);

    const std::string oldBytes { std::istreambuf_iterator<char> (old), std::istreambuf_iterator<char>() };
    expectFrames (decode (std::make_unique<juce::MemoryInputStream> (oldBytes.data(), oldBytes.size(), false)), 0, 50000);
    expectFrames (decode (vk::kolvBackupFile()), 30000, 120000);
    EXPECT_EQ (filesBelow (backup().parent_path()), std::vector<std::string> { "spjall-senaste.wav" });
}

// A 4096-byte limit makes the second save fail. The first backup must still decode whole, and no
// other file may be left beside it.
TEST_F (GuldExport, Backup_ThatFailsPartWay_KeepsTheOlderBackupWhole)
{
    GuldRecorder r;
    r.prepare (kBackupRate, 5);
    record (r, 50000);
    ASSERT_EQ (vk::sparaTillKolv (r), vk::KolvBackup::saved);

    record (r, 100000);
    {
        const FileSizeLimit limit (4096);
        EXPECT_EQ (vk::sparaTillKolv (r), vk::KolvBackup::failed);
    }

    expectFrames (decode (vk::kolvBackupFile()), 0, 50000);
    EXPECT_EQ (filesBelow (backup().parent_path()), std::vector<std::string> { "spjall-senaste.wav" });
}
} // namespace
