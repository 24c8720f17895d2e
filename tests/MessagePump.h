#pragma once

#include <juce_events/juce_events.h>

// Plug-ins are built without modal loops, so tests run the message queue by hand: posted
// calls, button clicks and attachment updates are delivered here.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

inline void pumpMessages (int milliseconds = 60)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
