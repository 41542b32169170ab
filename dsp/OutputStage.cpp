#include "dsp/OutputStage.h"

#include "dsp/Coefficients.h"
#include "dsp/math/CorrectlyRounded.h"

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

    const float shaped = math::tanhf ((magnitude + (-0.88f)) / 0.12f) * 0.12f + 0.88f;
    return value < 0.0f ? -shaped : shaped;
}

// Inlined, so that process() keeps the filter states in registers.
[[gnu::always_inline]] inline float OutputStage::filteredSample (float& tiltLow, float& dcBlock, float y, float dry,
                                                                 const Lanes& lanes) const noexcept
{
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

    const float lowBand = (difference - tiltLow) * tiltCoef + tiltLow;
    tiltLow = lowBand;
    const float highBand = difference - lowBand;
    const float tilted = lanes.tiltLowGain * lowBand + highBand * lanes.tiltHighGain;

    dcBlock = (tilted - dcBlock) * dcBlockCoef + dcBlock;
    const float dcFree = tilted - dcBlock;

    return finalClip (dcFree + dry);
}

float OutputStage::outputSample (int slot, float y, float dry, const Lanes& lanes) noexcept
{
    const auto s = static_cast<size_t> (slot == 0 ? 0 : 1);
    return filteredSample (tiltLowState[s], dcBlockState[s], y, dry, lanes);
}

void OutputStage::process (float* const* out, const float* const* processed, const float* const* dry, int numChannels,
                           const LaneBlock& lanes, int n) noexcept
{
    // Local filter states, which the compiler can keep in registers while it stores the
    // output; two channels share one loop, so that their filter chains overlap in time.
    auto tiltLow = tiltLowState;
    auto dcBlock = dcBlockState;
    const auto lanesAt = [&lanes] (int i) -> Lanes
    {
        return { lanes.squeezeGain[i], lanes.squeezeMix[i], lanes.squeezeNorm[i], lanes.tiltLowGain[i], lanes.tiltHighGain[i] };
    };

    if (numChannels == 1)
    {
        for (int i = 0; i < n; ++i)
            out[0][i] = filteredSample (tiltLow[0], dcBlock[0], processed[0][i], dry[0][i], lanesAt (i));
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const Lanes at = lanesAt (i);
            out[0][i] = filteredSample (tiltLow[0], dcBlock[0], processed[0][i], dry[0][i], at);
            out[1][i] = filteredSample (tiltLow[1], dcBlock[1], processed[1][i], dry[1][i], at);
        }
    }

    tiltLowState = tiltLow;
    dcBlockState = dcBlock;
}
} // namespace vellotrax::dsp
