#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The parameter tree needs a message manager: one for the whole test binary.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    // The editor remembers its size in the user's configuration folder: the tests never
    // read or write the real one.
    const vellotrax::test::ScopedConfigFolder config;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
