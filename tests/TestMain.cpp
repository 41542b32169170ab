#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The parameter tree needs a message manager: one for the whole test binary.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
