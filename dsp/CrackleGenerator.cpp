#include "dsp/CrackleGenerator.h"

#include "dsp/Coefficients.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace vellotrax::dsp
{
namespace
{
    // The 48-bit linear congruential generator. Any number of its steps taken as one gives
    // the same state modulo 2^48, so states further on need not wait for those between.
    struct Steps
    {
        uint64_t multiplier, increment;
    };

    constexpr uint64_t stateMask = (uint64_t { 1 } << 48) - 1;

    constexpr Steps stepsOf (int count) noexcept
    {
        Steps steps { 1, 0 };
        for (int i = 0; i < count; ++i)
            steps = { steps.multiplier * 25214903917u, steps.increment * 25214903917u + 11u };
        return steps;
    }

    inline uint64_t advance (uint64_t state, Steps steps) noexcept
    {
        return (state * steps.multiplier + steps.increment) & stateMask;
    }

    constexpr float largestDraw = 0.99999988f; // 1 - 2^-23

    /** The 32 bits of a state that make its draw. */
    inline uint32_t bitsOf (uint64_t state) noexcept
    {
        return static_cast<uint32_t> (state >> 16);
    }

    inline float uniformOfBits (uint32_t bits) noexcept
    {
        return smaller (static_cast<float> (bits) * 0x1p-32f, largestDraw);
    }

    using BitLanes = uint32_t __attribute__ ((vector_size (4 * sizeof (uint32_t))));

    // Four draws at once. SSE2 converts only signed integers, so each value goes in as two
    // 16-bit halves, both exact floats; their sum rounds once, as the conversion of the whole does.
    inline FourLanes uniformOfBits (BitLanes bits) noexcept
    {
        const auto high = __builtin_convertvector ((LaneMask) (bits >> 16), FourLanes);
        const auto low = __builtin_convertvector ((LaneMask) (bits & 0xffffu), FourLanes);
        return smaller ((high * 65536.0f + low) * 0x1p-32f, filled<FourLanes> (largestDraw));
    }

    inline float uniformOf (uint64_t state) noexcept
    {
        return uniformOfBits (bitsOf (state));
    }

    inline float draw (uint64_t& state) noexcept
    {
        state = advance (state, stepsOf (1));
        return uniformOf (state);
    }

    /** The crackle a filtered value adds, for float or lanes. */
    template <typename V>
    V crackleOf (V filtered, float flek, float tail) noexcept
    {
        return (((filtered * 9.0f) * 2.5f) * flek) * tail;
    }
} // namespace

void CrackleGenerator::prepare (float fs) noexcept
{
    sampleRateFloat = fs;
    lowpassCoef = cornerFactor (4500.0f, fs);
    highpassCoef = cornerFactor (1400.0f, fs);
    decayFastCoef = timeConstantCoefficient (0.0008f, fs);
    decaySlowCoef = timeConstantCoefficient (0.012f, fs);
    reset();
}

void CrackleGenerator::reset() noexcept
{
    impulses.fill ({ 0.0f, decayFastCoef });
    filters = {};
}

float CrackleGenerator::nextUniform() noexcept
{
    return draw (crackleRandomState);
}

template <typename V>
V CrackleGenerator::impulseProbability (V flek) const noexcept
{
    return (flek * 38.0f + 2.0f) / sampleRateFloat;
}

void CrackleGenerator::startImpulse (Impulse& impulse, float sizeDraw, float decayDraw) const noexcept
{
    impulse.amplitude = std::round (((sizeDraw + sizeDraw) - 1.0f) * 16.0f) * 0.0625f;
    impulse.decay = (decaySlowCoef - decayFastCoef) * (decayDraw * decayDraw) + decayFastCoef;
}

namespace
{
    /** The filters' input: the decayed impulse over the noise bed from its draw (float or lanes). */
    template <typename V>
    V excitationOf (V decayedAmplitude, V noiseDraw) noexcept
    {
        const V noise = ((noiseDraw + noiseDraw) - 1.0f) * 0.12f;
        return decayedAmplitude * 1.4f + noise;
    }
} // namespace

CrackleGenerator::ExcitationParts CrackleGenerator::excitationParts (Impulse& impulse, uint64_t& randomState,
                                                                     float probability) const noexcept
{
    if (probability > draw (randomState))
    {
        const float sizeDraw = draw (randomState);
        startImpulse (impulse, sizeDraw, draw (randomState));
    }
    impulse.amplitude = impulse.amplitude * impulse.decay;
    randomState = advance (randomState, stepsOf (1));
    return { impulse.amplitude, bitsOf (randomState) };
}

float CrackleGenerator::excitation (Impulse& impulse, uint64_t& randomState, float probability) const noexcept
{
    const auto parts = excitationParts (impulse, randomState, probability);
    return excitationOf (parts.decayedAmplitude, uniformOfBits (parts.noiseBits));
}

template <int numChannels>
void CrackleGenerator::excite (std::array<std::array<float, chunkSize>, 2>& values, const float* flek, int n) noexcept
{
    // A channel without an impulse takes two draws, its test and its noise, so a sample's
    // draws then all follow from its first state at once. Only a sample with an impulse,
    // which takes two draws more, goes through them one by one.
    constexpr size_t used = numChannels;
    uint64_t state = crackleRandomState;
    // Plain locals, which stay in registers: stores to `values` could otherwise overwrite the members.
    float amplitude[used], decay[used];
    for (size_t c = 0; c < used; ++c)
    {
        amplitude[c] = impulses[c].amplitude;
        decay[c] = impulses[c].decay;
    }

    // The divisions four at a time, ahead of the loop that waits on the draws.
    std::array<float, chunkSize> probabilities;
    inLanes (n, [this, flek, &probabilities] (auto lanes, int i)
    {
        using V = decltype (lanes);
        store (probabilities.data() + i, impulseProbability (load<V> (flek + i)));
    });

    std::array<std::array<uint32_t, chunkSize>, used> noiseBits;
    for (size_t i = 0; i < static_cast<size_t> (n); ++i)
    {
        const float probability = probabilities[i];
        uint64_t ahead[2 * used];
        for (size_t d = 0; d < 2 * used; ++d)
            ahead[d] = advance (state, stepsOf (static_cast<int> (d) + 1));

        bool quiet = true;
        for (size_t c = 0; c < used; ++c)
            quiet = quiet && ! (probability > uniformOf (ahead[2 * c]));

        // The decayed impulses and the noise draws' bits; the rest of the excitation, which
        // nothing waits on, follows four samples at a time.
        for (size_t c = 0; c < used; ++c)
        {
            if (quiet)
            {
                amplitude[c] = amplitude[c] * decay[c];
                values[c][i] = amplitude[c];
                noiseBits[c][i] = bitsOf (ahead[2 * c + 1]);
            }
            else
            {
                Impulse impulse { amplitude[c], decay[c] };
                const auto parts = excitationParts (impulse, state, probability);
                values[c][i] = parts.decayedAmplitude;
                noiseBits[c][i] = parts.noiseBits;
                amplitude[c] = impulse.amplitude;
                decay[c] = impulse.decay;
            }
        }
        if (quiet)
            state = ahead[2 * used - 1];
    }

    for (size_t c = 0; c < used; ++c)
        impulses[c] = { amplitude[c], decay[c] };
    crackleRandomState = state;

    for (size_t c = 0; c < used; ++c)
    {
        float* const excited = values[c].data();
        const uint32_t* const bits = noiseBits[c].data();
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            BitLanes draws;
            std::memcpy (&draws, bits + i, sizeof (draws));
            store (excited + i, excitationOf (load<FourLanes> (excited + i), uniformOfBits (draws)));
        }
        for (; i < n; ++i)
            excited[i] = excitationOf (excited[i], uniformOfBits (bits[i]));
    }
}

