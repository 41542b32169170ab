#include "dsp/CrackleGenerator.h"

#include "dsp/Coefficients.h"

#include <algorithm>
#include <cmath>

namespace vellotrax::dsp
{
void CrackleGenerator::prepare (float fs) noexcept
{
    sampleRateFloat = fs;
    lowpassCoef = cornerFactor (4500.0f, fs);
    highpassCoef = cornerFactor (1400.0f, fs);
    decayFastCoef = timeConstantCoefficient (0.0008f, fs);
    decaySlowCoef = timeConstantCoefficient (0.012f, fs);

    for (auto& channel : channels)
        channel = { {}, {}, 0.0f, decayFastCoef };
}

float CrackleGenerator::nextUniform() noexcept
{
    return draw (crackleRandomState);
}

float CrackleGenerator::draw (uint64_t& randomState) noexcept
{
    constexpr uint64_t multiplier = 25214903917u, increment = 11u, mask = (uint64_t { 1 } << 48) - 1;
    constexpr float largestDraw = 0.99999988f; // 1 - 2^-23

    randomState = (randomState * multiplier + increment) & mask;
    const auto bits = static_cast<uint32_t> (randomState >> 16);
    return std::min (static_cast<float> (bits) * 0x1p-32f, largestDraw);
}

// Inlined, so that addTo() keeps the channel and the random state in registers.
[[gnu::always_inline]] inline float CrackleGenerator::crackle (Channel& ch, uint64_t& randomState, float flek, float tail) const noexcept
{
    const float impulseProbability = (flek * 38.0f + 2.0f) / sampleRateFloat;
    if (impulseProbability > draw (randomState))
    {
        const float r2 = draw (randomState);
        ch.amplitude = std::round (((r2 + r2) - 1.0f) * 16.0f) * 0.0625f;
        const float r3 = draw (randomState);
        ch.decay = (decaySlowCoef - decayFastCoef) * (r3 * r3) + decayFastCoef;
    }
    ch.amplitude = ch.amplitude * ch.decay;

    const float r4 = draw (randomState);
    const float noise = ((r4 + r4) - 1.0f) * 0.12f;
    float v = ch.amplitude * 1.4f + noise;

    for (auto& state : ch.lowpass)
    {
        state = (v - state) * lowpassCoef + state;
        v = state;
    }
    for (auto& state : ch.highpass)
    {
        state = (v - state) * highpassCoef + state;
        v = v - state;
    }

    return (((v * 9.0f) * 2.5f) * flek) * tail;
}

float CrackleGenerator::crackleSample (int slot, float flek, float tail) noexcept
{
    return crackle (channels[slot == 0 ? 0 : 1], crackleRandomState, flek, tail);
}

void CrackleGenerator::addTo (float* const* signal, int numChannels, const float* flek, const float* tail, int numSamples) noexcept
{
    // Filters and random state are worked on in local copies, which the compiler can keep
    // in registers: stores to the signal could otherwise overwrite them, as far as it knows.
    uint64_t randomState = crackleRandomState;
    Channel left = channels[0];

    if (numChannels == 1)
    {
        for (int i = 0; i < numSamples; ++i)
            signal[0][i] = signal[0][i] + crackle (left, randomState, flek[i], tail[i]);
    }
    else
    {
        Channel right = channels[1];
        for (int i = 0; i < numSamples; ++i)
        {
            signal[0][i] = signal[0][i] + crackle (left, randomState, flek[i], tail[i]);
            signal[1][i] = signal[1][i] + crackle (right, randomState, flek[i], tail[i]);
        }
        channels[1] = right;
    }

    channels[0] = left;
    crackleRandomState = randomState;
}
} // namespace vellotrax::dsp
