#pragma once

#include "TestHelpers.h"

#include <vector>

namespace vellotrax::test
{
/** A parameter set to a value in its own units at the start of a block. */
struct Change
{
    int block;
    const char* id;
    float value;
};

/** The processor run in this process, as the reference a hosted plug-in must equal. */
inline juce::AudioBuffer<float> renderInProcess (juce::AudioBuffer<float> audio, double rate, int blockSize,
                                                 double tempo, const std::vector<Change>& changes)
{
    VellotraxAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    FixedTempoPlayHead playHead (tempo);
    processor.setPlayHead (&playHead);

    juce::MidiBuffer midi;
    for (int start = 0, block = 0; start < audio.getNumSamples(); start += blockSize, ++block)
    {
        for (const auto& change : changes)
            if (change.block == block)
                setParameter (processor, change.id, change.value);
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, std::min (blockSize, audio.getNumSamples() - start));
        processor.processBlock (view, midi);
    }
    return audio;
}

/** The state blob the processor saves with these values. */
inline juce::MemoryBlock stateInProcess (const std::vector<Change>& changes)
{
    VellotraxAudioProcessor processor;
    for (const auto& change : changes)
        setParameter (processor, change.id, change.value);
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}
} // namespace vellotrax::test
