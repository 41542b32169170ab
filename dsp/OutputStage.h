#pragma once

#include "dsp/Lanes.h"

#include <array>

namespace vellotrax::dsp
{
/** Last step of the audio path: lifts the processed signal (SQUEEZE), tilts and
    DC-blocks its difference from the dry signal (TILT), adds the dry signal back
    and soft-clips the sum so that no output exceeds 1.0 in magnitude. */
class OutputStage final
{
public:
    /** The lanes of one sample that the stage reads. */
    struct Lanes
    {
        float squeezeGain = 1.0f, squeezeMix = 0.0f, squeezeNorm = 1.0f;
        float tiltLowGain = 1.0f, tiltHighGain = 1.0f;
    };

    /** The lanes of a block, one value per sample each. */
    struct LaneBlock
    {
        const float *squeezeGain, *squeezeMix, *squeezeNorm, *tiltLowGain, *tiltHighGain;
    };

    /** New coefficients, then reset(). */
    void prepare (float sampleRateFloat) noexcept;
    void reset() noexcept;

    [[nodiscard]] float outputSample (int slot, float processed, float dry, const Lanes& lanes) noexcept;

    /** outputSample() for `numSamples` samples of one or two channels, written to `out`,
        which may not alias the inputs. What carries nothing from sample to sample runs four
        samples at a time; the filters take two channels side by side in one register. */
    void process (float* const* out, const float* const* processed, const float* const* dry, int numChannels,
                  const LaneBlock& lanes, int numSamples) noexcept;

    /** Knee at 0.88, approaching 1.0. */
    [[nodiscard]] static float finalClip (float value) noexcept;

private:
    static constexpr int chunkSize = 64;

    /** The tilted, DC-free difference added back to the dry signal, before the final clip:
        one channel (float) or two side by side (FourLanes). */
    template <typename V>
    [[nodiscard]] V filteredSample (V& tiltLow, V& dcBlock, V squeezed, V dry, float tiltLowGain, float tiltHighGain) const noexcept;
    /** Filters `count` samples from `start` into `out`, before the final clip. */
    void filterChunk (float* const* out, const std::array<std::array<float, chunkSize>, 2>& squeezed, const float* const* dry,
                      int numChannels, const LaneBlock& lanes, int start, int count) noexcept;

    float tiltCoef = 0.0f;
    float dcBlockCoef = 0.0f;
    FourLanes tiltLowState {}; // lane c: channel c
    FourLanes dcBlockState {};
};
} // namespace vellotrax::dsp