namespace
{
    /** One step of a one-pole section, for float or lanes: the low-pass gives its state... */
    template <typename V>
    V lowpassSection (V& section, V v, float k) noexcept
    {
        section = (v - section) * k + section;
        return section;
    }

    /** ...the high-pass what the low-pass leaves. */
    template <typename V>
    V highpassSection (V& section, V v, float k) noexcept
    {
        section = (v - section) * k + section;
        return v - section;
    }

    // The two low-pass groups of one channel (float) or of two (FourLanes, lanes 0-1) side by
    // side in one register: the first group in the lowest lanes, the second after them.
    inline FourLanes groupsOf (float first, float second) noexcept
    {
        return FourLanes { first, second, 0.0f, 0.0f };
    }

    inline FourLanes groupsOf (FourLanes first, FourLanes second) noexcept
    {
        return FourLanes { first[0], first[1], second[0], second[1] };
    }

    template <typename V>
    V firstGroup (FourLanes groups) noexcept
    {
        if constexpr (std::is_same_v<V, float>)
            return groups[0];
        else
            return pairOf (groups[0], groups[1]);
    }

    template <typename V>
    V secondGroup (FourLanes groups) noexcept
    {
        if constexpr (std::is_same_v<V, float>)
            return groups[1];
        else
            return pairOf (groups[2], groups[3]);
    }

