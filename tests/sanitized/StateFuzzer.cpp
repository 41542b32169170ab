// Arbitrary bytes as saved state: nothing may crash, every parameter stays in its
// range, and whatever state results saves and restores to the same values.

#include "plugin/PluginProcessor.h"

#include <cmath>
#include <cstdlib>

namespace
{
std::vector<float> values (vellotrax::VellotraxAudioProcessor& p)
{
    std::vector<float> result;
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            result.push_back (p.parameters.getRawParameterValue (ranged->getParameterID())->load());
    return result;
}

bool withinRanges (vellotrax::VellotraxAudioProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        const float v = p.parameters.getRawParameterValue (ranged->getParameterID())->load();
        const auto& range = ranged->getNormalisableRange();
        if (std::isnan (v) || v < range.start || v > range.end)
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The parameter tree needs a message manager. Not shut down: at exit, the
    // framework's own statics may already be gone.
    juce::initialiseJuce_GUI();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    vellotrax::VellotraxAudioProcessor processor;
    processor.setStateInformation (data, (int) std::min<size_t> (size, 1 << 30));
    if (! withinRanges (processor))
        std::abort();

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    vellotrax::VellotraxAudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    if (values (restored) != values (processor))
        std::abort();

    return 0;
}
