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
    constexpr uint64_t multiplier = 25214903917u, increment = 11u, mask = (uint64_t { 1 } << 48) - 1;
    constexpr float largestDraw = 0.99999988f; // 1 - 2^-23

    crackleRandomState = (crackleRandomState * multiplier + increment) & mask;
    const auto bits = static_cast<uint32_t> (crackleRandomState >> 16);
    return std::min (static_cast<float> (bits) * 0x1p-32f, largestDraw);
}

float CrackleGenerator::crackleSample (int slot, float flek, float tail) noexcept
{
    auto& ch = channels[slot == 0 ? 0 : 1];

    const float impulseProbability = (flek * 38.0f + 2.0f) / sampleRateFloat;
    if (impulseProbability > nextUniform())
    {
        const float r2 = nextUniform();
        ch.amplitude = std::round (((r2 + r2) - 1.0f) * 16.0f) * 0.0625f;
        const float r3 = nextUniform();
        ch.decay = (decaySlowCoef - decayFastCoef) * (r3 * r3) + decayFastCoef;
    }
    ch.amplitude = ch.amplitude * ch.decay;

    const float r4 = nextUniform();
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

void CrackleGenerator::addTo (float* const* signal, int numChannels, const float* flek, const float* tail, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        for (int c = 0; c < numChannels; ++c)
            signal[c][i] = signal[c][i] + crackleSample (c, flek[i], tail[i]);
}
} // namespace vellotrax::dsp
