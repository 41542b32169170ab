// A host automates and saves a project while audio runs: processBlock on one
// thread, state save and restore and parameter moves on the message thread.

#include "TestHelpers.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace vellotrax;
using namespace vellotrax::test;

TEST (Concurrency, ProcessingWhileTheHostSavesRestoresAndAutomates)
{
    VellotraxAudioProcessor processor;
    FixedTempoPlayHead playHead (128.0);
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (1);
        while (running)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    block.setSample (c, i, random.nextFloat() - 0.5f);
            processor.processBlock (block, midi);
            ++blocks;
        }
    });

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    // Until both sides have done plenty, so that their work overlaps.
    for (int round = 0; round < 300 || blocks < 2000; ++round)
    {
        setParameter (processor, "DRUBB", (float) (round % 100));
        setParameter (processor, "TILT", (float) (round % 200) - 100.0f);
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        processor.setStateInformation (round % 2 == 0 ? saved.getData() : state.getData(),
                                       (int) (round % 2 == 0 ? saved.getSize() : state.getSize()));
    }
    running = false;
    audio.join();
    EXPECT_GE (blocks.load(), 2000);
}
