#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vellotrax
{
/** A deterministic stereo drum loop (kick, snare, hats with natural decays):
    the same samples on every call for the same arguments. */
[[nodiscard]] juce::AudioBuffer<float> makeDemoLoop (double sampleRate, double bpm, int bars);
} // namespace vellotrax
