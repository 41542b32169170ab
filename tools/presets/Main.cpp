// vellotrax-presets: writes the factory presets as plug-in preset files, at build time.
//   vellotrax-presets vst3 OUTDIR   one NAME.vstpreset per preset
//   vellotrax-presets lv2 BUNDLEDIR  an LV2 bundle of presets: manifest.ttl and one .ttl per preset

#include "tools/presets/Lv2Presets.h"
#include "tools/presets/PresetFiles.h"

#include <juce_events/juce_events.h>

namespace
{
bool write (const juce::File& file, const juce::MemoryBlock& content)
{
    if (file.replaceWithData (content.getData(), content.getSize()))
        return true;
    std::fprintf (stderr, "vellotrax-presets: cannot write %s\n", file.getFullPathName().toRawUTF8());
    return false;
}

bool writeVst3Presets (const juce::File& folder)
{
    const auto classId = vellotrax::vst3ComponentClassId (VELLOTRAX_MANUFACTURER_CODE, VELLOTRAX_PLUGIN_CODE);
    for (const auto& preset : vellotrax::factoryPresets())
        if (! write (folder.getChildFile (juce::String (preset.name) + ".vstpreset"),
                     vellotrax::vstPresetFile (classId, vellotrax::vst3ComponentState (vellotrax::processorState (preset)))))
            return false;
    return true;
}

bool writeLv2Presets (const juce::File& bundle)
{
    for (const auto& [name, text] : vellotrax::lv2PresetBundle (VELLOTRAX_LV2_URI))
        if (! write (bundle.getChildFile (name), { text.toRawUTF8(), text.getNumBytesAsUTF8() }))
            return false;
    return true;
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juce; // the processor's parameter tree needs a message thread

    const juce::String format = argc == 3 ? argv[1] : "";
    if (format != "vst3" && format != "lv2")
        return std::fprintf (stderr, "Usage: vellotrax-presets vst3 OUTDIR | lv2 BUNDLEDIR\n"), 2;

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[2]));
    if (! folder.createDirectory())
        return std::fprintf (stderr, "vellotrax-presets: cannot create %s\n", folder.getFullPathName().toRawUTF8()), 1;
    return (format == "vst3" ? writeVst3Presets (folder) : writeLv2Presets (folder)) ? 0 : 1;
}
