#pragma once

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
        lines = {};
        writeIndex = 0;
    }

    /** Stores `input` and writes the samples from 48 samples earlier to `dry`,
        which may be the same memory. */
    void process (const float* const* input, float* const* dry, int numChannels, int numSamples) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
        {
            auto& line = lines[c == 0 ? 0 : 1];
            int write = writeIndex;
            for (int i = 0; i < numSamples; ++i)
            {
                // The line is one sample longer than the delay: the oldest sample is the next one.
                const int next = write + 1 == size ? 0 : write + 1;
                line[static_cast<size_t> (write)] = input[c][i];
                dry[c][i] = line[static_cast<size_t> (next)];
                write = next;
            }
        }
        writeIndex = (writeIndex + numSamples) % size;
    }

    /** Stores `input` only. */
    void write (const float* const* input, int numChannels, int numSamples) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
        {
            auto& line = lines[c == 0 ? 0 : 1];
            for (int i = 0, w = writeIndex; i < numSamples; ++i, w = w + 1 == size ? 0 : w + 1)
                line[static_cast<size_t> (w)] = input[c][i];
        }
        writeIndex = (writeIndex + numSamples) % size;
    }

private:
    static constexpr int size = delaySamples + 1;

    std::array<std::array<float, size>, 2> lines {};
    int writeIndex = 0;
};
} // namespace vellotrax::dsp
