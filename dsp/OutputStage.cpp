#include "dsp/OutputStage.h"

#include "dsp/Coefficients.h"

#include <algorithm>
#include <cmath>

namespace vellotrax::dsp
{
void OutputStage::prepare (float fs) noexcept
{
    tiltCoef = cornerFactor (700.0f, fs);
    dcBlockCoef = cornerFactor (15.0f, fs);
    tiltLowState = {};
    dcBlockState = {};
}

float OutputStage::finalClip (float value) noexcept
{
    const float magnitude = std::abs (value);
    if (0.88f >= magnitude)
        return value;

    const float shaped = std::tanh ((magnitude + (-0.88f)) / 0.12f) * 0.12f + 0.88f;
    return value < 0.0f ? -shaped : shaped;
}

float OutputStage::outputSample (int slot, float y, float dry, const Lanes& lanes) noexcept
{
    const auto s = static_cast<size_t> (slot == 0 ? 0 : 1);

    // Never lift a sample above 0.5012, never attenuate. With a gain of 1 or less
    // the limit cannot matter, so its division is skipped.
    float appliedGain = 1.0f;
    if (lanes.squeezeGain > 1.0f)
    {
        const float limit = 0.5012f / std::max (std::abs (y), 1e-6f);
        appliedGain = std::max (std::min (limit, lanes.squeezeGain), 1.0f);
    }
    const float squeezed = (((appliedGain * y) * lanes.squeezeMix) + y) * lanes.squeezeNorm;
    const float difference = squeezed - dry;

    const float lowBand = (difference - tiltLowState[s]) * tiltCoef + tiltLowState[s];
    tiltLowState[s] = lowBand;
    const float highBand = difference - lowBand;
    const float tilted = lanes.tiltLowGain * lowBand + highBand * lanes.tiltHighGain;

    dcBlockState[s] = (tilted - dcBlockState[s]) * dcBlockCoef + dcBlockState[s];
    const float dcFree = tilted - dcBlockState[s];

    return finalClip (dcFree + dry);
}
} // namespace vellotrax::dsp
