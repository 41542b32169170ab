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
[[gnu::always_inline]] inline float CrackleGenerator::excitation (Channel& ch, uint64_t& randomState, float flek) const noexcept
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
    return ch.amplitude * 1.4f + noise;
}

void CrackleGenerator::filter (Channel& ch, float* values, int n) const noexcept
{
    // Each section needs the previous sample's result of its own before it can take the next
    // one, so a sample's trip through all nine would keep the next waiting. The sections run
    // in three groups instead, each group a sample behind the one before it; every section
    // still takes its samples in order, from the same inputs.
    auto lowpass = ch.lowpass;
    auto highpass = ch.highpass;
    const auto lowpassGroup = [&lowpass, k = lowpassCoef] (size_t first, float v)
    {
        for (size_t j = first; j < first + 3; ++j)
        {
            lowpass[j] = (v - lowpass[j]) * k + lowpass[j];
            v = lowpass[j];
        }
        return v;
    };
    const auto highpassGroup = [&highpass, k = highpassCoef] (float v)
    {
        for (auto& state : highpass)
        {
            state = (v - state) * k + state;
            v = v - state;
        }
        return v;
    };

    float toMiddle = 0.0f, toLast = 0.0f;
    for (int t = 0; t < n + 2; ++t)
    {
        if (t >= 2)
            values[t - 2] = highpassGroup (toLast);
        if (t >= 1 && t <= n)
            toLast = lowpassGroup (3, toMiddle);
        if (t < n)
            toMiddle = lowpassGroup (0, values[t]);
    }

    ch.lowpass = lowpass;
    ch.highpass = highpass;
}

float CrackleGenerator::crackleSample (int slot, float flek, float tail) noexcept
{
    auto& ch = channels[slot == 0 ? 0 : 1];
    float v = excitation (ch, crackleRandomState, flek);
    filter (ch, &v, 1);
    return (((v * 9.0f) * 2.5f) * flek) * tail;
}

void CrackleGenerator::addTo (float* const* signal, int numChannels, const float* flek, const float* tail, int numSamples) noexcept
{
    const auto used = static_cast<size_t> (std::clamp (numChannels, 0, 2));
    if (used == 0)
        return;

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = std::min (chunkSize, numSamples - start);
        std::array<std::array<float, chunkSize>, 2> values;

        // One random sequence for both channels, channel 0 first for every sample; local
        // copies, because stores to the arrays could otherwise overwrite the members.
        uint64_t randomState = crackleRandomState;
        auto [left, right] = channels;
        for (size_t i = 0; i < static_cast<size_t> (n); ++i)
        {
            values[0][i] = excitation (left, randomState, flek[start + static_cast<int> (i)]);
            if (used > 1)
                values[1][i] = excitation (right, randomState, flek[start + static_cast<int> (i)]);
        }
        channels = { left, right };
        crackleRandomState = randomState;

        for (size_t c = 0; c < used; ++c)
        {
            filter (channels[c], values[c].data(), n);
            float* out = signal[c] + start;
            for (int i = 0; i < n; ++i)
                out[i] = out[i] + (((values[c][static_cast<size_t> (i)] * 9.0f) * 2.5f) * flek[start + i]) * tail[start + i];
        }
    }
}
} // namespace vellotrax::dsp
