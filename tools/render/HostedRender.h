#pragma once

#include "tools/render/RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <variant>

namespace vellotrax::render
{
/** Loads a VELLOTRAX bundle through the framework's VST3 hosting, as a DAW does,
    prepared for `numChannels` channels; or says why it cannot. */
[[nodiscard]] std::variant<std::unique_ptr<juce::AudioPluginInstance>, juce::String>
    loadPlugin (const juce::File& bundle, double sampleRate, int blockSize, int numChannels);

/** Sets the four knobs, as percent, through the host's parameter interface. */
void setKnobs (juce::AudioPluginInstance& plugin, const RenderOptions& options);

/** Renders `input` plus a tail of silence; the result lines up with the input
    (the plug-in's latency is removed) and is `tailSamples` longer. */
[[nodiscard]] juce::AudioBuffer<float> renderThrough (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                                      int tailSamples, int blockSize, double bpm,
                                                      const std::function<void (double)>& progress);
} // namespace vellotrax::render
