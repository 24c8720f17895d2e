#pragma once

#include "GuldRecorder.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

namespace vk
{
// Getting a stretch of the ZAZO recording out as a file, on the message thread, while the
// audio thread keeps recording. Every file is written under a hidden temporary name in its
// own folder and renamed over the target once complete, so a reader (a drop target, KOLV)
// finds either the previous file or the whole new one. A failed write removes its temporary
// file: only folders are ever left behind, and an existing file of the target name survives.

/// "<music folder>/Grovsmedja/<name> ZAZO", not created here. Empty when HOME is unusable, or
/// when name is empty or holds a '/' (it names a folder, so it must not climb out of it).
juce::File exportFolder (const juce::String& name);

/// name + " ZAZO " + the local time "%Y-%m-%d %H.%M.%S" of `when` + extension (".wav", ".mid").
juce::String exportFileName (const juce::String& name, juce::Time when, const juce::String& extension);

/// Writes the recorded frames max (selStart, oldest) .. min (selEnd, written) - 1 as a 24-bit
/// stereo WAV at the recording's sample rate into exportFolder (name), replacing a file of the
/// same name. Once the ring is full its oldest frame is the slot the audio thread writes next,
/// so the export starts one frame later; frames overwritten during the copy drop out at the
/// front too. Returns the file, or an empty file when nothing in the range can be read or the
/// write fails.
juce::File makeWav (const GuldRecorder& recorder, uint64_t selStart, uint64_t selEnd, const juce::String& name,
                    juce::Time when = juce::Time::getCurrentTime());

/// "Spår " + (lane + 1); not translated.
juce::String defaultLaneName (int lane);

/// Writes the logged events with selStart <= position < selEnd as a format-1 MIDI file at 960
/// ticks per quarter: a tempo and 4/4 track, then one track and channel (lane mod 16 + 1) per
/// lane 0 .. laneCount - 1 (at most 256). Events of velocity 0 are skipped, since a note-on of
/// velocity 0 means note-off. Returns the file, or an empty file when no note is kept, the
/// tempo cannot be written as a MIDI tempo, or the write fails.
juce::File makeMidi (const GuldRecorder& recorder, uint64_t selStart, uint64_t selEnd, const juce::String& name,
                     int laneCount = 1, const std::function<juce::String (int)>& laneName = defaultLaneName,
                     juce::Time when = juce::Time::getCurrentTime());

/// Where KOLV's "HÄMTA SPJALL" finds the backup: "spjall-senaste.wav" beside the link ring,
/// "<config folder>/Grovsmedja/Vozudiz/". Empty when HOME is unusable.
juce::File kolvBackupFile();

enum class KolvBackup
{
    saved,
    nothingToSave, // nothing recorded yet
    failed         // the folder or the file could not be written; an older backup stays
};

/// "SPARA TILL KOLV": the newest 2 x 60 x sampleRate frames (fewer when less is recorded) as a
/// 24-bit stereo WAV at the recording's rate, atomically replacing kolvBackupFile().
KolvBackup sparaTillKolv (const GuldRecorder& recorder);
} // namespace vk
