/*
 * Turns the factory presets into the Turtle text of an LV2 preset bundle. Each preset's URI and
 * file name come from a slug of its name. presetHead writes the subject lines that the manifest
 * and the preset's own file share. presetFile adds the label, the description and the processor
 * state as base64. lv2PresetBundle gathers one file per preset plus manifest.ttl, keyed by file
 * name.
 */
#include "tools/presets/Lv2Presets.h"

#include "tools/presets/PresetFiles.h"

namespace vellotrax
{
namespace
{
constexpr const char* prefixes = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                 "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                                 "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                 "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";

juce::String slug (const FactoryPreset& preset)
{
    // Lower case with spaces turned into hyphens, so "Drum Bus Glue" becomes "drum-bus-glue";
    // other characters pass through unchanged.
    return juce::String (preset.name).toLowerCase().replaceCharacter (' ', '-');
}

juce::String fileName (const FactoryPreset& preset) { return slug (preset) + ".ttl"; }

juce::String quoted (const juce::String& text)
{
    // Backslashes are escaped first, so the backslashes added for quotes and newlines are not
    // doubled again.
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"").replace ("\n", "\\n") + "\"";
}

juce::String presetHead (const juce::String& pluginUri, const FactoryPreset& preset)
{
    // The same subject lines head both the manifest entry and the preset file, so both describe
    // one URI.
    return "<" + lv2PresetUri (pluginUri, preset) + ">\n"
           "    a pset:Preset ;\n"
           "    lv2:appliesTo <" + pluginUri + "> ;\n";
}

juce::String presetFile (const juce::String& pluginUri, const FactoryPreset& preset)
{
    // A plain literal, which lilv hands to the plug-in as an atom:String, the type the wrapper asks for.
    const auto stateString = processorState (preset).toBase64Encoding();
    return prefixes + presetHead (pluginUri, preset)
           + "    rdfs:label " + quoted (preset.name) + " ;\n"
           + "    rdfs:comment " + quoted (preset.description) + " ;\n"
           + "    state:state [\n"
           + "        <" + pluginUri + ":StateString> " + quoted (stateString) + "\n"
           + "    ] .\n";
}
} // namespace

juce::String lv2PresetUri (const juce::String& pluginUri, const FactoryPreset& preset)
{
    // For example, with plug-in URI U the preset "Kick Punch" becomes U:factory-preset:kick-punch.
    return pluginUri + ":factory-preset:" + slug (preset);
}

std::map<juce::String, juce::String> lv2PresetBundle (const juce::String& pluginUri)
{
    std::map<juce::String, juce::String> files;
    auto manifest = juce::String (prefixes);
    for (const auto& preset : factoryPresets())
    {
        // Hosts read only manifests until a preset is chosen.
        manifest << presetHead (pluginUri, preset) << "    rdfs:seeAlso <" << fileName (preset) << "> .\n\n";
        // Names that give the same slug share one map entry, and the later preset replaces the
        // earlier one.
        files[fileName (preset)] = presetFile (pluginUri, preset);
    }
    // The manifest is stored after the loop, once every preset has appended its entry.
    files["manifest.ttl"] = manifest;
    return files;
}
} // namespace vellotrax
