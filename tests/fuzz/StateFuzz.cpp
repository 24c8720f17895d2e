// libFuzzer target: any bytes a host may hand to setStateInformation. Besides surviving them,
// whatever the processor takes from a block must save and restore as itself.
#include "processor/SpjallProcessor.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
SpjallProcessor* processor = nullptr;

juce::String savedWithoutFeed (SpjallProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    auto xml = juce::AudioProcessor::getXmlFromBinary (b.getData(), (int) b.getSize());
    if (xml == nullptr)
        std::abort();
    // The feed reloads on the worker: what it shows depends on timing, not on the block.
    xml->removeAttribute ("matningsfiler");
    return xml->toString (juce::XmlElement::TextFormat().singleLine());
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Both live as long as the process: the framework's statics go first at exit.
    new juce::ScopedJuceInitialiser_GUI();
    processor = new SpjallProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;
    processor->setStateInformation (data, (int) size);

    const int preset = processor->getCurrentPreset();
    if (preset < -1 || preset >= 48)
        std::abort();

    juce::MemoryBlock again;
    processor->getStateInformation (again);
    const auto first = savedWithoutFeed (*processor);
    processor->setStateInformation (again.getData(), (int) again.getSize());
    if (savedWithoutFeed (*processor) != first)
        std::abort();
    return 0;
}
