// Opening and closing the window while the host automates every parameter from
// another thread: no callback may reach a destroyed slider.

#include "TestHelpers.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace vellotrax;
using namespace vellotrax::test;

TEST (EditorStress, OpenAndCloseWhileAutomating)
{
    VellotraxAudioProcessor processor;
    std::atomic<bool> running { true };
    std::thread automation ([&]
    {
        for (int step = 0; running; ++step)
        {
            for (auto* parameter : processor.getParameters())
                parameter->setValueNotifyingHost ((float) (step % 101) / 100.0f);
            std::this_thread::yield();
        }
    });

    for (int round = 0; round < 150; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        deliverPendingMessages();
        if (round % 10 == 0)
            (void) editor->createComponentSnapshot (editor->getLocalBounds());
        deliverPendingMessages();
        editor.reset();
        deliverPendingMessages();
    }

    running = false;
    automation.join();
    deliverPendingMessages();
}
