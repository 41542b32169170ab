/*
 * Reads the processor's parameter values back from its parameter tree for the fuzzers: values
 * lists them in getParameters order so two processors can be compared, and withinRanges checks
 * each one against its normalisable range.
 */
#pragma once

#include "plugin/PluginProcessor.h"

#include <cmath>
#include <vector>

namespace vellotrax::fuzz
{
/** The four real values the processor holds. */
inline std::vector<float> values (VellotraxAudioProcessor& p)
{
    std::vector<float> result;
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            result.push_back (p.parameters.getRawParameterValue (ranged->getParameterID())->load());
    return result;
}

/** Whether every value lies within its parameter's range. */
inline bool withinRanges (VellotraxAudioProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        const float v = p.parameters.getRawParameterValue (ranged->getParameterID())->load();
        const auto& range = ranged->getNormalisableRange();
        // NaN fails both comparisons, so it needs a test of its own.
        if (std::isnan (v) || v < range.start || v > range.end)
            return false;
    }
    return true;
}
} // namespace vellotrax::fuzz
