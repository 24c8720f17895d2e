# The LV2 plug-in: processor, editor and language on top of spjall_dsp.
set(SPJALL_URI "https://grovsmedja.audio/lv2/spjall" CACHE STRING "The plug-in's LV2 URI")

juce_add_plugin(SPJALL
  PRODUCT_NAME "SPJALL"
  COMPANY_NAME "Grovsmedja AUDIO"
  VERSION 1.1.0
  FORMATS LV2
  LV2URI "${SPJALL_URI}"
  PLUGIN_MANUFACTURER_CODE Grvs
  PLUGIN_CODE Spjl
  IS_SYNTH FALSE
  NEEDS_MIDI_INPUT FALSE
  NEEDS_MIDI_OUTPUT FALSE
  IS_MIDI_EFFECT FALSE
  EDITOR_WANTS_KEYBOARD_FOCUS FALSE
  COPY_PLUGIN_AFTER_BUILD FALSE)

target_sources(SPJALL PRIVATE
  processor/Layout.cpp
  processor/Presets.cpp
  processor/Randomize.cpp
  processor/ParamCache.cpp
  processor/Transport.cpp
  processor/SpjallProcessor.cpp
  processor/FeedPlayer.cpp
  processor/FeedLoader.cpp
  family/GuldExport.cpp
  family/DragOutButton.cpp
  family/GuldTimeline.cpp
  language/Ordlista.cpp
  language/Sprak.cpp
  language/Knapp.cpp
  editor/ArmColours.cpp
  editor/ArmLnF.cpp
  editor/Knob.cpp
  editor/Dial.cpp
  editor/DiceButton.cpp
  editor/ParamCombo.cpp
  editor/ParamToggle.cpp
  editor/PanelDrawing.cpp
  editor/Card.cpp
  editor/Tag.cpp
  editor/FeedStatus.cpp
  editor/Logo.cpp
  editor/AboutOverlay.cpp
  editor/SpjallContent.cpp
  editor/SpjallEditor.cpp)

target_compile_definitions(SPJALL
  PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_MP3AUDIOFORMAT=1
  PRIVATE
    # Debian's JUCE replaces LV2URI with a file path unless this is set on the target.
    JucePlugin_LV2URI="${SPJALL_URI}")

find_package(PkgConfig REQUIRED)
pkg_check_modules(SPJALL_CODECS REQUIRED IMPORTED_TARGET flac vorbisfile vorbisenc vorbis ogg)

target_link_libraries(SPJALL
  PRIVATE
    juce::juce_audio_utils
    juce::juce_audio_formats
    PkgConfig::SPJALL_CODECS
  PUBLIC
    spjall_dsp
    juce::juce_recommended_config_flags)
# JUCE's own headers and module sources warn under GCC 12: keep our flags on our files.
target_include_directories(SPJALL SYSTEM PRIVATE ${JUCE_MODULES_DIR})
get_target_property(_spjall_sources SPJALL SOURCES)
list(FILTER _spjall_sources INCLUDE REGEX "^(processor|editor|language|family)/")
set_source_files_properties(${_spjall_sources} PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra")
spjall_sanitize(SPJALL)
# The presets are single-precision arithmetic that must come out the same on every machine.
set_property(SOURCE processor/Presets.cpp APPEND PROPERTY COMPILE_OPTIONS "-ffp-contract=off")
