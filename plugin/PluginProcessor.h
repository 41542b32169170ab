#pragma once

#include "dsp/SignalPath.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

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

    /** How long the output can stay above -120 dBFS after a full-scale input falls
        silent: the crackle follows the input's decay read back up to 0.6 s later,
        then fades with its follower. Measured at most 2.6 s (FLEK 100, TILT 100,
        20 bpm or slower); the rest is margin for hotter input and rarer crackle. */
    static constexpr double tailSeconds = 3.0;

    double getTailLengthSeconds() const override { return tailSeconds; }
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
    void setStateInformation (const void* data, int sizeInBytes) override { restoreState (data, sizeInBytes); }

    /** Restores a saved state: false, with nothing changed, when the bytes are not one. */
    bool restoreState (const void* data, int sizeInBytes);

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** The processing state as prepareToPlay leaves it, at the current parameter values,
        without allocating: for a host's reset on its audio thread. */
    void clearProcessingState() noexcept;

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
    [[nodiscard]] double hostTempo();

    std::atomic<float>* drubbRaw = nullptr;
    std::atomic<float>* flekRaw = nullptr;
    std::atomic<float>* squeezeRaw = nullptr;
    std::atomic<float>* tiltRaw = nullptr;

    dsp::SignalPath path;
    dsp::LookaheadDelay bypassLine;
    double lastUsableSampleRate = 44100.0;
    std::optional<double> lastHostTempo;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VellotraxAudioProcessor)
};
} // namespace vellotrax
