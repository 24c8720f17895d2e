#pragma once

#include "processor/SpjallProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// What the feed player is doing: loading, waiting, playing one loop and fading to the next,
// or nothing loaded. Holds no state; shows what the player publishes when painted.
class FeedStatus : public juce::Component
{
public:
    explicit FeedStatus (SpjallProcessor& processor);

    void paint (juce::Graphics& g) override;

    SpjallProcessor& processor;
};
