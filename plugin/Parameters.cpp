/*
 * Defines the four percent parameters and how their values turn into text and back. Each parameter
 * runs from its minimum to 100 in steps of 0.1, uses version 1 in its ID, and shares the same text
 * functions and "%" label.
 */
#include "plugin/Parameters.h"

#include "plugin/PluginProcessor.h"

#include <cmath>

namespace vellotrax
{
juce::String percentText (float value, int /*maximumLength*/)
{
    // In the default rounding mode, 2.5 shows as 2 and 3.5 as 4. The clamp to ±1e9 keeps the int
    // cast in range, and an infinite or NaN value shows as 0.
    const double rounded = std::nearbyint (static_cast<double> (value)); // ties to even
    return juce::String (std::isfinite (rounded) ? static_cast<int> (juce::jlimit (-1.0e9, 1.0e9, rounded)) : 0);
}

float percentFromText (const juce::String& text)
{
    const float value = text.getFloatValue();
    return std::isnan (value) ? 0.0f : value;
}

namespace
{
    juce::AudioParameterFloatAttributes percentAttributes()
    {
        return juce::AudioParameterFloatAttributes()
            .withStringFromValueFunction (percentText)
            .withValueFromStringFunction (percentFromText)
            .withLabel ("%");
    }

    std::unique_ptr<juce::AudioParameterFloat> makePercentParameter (const char* id, const char* name,
                                                                     float minimum, float defaultValue)
    {
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                            juce::NormalisableRange<float> (minimum, 100.0f, 0.1f),
                                                            defaultValue, percentAttributes());
    }
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout VellotraxAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (makePercentParameter (ParameterIds::drubb, "Drubb", 0.0f, 35.0f));
    layout.add (makePercentParameter (ParameterIds::flek, "Flek", 0.0f, 20.0f));
    layout.add (makePercentParameter (ParameterIds::squeeze, "Squeeze", 0.0f, 30.0f));
    // TILT is the only parameter with a negative minimum: its range is -100 to 100, centred on its
    // default of 0.
    layout.add (makePercentParameter (ParameterIds::tilt, "Tilt", -100.0f, 0.0f));
    return layout;
}
} // namespace vellotrax
