#pragma once

#include <juce_core/juce_core.h>

namespace vellotrax::test
{
/** The binary inside the bundle this build made, and the bundle around it. */
inline juce::File builtBinary() { return juce::File (VELLOTRAX_VST3_BINARY); }
inline juce::File builtBundle() { return builtBinary().getParentDirectory().getParentDirectory().getParentDirectory(); }
} // namespace vellotrax::test
