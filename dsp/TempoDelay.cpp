#include "dsp/TempoDelay.h"

#include <algorithm>
#include <cmath>

namespace vellotrax::dsp
{
float TempoDelay::targetFor (double bpm, double sampleRate, float sampleRateFloat) noexcept
{
    const double beatSeconds = bpm < 20.0 ? 3.0 : 60.0 / std::min (bpm, 300.0);
    const float sixteenth = static_cast<float> (beatSeconds * sampleRate) * 0.25f;

    // The lower limit is tested first: at very low rates it wins over the upper one.
    if (sixteenth < 512.0f)
        return 512.0f;

    return std::min (sixteenth, 0.6f * sampleRateFloat);
}

void TempoDelay::prepare (double newSampleRate, float newSampleRateFloat) noexcept
{
    sampleRate = newSampleRate;
    sampleRateFloat = newSampleRateFloat;
    reset();
}

void TempoDelay::reset() noexcept
{
    ramp.reset (static_cast<int> (std::floor (0.15 * sampleRate)));
    ramp.setCurrentAndTargetValue (static_cast<float> (sampleRate * 0.5) * 0.25f);
}

float TempoDelay::advance (double bpm, int numSamples) noexcept
{
    ramp.setTargetValue (targetFor (bpm, sampleRate, sampleRateFloat));

    // current + (n - 1) * step and then one more step: skip (n) would add n * step
    // in one go, which rounds differently.
    ramp.skip (numSamples - 1);
    return ramp.getNextValue();
}
} // namespace vellotrax::dsp
