#pragma once

#include "dsp/Lanes.h"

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

    /** New coefficients, then reset(). */
    void prepare (float sampleRateFloat) noexcept;

    /** Silent filters and impulses; the random sequence runs on. */
    void reset() noexcept;

    /** Next draw of the 48-bit linear congruential generator, in [0, 1 - 2^-23]. */
    [[nodiscard]] float nextUniform() noexcept;

    /** The crackle of one sample of one channel slot. */
    [[nodiscard]] float crackleSample (int slot, float flek, float tail) noexcept;

    /** Adds crackle to one or two channels of `numSamples` samples: what crackleSample()
        gives, with two channels carried side by side through the filters. */
    void addTo (float* const* signal, int numChannels, const float* flek, const float* tail, int numSamples) noexcept;

    [[nodiscard]] uint64_t randomState() const noexcept { return crackleRandomState; }

private:
    static constexpr int lowpassSections = 6;
    static constexpr int highpassSections = 3;

    /** The filter states of one channel (float) or of both side by side (FourLanes). */
    template <typename V>
    struct Filters
    {
        std::array<V, lowpassSections> lowpass {};
        std::array<V, highpassSections> highpass {};
    };

    /** The decaying impulse of one channel. */
    struct Impulse
    {
        float amplitude = 0.0f;
        float decay = 0.0f;
    };

    static constexpr int chunkSize = 64;

    /** For one sample (float) or four (FourLanes). */
    template <typename V>
    [[nodiscard]] V impulseProbability (V flek) const noexcept;
    /** The decayed impulse of a sample and the bits of its noise draw. */
    struct ExcitationParts
    {
        float decayedAmplitude;
        uint32_t noiseBits;
    };

    /** The filters' input for one channel: draws the sample's values one by one. */
    float excitation (Impulse& impulse, uint64_t& randomState, float probability) const noexcept;
    ExcitationParts excitationParts (Impulse& impulse, uint64_t& randomState, float probability) const noexcept;
    /** Starts an impulse from its two draws. */
    void startImpulse (Impulse& impulse, float sizeDraw, float decayDraw) const noexcept;
    /** Writes the filters' input of `numSamples` samples of one or two channels. */
    template <int numChannels>
    void excite (std::array<std::array<float, chunkSize>, 2>& values, const float* flek, int numSamples) noexcept;
    /** Runs `numSamples` values through the filters, in place. */
    template <typename V>
    void filter (Filters<V>& state, V* values, int numSamples) const noexcept;
    /** Runs `numSamples` values of one channel through its lane of the filters, in place. */
    void filterChannel (int slot, float* values, int numSamples) noexcept;

    uint64_t crackleRandomState = initialRandomState;
    float sampleRateFloat = 44100.0f;
    float lowpassCoef = 0.0f;
    float highpassCoef = 0.0f;
    float decayFastCoef = 0.0f;
    float decaySlowCoef = 0.0f;
    std::array<Impulse, 2> impulses;
    Filters<FourLanes> filters; // lane c: channel c
};
} // namespace vellotrax::dsp
