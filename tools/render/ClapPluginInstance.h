#pragma once

#include "tools/clap/ClapModule.h"

#include <clap/plugin.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

namespace vellotrax::render
{
/** A plug-in in a CLAP module, hosted as the framework hosts VST3 and LV2 plug-ins: an
    AudioPluginInstance whose parameters carry the plug-in's CLAP ids (as text), whose
    parameter changes reach it as events at the start of the next block, and whose
    state is the plug-in's own. Mono or stereo, as the plug-in's port configurations offer.
    It tells its threads apart as a host should: the thread that made the instance is the
    main thread, any other an audio thread. */
class ClapPluginInstance final : public juce::AudioPluginInstance
{
public:
    /** The module's first plug-in, or null; it keeps the module loaded. */
    [[nodiscard]] static std::unique_ptr<ClapPluginInstance> create (std::shared_ptr<const ClapModule>);
    ~ClapPluginInstance() override;

    void fillInPluginDescription (juce::PluginDescription&) const override;
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioPluginInstance::processBlock;
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** What the plug-in refused (activation, processing, a state), once it has. */
    [[nodiscard]] const std::optional<juce::String>& failure() const noexcept { return problem; }

private:
    class Parameter;
    struct Host;
    struct Changes;

    ClapPluginInstance (std::unique_ptr<Host>, const clap_plugin_t*);
    template <typename Extension>
    const Extension* extension (const char* id) const;

    std::unique_ptr<Host> host;
    const clap_plugin_t* plugin;
    std::vector<Parameter*> clapParameters;
    bool active = false, processing = false;
    int64_t steadyTime = 0;
    std::optional<juce::String> problem;
};
} // namespace vellotrax::render
