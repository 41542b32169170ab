/*
 * Finishes each sample in three steps: squeezedSample() lifts the processed signal,
 * filteredSample() tilts and DC-blocks its difference from the dry signal and adds the dry signal
 * back, and finalClip() bends anything above 0.88 towards 1.0. process() walks a block in chunks
 * of 64. Within each chunk it runs the squeeze four samples at a time into a stack buffer, the
 * filters sample by sample through filterChunk(), then the clip in place on the output.
 * outputSample() takes the same steps for one sample of one channel, sharing with process() the
 * per-channel filter states held in lanes 0 and 1 of tiltLowState and dcBlockState.
 */
#include "dsp/OutputStage.h"

#include "dsp/Coefficients.h"
#include "dsp/math/CorrectlyRounded.h"

#include <algorithm>
#include <cmath>

namespace vellotrax::dsp
{
namespace
{
    // Four samples at a time (FourLanes) or one (float).
    template <typename V>
    V squeezedSample (V y, V gain, V mix, V norm) noexcept
    {
        // Never lift a sample above 0.5012, never attenuate; with a gain of 1 or less the
        // limit cannot matter.
        const V limit = 0.5012f / larger (magnitude (y), filled<V> (1e-6f));
        // For y = 0.1 and gain 8 the limit is 5.012, so y is lifted to exactly 0.5012; for y = 0.6
        // the limit 0.835 falls below 1, and the larger() with one keeps the gain at 1.
        const V one = filled<V> (1.0f);
        const V appliedGain = select (gain > one, larger (smaller (limit, gain), one), one);
        // The lifted copy is scaled by mix and added to the untouched sample, then the sum is
        // scaled by norm; with mix 0 and norm 1 the sample passes unchanged.
        return (((appliedGain * y) * mix) + y) * norm;
    }

    float finalClipOf (float value) noexcept
    {
        return OutputStage::finalClip (value);
    }

