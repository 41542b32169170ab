// A parameter's listeners, which a host's audio thread calls without a lock: what a
// listener sees when listeners come and go, on its own thread and on others.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
juce::AudioParameterFloat makeParameter()
{
    return juce::AudioParameterFloat (juce::ParameterID { "P", 1 }, "P", 0.0f, 1.0f, 0.0f);
}

struct Listener final : juce::AudioProcessorParameter::Listener
{
    std::function<void()> onChange = [] {};
    std::atomic<int> calls { 0 };

    void parameterValueChanged (int, float) override
    {
        ++calls;
        onChange();
    }
    void parameterGestureChanged (int, bool) override {}
};
} // namespace

TEST (ParameterListeners, ListenersComingAndGoingInACallbackAreHeededAtOnce)
{
    auto parameter = makeParameter();
    Listener removesItself, removesOther, other, added;
    removesItself.onChange = [&] { parameter.removeListener (&removesItself); };
    removesOther.onChange = [&] { parameter.removeListener (&other); parameter.addListener (&added); };
    // Called from the last added to the first: other after removesOther.
    parameter.addListener (&other);
    parameter.addListener (&removesItself);
    parameter.addListener (&removesOther);

    parameter.setValueNotifyingHost (0.5f);
    EXPECT_EQ (removesItself.calls, 1);
    EXPECT_EQ (other.calls, 0) << "removed during the round, before its turn";
    EXPECT_EQ (added.calls, 0) << "added during the round";

    parameter.setValueNotifyingHost (0.25f);
    EXPECT_EQ (removesItself.calls, 1);
    EXPECT_EQ (removesOther.calls, 2);
    EXPECT_EQ (added.calls, 1);
    parameter.removeListener (&removesOther);
    parameter.removeListener (&added);
}

TEST (ParameterListeners, ARemovedListenerIsNeverCalledOnceRemoveHasReturned)
{
    auto parameter = makeParameter();
    std::atomic<bool> running { true };
    std::atomic<int> lateCalls { 0 }, notified { 0 };
    std::thread audio ([&]
    {
        for (int i = 0; running; ++i, ++notified)
            parameter.setValueNotifyingHost ((float) (i % 100) / 100.0f);
    });

    // Listeners come and go on this thread while the other calls them; each is destroyed
    // right after it is removed, as a closing window's would be.
    for (int round = 0; round < 2000 || notified < 20000; ++round)
    {
        auto listener = std::make_unique<Listener>();
        auto removed = std::make_shared<std::atomic<bool>> (false);
        listener->onChange = [removed, &lateCalls] { lateCalls += *removed ? 1 : 0; };
        parameter.addListener (listener.get());
        std::this_thread::yield();
        parameter.removeListener (listener.get());
        *removed = true;
    }
    running = false;
    audio.join();
    EXPECT_EQ (lateCalls, 0);
}
