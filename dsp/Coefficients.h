#pragma once

#include "dsp/Lanes.h"
#include "dsp/math/CorrectlyRounded.h"

#include <cmath>
#include <juce_core/juce_core.h>

namespace vellotrax::dsp
{
/** Per-sample coefficient of a one-pole follower with a time constant of `seconds`. */
[[nodiscard]] inline float timeConstantCoefficient (float seconds, float sampleRate) noexcept
{
    return math::expf (-1.0f / (seconds * sampleRate));
}

/** Smoothing factor k of a one-pole low-pass y += k * (u - y) with its corner at `hz`. */
[[nodiscard]] inline float cornerFactor (float hz, float sampleRate) noexcept
{
    const float w = juce::MathConstants<float>::twoPi * hz;
    return 1.0f - math::expf (-w / sampleRate);
}

/** One step of a follower that takes `attack` when the input rises above the state;
    of one follower (float) or of several side by side (FourLanes). */
template <typename V>
[[nodiscard]] inline V follow (V state, V input, V attack, V release) noexcept
{
    // c * state + (1 - c) * input for both candidates of c, formed while the comparison
    // chooses between them: the same value, and a shorter wait from one step to the next.
    return select (input > state, attack * state + (1.0f - attack) * input, release * state + (1.0f - release) * input);
}

/** A sample count from a duration: the single-precision product, rounded half away from zero. */
[[nodiscard]] inline int roundedSampleCount (float seconds, float sampleRate) noexcept
{
    return static_cast<int> (std::round (seconds * sampleRate));
}
} // namespace vellotrax::dsp