    template <typename V>
    LaneMask firstGroupLanes() noexcept
    {
        return std::is_same_v<V, float> ? LaneMask { -1, 0, 0, 0 } : LaneMask { -1, -1, 0, 0 };
    }

    template <typename V>
    LaneMask secondGroupLanes() noexcept
    {
        return std::is_same_v<V, float> ? LaneMask { 0, -1, 0, 0 } : LaneMask { 0, 0, -1, -1 };
    }
} // namespace

template <typename V>
void CrackleGenerator::filter (Filters<V>& state, V* values, int n) const noexcept
{
    // Each section needs the previous sample's result of its own before it can take the next
    // one, so a sample's trip through all nine would keep the next waiting. The sections run
    // in three groups of three instead, each group some samples behind the one before it, and
    // the two low-pass groups side by side in one register. Every section still takes its
    // samples in order, from the same inputs.
    if (n <= 0)
        return;
    jassert (n <= chunkSize);

    std::array<FourLanes, 3> lowpass;
    for (size_t j = 0; j < lowpass.size(); ++j)
        lowpass[j] = groupsOf (state.lowpass[j], state.lowpass[j + 3]);
    auto highpass = state.highpass;

    const auto lowpassGroups = [&lowpass, k = lowpassCoef] (FourLanes v)
    {
        for (auto& section : lowpass)
            v = lowpassSection (section, v, k);
        return v;
    };
    const auto highpassGroup = [&highpass, k = highpassCoef] (V v)
    {
        for (auto& section : highpass)
            v = highpassSection (section, v, k);
        return v;
    };

    // Step t: sample t through the first group, beside sample t - lag through the second,
    // which takes what the first gave `lag` steps earlier: long enough for a sample to pass
    // the first group's three sections without holding up the step. The high-pass group
    // takes what the second gave a step earlier.
    constexpr int lag = 4;
    std::array<V, chunkSize> firstOut;
    const LaneMask none {};
    FourLanes groups {};
    // Near the edges a group may have no sample (its sections keep their states) and the
    // high-pass group none to finish.
    const auto edgeStep = [&] (int t)
    {
        const bool first = t < n, second = t >= lag;
        const FourLanes input = groupsOf (first ? values[t] : V {}, second ? firstOut[static_cast<size_t> (t - lag)] : V {});
        if (t > lag)
            values[t - lag - 1] = highpassGroup (secondGroup<V> (groups));
        const auto before = lowpass;
        groups = lowpassGroups (input);
        const LaneMask active = (first ? firstGroupLanes<V>() : none) | (second ? secondGroupLanes<V>() : none);
        for (size_t j = 0; j < lowpass.size(); ++j)
            lowpass[j] = select (active, lowpass[j], before[j]);
        if (first)
            firstOut[static_cast<size_t> (t)] = firstGroup<V> (groups);
    };

    // The steps in between have a sample in every group and one to finish: no tests.
    int t = 0;
    for (; t < std::min (lag + 1, n); ++t)
        edgeStep (t);
    for (; t < n; ++t)
    {
        const FourLanes input = groupsOf (values[t], firstOut[static_cast<size_t> (t - lag)]);
        values[t - lag - 1] = highpassGroup (secondGroup<V> (groups));
        groups = lowpassGroups (input);
        firstOut[static_cast<size_t> (t)] = firstGroup<V> (groups);
    }
    for (; t < n + lag; ++t)
        edgeStep (t);
    values[n - 1] = highpassGroup (secondGroup<V> (groups));

    for (size_t j = 0; j < lowpass.size(); ++j)
    {
        state.lowpass[j] = firstGroup<V> (lowpass[j]);
        state.lowpass[j + 3] = secondGroup<V> (lowpass[j]);
    }
    state.highpass = highpass;
}

