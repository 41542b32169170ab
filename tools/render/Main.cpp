// vellotrax-render: renders audio through the built VELLOTRAX bundle, as a DAW would,
// so that the effect can be heard and seen without one. See --help.

#include "tools/render/RenderJobs.h"
#include "tools/render/RenderOptions.h"

#include <juce_events/juce_events.h>

int main (int argc, char* argv[])
{
    using namespace vellotrax::render;
    const juce::ScopedJuceInitialiser_GUI juce; // VST3 hosting needs a message thread

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    // Found from the renderer's own place in the build tree: no build path is compiled in.
    const auto buildBundle = executable.getParentDirectory().getChildFile (VELLOTRAX_BUILD_BUNDLE_FROM_RENDERER);
    const auto plugin = defaultPluginBundle (buildBundle, standardVst3Folders());
    const auto parsed = parseCommandLine (args, plugin);
    if (std::holds_alternative<UsageRequest> (parsed))
        return std::printf ("%s", usageText().toRawUTF8()), 0;
    if (std::holds_alternative<PresetListRequest> (parsed))
        return std::printf ("%s", presetListText().toRawUTF8()), 0;
    if (const auto* error = std::get_if<UsageError> (&parsed))
        return std::fprintf (stderr, "vellotrax-render: %s\n", error->message.toRawUTF8()), 2;
    return renderAll (std::get<RenderOptions> (parsed));
}
