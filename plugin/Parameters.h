#pragma once

#include <juce_core/juce_core.h>

namespace vellotrax
{
namespace ParameterIds
{
    inline constexpr const char* drubb = "DRUBB";
    inline constexpr const char* flek = "FLEK";
    inline constexpr const char* squeeze = "SQUEEZE";
    inline constexpr const char* tilt = "TILT";
} // namespace ParameterIds

/** The value text hosts show: the nearest whole number, halves to even. */
[[nodiscard]] juce::String percentText (float value, int maximumLength);

/** Reads the leading number of a typed text; text without a number, and text that
    reads as not-a-number ("nan"), gives 0. */
[[nodiscard]] float percentFromText (const juce::String& text);
} // namespace vellotrax