void CrackleGenerator::filterChannel (int slot, float* values, int n) noexcept
{
    const int lane = slot == 0 ? 0 : 1;
    Filters<float> channel;
    for (size_t j = 0; j < lowpassSections; ++j)
        channel.lowpass[j] = filters.lowpass[j][lane];
    for (size_t j = 0; j < highpassSections; ++j)
        channel.highpass[j] = filters.highpass[j][lane];

    filter (channel, values, n);

    for (size_t j = 0; j < lowpassSections; ++j)
        filters.lowpass[j][lane] = channel.lowpass[j];
    for (size_t j = 0; j < highpassSections; ++j)
        filters.highpass[j][lane] = channel.highpass[j];
}

float CrackleGenerator::crackleSample (int slot, float flek, float tail) noexcept
{
    // The plain form of the filters: one sample through the nine sections in turn.
    const int lane = slot == 0 ? 0 : 1;
    float v = excitation (impulses[static_cast<size_t> (lane)], crackleRandomState, impulseProbability (flek));
    for (auto& lanes : filters.lowpass)
    {
        float section = lanes[lane];
        v = lowpassSection (section, v, lowpassCoef);
        lanes[lane] = section;
    }
    for (auto& lanes : filters.highpass)
    {
        float section = lanes[lane];
        v = highpassSection (section, v, highpassCoef);
        lanes[lane] = section;
    }
    return crackleOf (v, flek, tail);
}

void CrackleGenerator::addTo (float* const* signal, int numChannels, const float* flek, const float* tail, int numSamples) noexcept
{
    const int used = std::clamp (numChannels, 0, 2);
    if (used == 0)
        return;

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = std::min (chunkSize, numSamples - start);
        std::array<std::array<float, chunkSize>, 2> values;
        if (used == 1)
            excite<1> (values, flek + start, n);
        else
            excite<2> (values, flek + start, n);

        if (used == 1)
        {
            filterChannel (0, values[0].data(), n);
            float* out = signal[0] + start;
            for (size_t i = 0; i < static_cast<size_t> (n); ++i)
                out[i] = out[i] + crackleOf (values[0][i], flek[start + static_cast<int> (i)], tail[start + static_cast<int> (i)]);
            continue;
        }

        std::array<FourLanes, chunkSize> both;
        for (size_t i = 0; i < static_cast<size_t> (n); ++i)
            both[i] = pairOf (values[0][i], values[1][i]);

        auto state = filters;
        filter (state, both.data(), n);
        filters = state;

        float* left = signal[0] + start;
        float* right = signal[1] + start;
        for (size_t i = 0; i < static_cast<size_t> (n); ++i)
        {
            const FourLanes added = crackleOf (both[i], flek[start + static_cast<int> (i)], tail[start + static_cast<int> (i)]);
            left[i] = left[i] + added[0];
            right[i] = right[i] + added[1];
        }
    }
}
} // namespace vellotrax::dsp
