#pragma once

#include "dsp/SignalPath.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vellotrax
{
/** The processor a host drives: buses, the four parameters and their saved state,
    and the block frame around the signal path. */
class VellotraxAudioProcessor final : public juce::AudioProcessor
{
public:
    VellotraxAudioProcessor();
    ~VellotraxAudioProcessor() override = default;

    const juce::String getName() const override { return "VELLOTRAX"; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Rates a host may pass that the signal path cannot run at. */
    [[nodiscard]] static bool isUsableSampleRate (double sampleRate) noexcept;

    [[nodiscard]] const dsp::SignalPath& signalPath() const noexcept { return path; }

    juce::AudioProcessorValueTreeState parameters;

private:
    void snapDefaultsInParameterTree();
    void writeParameterValuesIntoTree();
    void addChildrenKeepingCurrentValues (juce::ValueTree& state) const;
    void clearOutputsWithoutInput (juce::AudioBuffer<float>&) const;
    [[nodiscard]] dsp::ParameterAmounts currentAmounts() const noexcept;
    [[nodiscard]] double hostTempo() const;

    std::atomic<float>* drubbRaw = nullptr;
    std::atomic<float>* flekRaw = nullptr;
    std::atomic<float>* squeezeRaw = nullptr;
    std::atomic<float>* tiltRaw = nullptr;

    dsp::SignalPath path;
    dsp::LookaheadDelay bypassLine;
    double lastUsableSampleRate = 44100.0;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VellotraxAudioProcessor)
};
} // namespace vellotrax
