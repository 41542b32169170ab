#pragma once

#include "tools/presets/FactoryPresets.h"

#include <juce_core/juce_core.h>
#include <map>

namespace vellotrax
{
/** The preset's LV2 URI under the plug-in's: a name, not a place, so that hosts find
    it again wherever the bundle is installed. */
[[nodiscard]] juce::String lv2PresetUri (const juce::String& pluginUri, const FactoryPreset& preset);

/** The factory presets as an LV2 bundle of their own: file name to Turtle text. The
    manifest lists each preset for the plug-in; each preset's file holds its label,
    description and the state the framework's LV2 wrapper restores: the processor's
    blob in the framework's own base64, as the property "<plug-in URI>:StateString". */
[[nodiscard]] std::map<juce::String, juce::String> lv2PresetBundle (const juce::String& pluginUri);
} // namespace vellotrax
