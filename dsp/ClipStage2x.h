#pragma once

#include <array>
#include <vector>

namespace vellotrax::dsp
{
/** Soft clipper at twice the sample rate, between a half-band interpolator and a
    half-band decimator that share one table of odd taps. Below the threshold it is
    linear, with a symmetric impulse response centred 48 samples late.

    Each slot (channel) keeps the last driven, clipped-even and clipped-odd samples
    in front of the current block, so that every filter sum reads one contiguous
    window and a whole block is filtered at once. */
class ClipStage2x final
{
public:
    static constexpr int numTaps = 48;
    static constexpr int delaySamples = 48;

    /** Odd taps, doubled, of a 97-tap Kaiser (beta 9) half-band low-pass with unity DC gain. */
    static const std::array<float, numTaps> oddTaps;

    /** The knee used on both phases: linear up to `threshold`, then towards threshold + 0.5. */
    [[nodiscard]] static float softClip (float value, float threshold) noexcept;

    /** Sizes the work buffers for blocks of up to `maxBlockSize` samples and clears the state. */
    void prepare (int maxBlockSize);
    void reset() noexcept;

    /** Drives `numSamples` samples of one slot through the stage; `output` may not alias the inputs. */
    void process (int slot, const float* driven, const float* threshold, float* output, int numSamples) noexcept;

    [[nodiscard]] float processSample (int slot, float driven, float threshold) noexcept;

private:
    static constexpr int evenDelay = 24;

    struct Slot
    {
        std::vector<float> driven;      // numTaps of history, then the block
        std::vector<float> clippedEven; // evenDelay of history, then the block
        std::vector<float> clippedOdd;  // numTaps of history, then the block
    };

    void processChunk (Slot& slot, const float* driven, const float* threshold, float* output, int numSamples) noexcept;

    std::array<Slot, 2> slots;
    std::vector<float> sums;
    int capacity = 0;
};
} // namespace vellotrax::dsp
