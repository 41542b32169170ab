#pragma once

#include <juce_core/juce_core.h>
#include <optional>
#include <variant>

namespace vellotrax::render
{
/** Everything a render is asked to do, in the units the knobs show. */
struct RenderOptions
{
    juce::File input;  // empty with --demo or a batch
    juce::File output; // empty in a batch
    juce::Array<juce::File> batchInputs; // with -o: each becomes a file of its name in outputFolder
    std::optional<juce::File> outputFolder;
    juce::File plugin;
    std::optional<juce::File> plot;
    bool demo = false;
    bool floatOutput = false;
    double bpm = 120.0;
    int blockSize = 512;
    std::optional<double> tailSeconds; // unset: the tail the plug-in reports
    float drubb = 35.0f, flek = 20.0f, squeeze = 30.0f, tilt = 0.0f;
};

struct UsageRequest {};

/** --list-presets: show the factory presets instead of rendering. */
struct PresetListRequest {};

/** A one-line reason why the command line cannot be rendered. */
struct UsageError
{
    juce::String message;
};

using ParseResult = std::variant<RenderOptions, UsageRequest, PresetListRequest, UsageError>;

/** Reads the command line (without the program name). `defaultPlugin` is the bundle of this build. */
[[nodiscard]] ParseResult parseCommandLine (const juce::StringArray& args, const juce::File& defaultPlugin);

/** The bundle a render loads without --plugin: `buildBundle`, where the build tree holds it
    beside a renderer run from there, when it is there; otherwise the first VELLOTRAX.vst3 in
    `vst3Folders`, searched in order as hosts do, or the first folder's when there is none. */
[[nodiscard]] juce::File defaultPluginBundle (const juce::File& buildBundle,
                                              const juce::Array<juce::File>& vst3Folders);

/** Where Linux hosts look for VST3 plug-ins, the user's folder first. */
[[nodiscard]] juce::Array<juce::File> standardVst3Folders();

[[nodiscard]] juce::String usageText();

/** The factory presets, one per line: name, the four values and what each is for. */
[[nodiscard]] juce::String presetListText();
} // namespace vellotrax::render
