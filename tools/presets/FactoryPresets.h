#pragma once

#include <juce_core/juce_core.h>
#include <vector>

namespace vellotrax
{
/** A factory preset: a starting point for one job, as the four knobs show it (percent). */
struct FactoryPreset
{
    const char* name;
    const char* description;
    float drubb, flek, squeeze, tilt;
};

/** The factory presets, in the order hosts and the renderer list them. Each has a picture in
    docs/presets, drawn by `vellotrax-render --demo --preset NAME --plot FILE.png OUT.wav`. */
[[nodiscard]] const std::vector<FactoryPreset>& factoryPresets();

/** The preset of that name, ignoring letter case; nullptr when there is none. */
[[nodiscard]] const FactoryPreset* findFactoryPreset (const juce::String& name);
} // namespace vellotrax
