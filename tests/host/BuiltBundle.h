#pragma once

#include <juce_core/juce_core.h>

namespace vellotrax::test
{
/** The binary inside the VST3 bundle this build made, and the bundle around it. */
inline juce::File builtBinary() { return juce::File (VELLOTRAX_VST3_BINARY); }
inline juce::File builtBundle() { return builtBinary().getParentDirectory().getParentDirectory().getParentDirectory(); }

#ifdef VELLOTRAX_LV2_BINARY // the main tree's host tests only
/** The LV2 bundle this build made. */
inline juce::File builtLv2Bundle() { return juce::File (VELLOTRAX_LV2_BINARY).getParentDirectory(); }
#endif

/** The plug-in's LV2 URI: released, so it never changes. */
inline constexpr const char* lv2Uri = "urn:korve:vellotrax";
} // namespace vellotrax::test
