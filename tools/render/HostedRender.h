#pragma once

#include "tools/clap/ClapModule.h"
#include "tools/render/RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <variant>

namespace vellotrax::render
{
/** Makes VELLOTRAX instances from a bundle as a DAW does: a VST3 bundle through the
    framework's VST3 hosting, a .clap module through ours. Instances are made on the
    message thread; they may run elsewhere. */
class PluginFactory final
{
public:
    /** Opens the bundle, or says why it cannot. */
    [[nodiscard]] static std::variant<PluginFactory, juce::String> open (const juce::File& bundle);

    /** A fresh instance, or why not; refuses a plug-in without VELLOTRAX's four parameters. */
    [[nodiscard]] std::variant<std::unique_ptr<juce::AudioPluginInstance>, juce::String> create() const;

private:
    juce::File bundle;
    juce::PluginDescription description;
    std::shared_ptr<const ClapModule> clapModule;
};

/** Prepares the plug-in for `numChannels` channels at a rate, or says why it cannot. */
[[nodiscard]] std::optional<juce::String> prepareFor (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize,
                                                      int numChannels);

/** Sets the four knobs, as percent, through the host's parameter interface. */
void setKnobs (juce::AudioPluginInstance& plugin, const RenderOptions& options);

/** Renders `input` plus a tail of silence; the result lines up with the input
    (the plug-in's latency is removed) and is `tailSamples` longer. Or why the
    plug-in could not render it. */
[[nodiscard]] std::variant<juce::AudioBuffer<float>, juce::String> renderThrough (juce::AudioPluginInstance& plugin,
                                                                                  const juce::AudioBuffer<float>& input,
                                                                                  int tailSamples, int blockSize, double bpm,
                                                                                  const std::function<void (double)>& progress);
} // namespace vellotrax::render
