#pragma once

#include "tools/presets/FactoryPresets.h"

#include <juce_core/juce_core.h>

namespace vellotrax
{
/** The processor's saved state with the preset's four values: the blob every
    plug-in format carries, whatever it wraps around it. */
[[nodiscard]] juce::MemoryBlock processorState (const FactoryPreset& preset);

/** What the framework's VST3 wrapper stores as the component's state: the
    processor's blob, then the wrapper's own suffix with Bypass off. */
[[nodiscard]] juce::MemoryBlock vst3ComponentState (const juce::MemoryBlock& processorBlob);

/** The VST3 component class ID as a preset file names it: 32 upper-case hex
    digits, for the framework's wrapper built with these four-character codes. */
[[nodiscard]] juce::String vst3ComponentClassId (const char* manufacturerCode, const char* pluginCode);

/** A .vstpreset file: header, the component state as chunk "Comp", and the chunk list. */
[[nodiscard]] juce::MemoryBlock vstPresetFile (const juce::String& classId, const juce::MemoryBlock& componentState);
} // namespace vellotrax
