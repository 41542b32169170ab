#pragma once

#include <algorithm>
#include <array>

namespace vellotrax::dsp
{
/** Delays the dry input of up to two channels by exactly 48 samples, the latency
    of the clip stage, so that the dry signal lines up with the processed one. */
class LookaheadDelay final
{
public:
    static constexpr int delaySamples = 48;

    void reset() noexcept
    {
        histories = {};
    }

    /** Stores `input` and writes the samples from 48 samples earlier to `dry`,
        which may be the same memory. */
    void process (const float* const* input, float* const* dry, int numChannels, int numSamples) noexcept
    {
        // The history and the block read as one line: the output is its first part, and
        // what is left at its end becomes the history. Copies only, whatever the block size.
        for (int c = 0; c < numChannels; ++c)
        {
            auto& history = histories[c == 0 ? 0 : 1];
            const float* in = input[c];
            float* out = dry[c];
            History next;
            if (numSamples >= delaySamples)
            {
                std::copy (in + numSamples - delaySamples, in + numSamples, next.begin());
                std::copy_backward (in, in + numSamples - delaySamples, out + numSamples); // in and out may be one
                std::copy (history.begin(), history.end(), out);
            }
            else
            {
                std::copy (history.begin() + numSamples, history.end(), next.begin());
                std::copy (in, in + numSamples, next.end() - numSamples);
                std::copy (history.begin(), history.begin() + numSamples, out);
            }
            history = next;
        }
    }

    /** Stores `input` only. */
    void write (const float* const* input, int numChannels, int numSamples) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
        {
            auto& history = histories[c == 0 ? 0 : 1];
            const float* in = input[c];
            const int kept = std::max (0, delaySamples - numSamples);
            std::copy (history.end() - kept, history.end(), history.begin());
            std::copy (in + numSamples - (delaySamples - kept), in + numSamples, history.begin() + kept);
        }
    }

private:
    /** The last 48 input samples of a channel, oldest first. */
    using History = std::array<float, delaySamples>;

    std::array<History, 2> histories {};
};
} // namespace vellotrax::dsp
