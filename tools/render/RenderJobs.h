#pragma once

#include "tools/render/RenderOptions.h"

#include <juce_core/juce_core.h>

namespace vellotrax::render
{
/** One file to render: an input (none for the demo loop), where its output goes,
    and an optional picture. */
struct Job
{
    std::optional<juce::File> input;
    juce::File output;
    std::optional<juce::File> plot;
};

/** The output a batch writes for `input` in `folder`: the same name, with .wav for
    formats that cannot be written back. */
[[nodiscard]] juce::File batchOutputFor (const juce::File& input, const juce::File& folder);

/** Renders every job the options ask for, two at a time when there are several;
    reports each output or failure in one line. Returns the exit code. */
[[nodiscard]] int renderAll (const RenderOptions& options);
} // namespace vellotrax::render
