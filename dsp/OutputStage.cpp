#include "dsp/OutputStage.h"

#include "dsp/Coefficients.h"
#include "dsp/math/CorrectlyRounded.h"

#include <algorithm>
#include <cmath>

namespace vellotrax::dsp
{
namespace
{
    float finalClipOf (float value) noexcept
    {
        return OutputStage::finalClip (value);
    }

    // The knee is rare: lanes below it pass as they are, and any lane at or above it sends
    // every lane through the scalar clip.
    FourLanes finalClipOf (FourLanes value) noexcept
    {
        if (! anyOf (~(0.88f >= magnitude (value))))
            return value;

        for (int lane = 0; lane < 4; ++lane)
            value[lane] = OutputStage::finalClip (value[lane]);
        return value;
    }
} // namespace

void OutputStage::prepare (float fs) noexcept
{
    tiltCoef = cornerFactor (700.0f, fs);
    dcBlockCoef = cornerFactor (15.0f, fs);
    tiltLowState = FourLanes {};
    dcBlockState = FourLanes {};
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
template <typename V>
[[gnu::always_inline]] inline V OutputStage::filteredSample (V& tiltLow, V& dcBlock, V y, V dry,
                                                             const Lanes& lanes) const noexcept
{
    // Never lift a sample above 0.5012, never attenuate. With a gain of 1 or less the limit
    // cannot matter; it is formed anyway, since a guess at that test would often be wrong.
    const V limit = 0.5012f / larger (magnitude (y), filled<V> (1e-6f));
    const V one = filled<V> (1.0f);
    const V appliedGain = select (filled<V> (lanes.squeezeGain) > one,
                                  larger (smaller (limit, filled<V> (lanes.squeezeGain)), one), one);
    const V squeezed = (((appliedGain * y) * lanes.squeezeMix) + y) * lanes.squeezeNorm;
    const V difference = squeezed - dry;

    const V lowBand = (difference - tiltLow) * tiltCoef + tiltLow;
    tiltLow = lowBand;
    const V highBand = difference - lowBand;
    const V tilted = lanes.tiltLowGain * lowBand + highBand * lanes.tiltHighGain;

    dcBlock = (tilted - dcBlock) * dcBlockCoef + dcBlock;
    const V dcFree = tilted - dcBlock;

    return finalClipOf (dcFree + dry);
}

float OutputStage::outputSample (int slot, float y, float dry, const Lanes& lanes) noexcept
{
    const int lane = slot == 0 ? 0 : 1;
    float tiltLow = tiltLowState[lane], dcBlock = dcBlockState[lane];
    const float out = filteredSample (tiltLow, dcBlock, y, dry, lanes);
    tiltLowState[lane] = tiltLow;
    dcBlockState[lane] = dcBlock;
    return out;
}

void OutputStage::process (float* const* out, const float* const* processed, const float* const* dry, int numChannels,
                           const LaneBlock& laneBlock, int n) noexcept
{
    // Local copies of the states and pointers, which the compiler can keep in registers:
    // the output stores could otherwise overwrite any of them, as far as it knows.
    const LaneBlock lanes = laneBlock;
    const auto lanesAt = [&lanes] (int i) -> Lanes
    {
        return { lanes.squeezeGain[i], lanes.squeezeMix[i], lanes.squeezeNorm[i], lanes.tiltLowGain[i], lanes.tiltHighGain[i] };
    };

    if (numChannels == 1)
    {
        float* const output = out[0];
        const float *const input = processed[0], *const dryInput = dry[0];
        float tiltLow = tiltLowState[0], dcBlock = dcBlockState[0];
        for (int i = 0; i < n; ++i)
            output[i] = filteredSample (tiltLow, dcBlock, input[i], dryInput[i], lanesAt (i));
        tiltLowState[0] = tiltLow;
        dcBlockState[0] = dcBlock;
        return;
    }

    float *const left = out[0], *const right = out[1];
    const float *const leftIn = processed[0], *const rightIn = processed[1];
    const float *const leftDry = dry[0], *const rightDry = dry[1];
    FourLanes tiltLow = tiltLowState, dcBlock = dcBlockState;
    for (int i = 0; i < n; ++i)
    {
        const FourLanes both = filteredSample (tiltLow, dcBlock, pairOf (leftIn[i], rightIn[i]), pairOf (leftDry[i], rightDry[i]), lanesAt (i));
        left[i] = both[0];
        right[i] = both[1];
    }
    tiltLowState = tiltLow;
    dcBlockState = dcBlock;
}
} // namespace vellotrax::dsp
