#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "language/Ordlista.h"

// The language state. Everything here runs on the message thread.
namespace sprak
{
/** The text in the current language: unchanged until the settings are loaded, in
    Swedish, or without a dictionary entry for the whole text or its trimmed core. */
juce::String tr (const juce::String& text);

/** tr of a UTF-8 C string; nullptr counts as the empty text. */
juce::String trU (const char* text);

/** The English flag; initialised from the system language on first use. */
bool& lage();

/** The loaded flag: false until the settings have been read; nothing is translated before. */
bool& laddat();

/** True unless the C library's locale from the environment or the framework's display
    language begins with "sv". */
bool systemetArEngelskt();

/** Reads "sprak" from the settings file and sets both flags: "en" is English, any other
    text Swedish, nothing at all the system language. */
void laddaOm();

/** The language toggle: flips English (or picks it before anything was loaded), marks the
    settings loaded and saves the choice at once. Returns the new English flag. */
bool vaxla();

/** Translates the component and its descendants in place; only while loaded and English. */
void oversattAllt (juce::Component& c);

/** ~/.config/Grovsmedja/VALSVERKSTAD.settings, shared by the whole family. */
juce::PropertiesFile::Options installningar();
} // namespace sprak
