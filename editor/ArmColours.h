#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's palette. Fixed at start-up; nothing changes these.
namespace ArmColours
{
inline const juce::Colour ground { 0xff101315 };   // window background, darkest
inline const juce::Colour panel { 0xff171c1f };    // cards, pop-up menus
inline const juce::Colour raised { 0xff1f2629 };   // buttons, combo boxes, knob bodies
inline const juce::Colour line { 0xff283035 };     // outlines, rotary tracks
inline const juce::Colour line2 { 0xff333d43 };    // secondary outlines, minor ticks
inline const juce::Colour text { 0xffd9dcd8 };
inline const juce::Colour muted { 0xff8a959a };    // captions, secondary text
inline const juce::Colour sodium { 0xff6fd3e8 };   // main accent, cyan
inline const juce::Colour sodiumDk { 0xff3d9fb4 };
inline const juce::Colour cold { 0xffe07a3c };     // second accent, orange: throws
inline const juce::Colour coldDk { 0xffa9552a };
inline const juce::Colour concrete { 0xffe8f6fa }; // breathing and frost
inline const juce::Colour steel { 0xff9aa6ad };

/** Section colour 0..5; other indices are clamped to the table. */
juce::Colour box (int i);
} // namespace ArmColours

/** Colour of a hit kind (KLICK, TICK, RÖST, TON, BRUS); kinds above 4 use BRUS, below 0 KLICK. */
juce::Colour boxColour (int kind);
