#pragma once

#include "processor/LarimoZxAudioProcessor.h"

// State blobs for the processor's state tests.
namespace larimotest
{
inline juce::MemoryBlock blobOf (larimozx::LarimoZxAudioProcessor& p)
{
    juce::MemoryBlock mb;
    p.getStateInformation (mb);
    return mb;
}

// A blob in the host's format around any XML text.
inline juce::MemoryBlock blobAround (const juce::String& xml)
{
    juce::MemoryBlock mb;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), mb);
    return mb;
}

inline void restore (larimozx::LarimoZxAudioProcessor& p, const juce::MemoryBlock& mb)
{
    p.setStateInformation (mb.getData(), static_cast<int> (mb.getSize()));
}
} // namespace larimotest