    // The knee is rare: lanes below it pass as they are, and any lane at or above it sends
    // every lane through the scalar clip.
    FourLanes finalClipOf (FourLanes value) noexcept
    {
        // The mask holds where a lane is above the knee or is NaN, since a NaN fails the
        // comparison; lanes below the knee also come back unchanged from the scalar clip.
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
    reset();
}

void OutputStage::reset() noexcept
{
    tiltLowState = FourLanes {};
    dcBlockState = FourLanes {};
}

float OutputStage::finalClip (float value) noexcept
{
    const float magnitude = std::abs (value);
    if (0.88f >= magnitude)
        return value;

    // Continuous at the knee, where tanh(0) gives 0.88; a magnitude of 1.0 gives tanh(1) * 0.12 +
    // 0.88, about 0.971, so finite inputs stay below 1.0.
    const float shaped = math::tanhf ((magnitude + (-0.88f)) / 0.12f) * 0.12f + 0.88f;
    return value < 0.0f ? -shaped : shaped;
}

// Inlined, so that process() keeps the filter states in registers.
template <typename V>
[[gnu::always_inline]] inline V OutputStage::filteredSample (V& tiltLow, V& dcBlock, V squeezed, V dry,
                                                             float tiltLowGain, float tiltHighGain) const noexcept
{
    const V difference = squeezed - dry;

    // One-pole lowpass of the difference with the 700 Hz coefficient; the high band is what
    // remains, so with both tilt gains at 1 the tilted value equals the difference.
    const V lowBand = (difference - tiltLow) * tiltCoef + tiltLow;
    tiltLow = lowBand;
    const V highBand = difference - lowBand;
    const V tilted = tiltLowGain * lowBand + highBand * tiltHighGain;

    // A second one-pole at 15 Hz tracks the offset, which is then subtracted; only the difference
    // passes through either filter, so the dry signal reaches the sum untouched.
    dcBlock = (tilted - dcBlock) * dcBlockCoef + dcBlock;
    const V dcFree = tilted - dcBlock;

    return dcFree + dry;
}

float OutputStage::outputSample (int slot, float y, float dry, const Lanes& lanes) noexcept
{
    // Any slot but 0 uses lane 1, the lane process() gives the second channel.
    const int lane = slot == 0 ? 0 : 1;
    float tiltLow = tiltLowState[lane], dcBlock = dcBlockState[lane];
    const float squeezed = squeezedSample (y, lanes.squeezeGain, lanes.squeezeMix, lanes.squeezeNorm);
    const float sum = filteredSample (tiltLow, dcBlock, squeezed, dry, lanes.tiltLowGain, lanes.tiltHighGain);
    tiltLowState[lane] = tiltLow;
    dcBlockState[lane] = dcBlock;
    return finalClip (sum);
}

void OutputStage::process (float* const* out, const float* const* processed, const float* const* dry, int numChannels,
                           const LaneBlock& laneBlock, int n) noexcept
{
    // Local copies of the pointers, which the compiler can keep in registers: the output
    // stores could otherwise overwrite any of them, as far as it knows.
    const LaneBlock lanes = laneBlock;
    // Only the first two channels are processed; a mono block uses lane 0 alone.
    const int used = numChannels > 1 ? 2 : 1;
    for (int start = 0; start < n; start += chunkSize)
    {
        const int count = std::min (chunkSize, n - start);
        const auto at = [start] (const float* values) { return values + start; };

        std::array<std::array<float, chunkSize>, 2> squeezed;
        for (int c = 0; c < used; ++c)
            inLanes (count, [&, input = at (processed[c]), result = squeezed[static_cast<size_t> (c)].data()] (auto lanesOf, int i)
            {
                using V = decltype (lanesOf);
                store (result + i, squeezedSample (load<V> (input + i), load<V> (at (lanes.squeezeGain) + i),
                                                   load<V> (at (lanes.squeezeMix) + i), load<V> (at (lanes.squeezeNorm) + i)));
            });

        // The filters carry state from sample to sample, so they run one sample at a time between
        // the two four-wide passes.
        filterChunk (out, squeezed, dry, used, lanes, start, count);

        for (int c = 0; c < used; ++c)
            inLanes (count, [result = out[c] + start] (auto lanesOf, int i)
            {
                using V = decltype (lanesOf);
                store (result + i, finalClipOf (load<V> (result + i)));
            });
    }
}

void OutputStage::filterChunk (float* const* out, const std::array<std::array<float, chunkSize>, 2>& squeezed,
                               const float* const* dry, int numChannels, const LaneBlock& lanes, int start, int count) noexcept
{
    const float* const lowGain = lanes.tiltLowGain + start;
    const float* const highGain = lanes.tiltHighGain + start;
    // Mono keeps lane 0 in scalar registers instead of carrying an unused lane.
    if (numChannels == 1)
    {
        float* const output = out[0] + start;
        const float* const dryInput = dry[0] + start;
        float tiltLow = tiltLowState[0], dcBlock = dcBlockState[0];
        for (int i = 0; i < count; ++i)
            output[i] = filteredSample (tiltLow, dcBlock, squeezed[0][static_cast<size_t> (i)], dryInput[i], lowGain[i], highGain[i]);
        tiltLowState[0] = tiltLow;
        dcBlockState[0] = dcBlock;
        return;
    }

    float *const left = out[0] + start, *const right = out[1] + start;
    const float *const leftDry = dry[0] + start, *const rightDry = dry[1] + start;
    FourLanes tiltLow = tiltLowState, dcBlock = dcBlockState;
    for (int i = 0; i < count; ++i)
    {
        const auto s = static_cast<size_t> (i);
        // pairOf leaves lanes 2 and 3 at zero, and with zero input and zero state their filters
        // stay at zero.
        const FourLanes both = filteredSample (tiltLow, dcBlock, pairOf (squeezed[0][s], squeezed[1][s]),
                                               pairOf (leftDry[i], rightDry[i]), lowGain[i], highGain[i]);
        left[i] = both[0];
        right[i] = both[1];
    }
    tiltLowState = tiltLow;
    dcBlockState = dcBlock;
}
} // namespace vellotrax::dsp
