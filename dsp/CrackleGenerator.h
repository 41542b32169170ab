#pragma once

#include <array>
#include <cstdint>

namespace vellotrax::dsp
{
/** Crackle: randomly timed, randomly sized decaying impulses over a faint noise
    bed, band-limited to roughly 1.4 to 4.5 kHz. One random sequence serves both
    channels, drawn channel 0 first for every sample. */
class CrackleGenerator final
{
public:
    static constexpr uint64_t initialRandomState = 0x56545258; // "VTRX"

    /** New coefficients and silent filters; the random sequence runs on. */
    void prepare (float sampleRateFloat) noexcept;

    /** Next draw of the 48-bit linear congruential generator, in [0, 1 - 2^-23]. */
    [[nodiscard]] float nextUniform() noexcept;

    /** The crackle of one sample of one channel slot. */
    [[nodiscard]] float crackleSample (int slot, float flek, float tail) noexcept;

    /** Adds crackle to one or two channels of `numSamples` samples. */
    void addTo (float* const* signal, int numChannels, const float* flek, const float* tail, int numSamples) noexcept;

    [[nodiscard]] uint64_t randomState() const noexcept { return crackleRandomState; }

private:
    static constexpr int lowpassSections = 6;
    static constexpr int highpassSections = 3;

    struct Channel
    {
        std::array<float, lowpassSections> lowpass {};
        std::array<float, highpassSections> highpass {};
        float amplitude = 0.0f;
        float decay = 0.0f;
    };

    static constexpr int chunkSize = 64;

    static float draw (uint64_t& randomState) noexcept;
    /** Draws the next impulse and noise of a channel: the input of its filters. */
    float excitation (Channel& channel, uint64_t& randomState, float flek) const noexcept;
    /** Runs `numSamples` values through the channel's filters, in place. */
    void filter (Channel& channel, float* values, int numSamples) const noexcept;

    uint64_t crackleRandomState = initialRandomState;
    float sampleRateFloat = 44100.0f;
    float lowpassCoef = 0.0f;
    float highpassCoef = 0.0f;
    float decayFastCoef = 0.0f;
    float decaySlowCoef = 0.0f;
    std::array<Channel, 2> channels;
};
} // namespace vellotrax::dsp
