// The standalone app's audio path as an audio device drives it: the framework's device
// manager, the app's holder and its player around the processor, from the device's
// callback down, as real-time code, while the user turns the knobs in the open window
// and the app saves and reloads its state on the message thread.

#include <juce_audio_plugin_client/detail/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/detail/juce_IncludeSystemHeaders.h>
#include <juce_audio_plugin_client/detail/juce_IncludeModuleHeaders.h>
#include <juce_audio_plugin_client/detail/juce_PluginUtilities.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "realtime/Session.h"

#include <gtest/gtest.h>

using namespace vellotrax::test::realtime;

namespace
{
/** A stereo device whose blocks the test plays, one call at a time, on its own audio thread. */
class SessionDevice final : public juce::AudioIODevice
{
public:
    SessionDevice() : AudioIODevice ("Session", "Session") {}
    ~SessionDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return { "Left", "Right" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { (int) maxBlock }; }
    int getDefaultBufferSize() override { return (int) maxBlock; }

    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double, int) override
    {
        inputs = ins;
        outputs = outs;
        opened = true;
        return {};
    }
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart (this);
        callback = newCallback;
    }
    void stop() override
    {
        if (auto* stopping = std::exchange (callback, nullptr))
            stopping->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return (int) maxBlock; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputs; }
    juce::BigInteger getActiveInputChannels() const override { return inputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    /** One block through the device's callback, as its driver's thread would call it. */
    void play (int numSamples)
    {
        std::vector<float> in ((size_t) numSamples * 2, 0.25f), out ((size_t) numSamples * 2);
        const float* ins[] { in.data(), in.data() + numSamples };
        float* outs[] { out.data(), out.data() + numSamples };
        callback->audioDeviceIOCallbackWithContext (ins, 2, outs, 2, numSamples, {});
    }

private:
    juce::BigInteger inputs, outputs;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
};

class SessionDeviceType final : public juce::AudioIODeviceType
{
public:
    SessionDeviceType() : AudioIODeviceType ("Session") {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "Session" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
    {
        device = new SessionDevice();
        return device;
    }

    SessionDevice* device = nullptr;
};

/** What the user and the app do on the message thread, at each tick of its timer. */
class MessageThreadWork final : private juce::Timer
{
public:
    explicit MessageThreadWork (std::function<void()> workIn) : work (std::move (workIn)) { startTimer (1); }
    ~MessageThreadWork() override { stopTimer(); }

private:
    void timerCallback() override { work(); }
    std::function<void()> work;
};
} // namespace

TEST (RealtimeApp, ASessionPlaysWithNothingBlockingOnTheAudioThread)
{
    juce::StandalonePluginHolder holder (nullptr, false);
    ASSERT_NE (holder.processor, nullptr);
    auto type = std::make_unique<SessionDeviceType>();
    auto* sessionType = type.get();
    holder.deviceManager.addAudioDeviceType (std::move (type));
    holder.deviceManager.setCurrentAudioDeviceType ("Session", true);
    ASSERT_NE (sessionType->device, nullptr);
    ASSERT_TRUE (sessionType->device->isPlaying());

    auto& processor = *holder.processor;
    std::unique_ptr<juce::AudioProcessorEditor> window (processor.createEditorIfNeeded());
    ASSERT_NE (window, nullptr);
    window->addToDesktop (0);
    window->setVisible (true);

    // Presets: states of other settings, kept before the session.
    const auto& parameters = processor.getParameters();
    std::vector<juce::MemoryBlock> presets (3);
    for (size_t preset = 0; preset < presets.size(); ++preset)
    {
        for (int p = 0; p < parameters.size(); ++p)
            parameters[p]->setValueNotifyingHost ((float) automation (preset * 40 + 1, (size_t) p));
        processor.getStateInformation (presets[preset]);
    }

    size_t ticks = 0;
    const MessageThreadWork work ([&]
    {
        // The user turns a knob as a gesture, and now and then a preset is chosen.
        auto* knob = parameters[(int) (ticks % (size_t) parameters.size())];
        knob->beginChangeGesture();
        knob->setValueNotifyingHost ((float) automation (ticks, 0));
        knob->endChangeGesture();
        if (ticks % 10 == 0)
        {
            const auto& preset = presets[(ticks / 10) % presets.size()];
            processor.setStateInformation (preset.getData(), (int) preset.getSize());
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
        }
        ++ticks;
    });

    const auto lengths = blockLengths();
    std::thread audio ([&]
    {
        for (const auto length : lengths)
            sessionType->device->play ((int) length);
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    audio.join();

    EXPECT_GT (ticks, 0u);
    window.reset();
}
