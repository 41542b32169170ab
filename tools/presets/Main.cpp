// vellotrax-presets: writes the factory presets as plug-in preset files, at build time.
//   vellotrax-presets vst3 OUTDIR   one NAME.vstpreset per preset

#include "tools/presets/PresetFiles.h"

#include <juce_events/juce_events.h>

namespace
{
bool writeVst3Presets (const juce::File& folder)
{
    const auto classId = vellotrax::vst3ComponentClassId (VELLOTRAX_MANUFACTURER_CODE, VELLOTRAX_PLUGIN_CODE);
    for (const auto& preset : vellotrax::factoryPresets())
    {
        const auto file = folder.getChildFile (juce::String (preset.name) + ".vstpreset");
        const auto content = vellotrax::vstPresetFile (classId, vellotrax::vst3ComponentState (vellotrax::processorState (preset)));
        if (! file.replaceWithData (content.getData(), content.getSize()))
        {
            std::fprintf (stderr, "vellotrax-presets: cannot write %s\n", file.getFullPathName().toRawUTF8());
            return false;
        }
    }
    return true;
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juce; // the processor's parameter tree needs a message thread

    if (argc != 3 || juce::String (argv[1]) != "vst3")
        return std::fprintf (stderr, "Usage: vellotrax-presets vst3 OUTDIR\n"), 2;

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[2]));
    if (! folder.createDirectory())
        return std::fprintf (stderr, "vellotrax-presets: cannot create %s\n", folder.getFullPathName().toRawUTF8()), 1;
    return writeVst3Presets (folder) ? 0 : 1;
}
