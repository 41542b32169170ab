#include "dsp/ControlPass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vellotrax::dsp
{
namespace
{
    bool sameBits (float a, float b) noexcept
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }
} // namespace

ControlCoefficients ControlCoefficients::forSampleRate (float fs) noexcept
{
    ControlCoefficients c;
    c.fastEnvAttack = timeConstantCoefficient (0.0005f, fs);
    c.fastEnvRelease = timeConstantCoefficient (0.025f, fs);
    c.slowEnvAttack = timeConstantCoefficient (0.03f, fs);
    c.slowEnvRelease = timeConstantCoefficient (0.18f, fs);
    c.floorRise = timeConstantCoefficient (0.5f, fs);
    c.peakFastDecay = timeConstantCoefficient (0.03f, fs);
    c.peakSlowDecay = timeConstantCoefficient (0.12f, fs);
    c.gateHoldSamples = roundedSampleCount (0.005f, fs);
    c.peakHoldSamples = roundedSampleCount (0.025f, fs);
    c.gateRampStep = 1.0f / std::max (0.0015f * fs, 1.0f);
    c.delayedAttack = timeConstantCoefficient (0.025f, fs);
    c.delayedRelease = timeConstantCoefficient (0.14f, fs);
    c.squeezeEnvAttack = timeConstantCoefficient (0.012f, fs);
    c.squeezeEnvRelease = timeConstantCoefficient (0.11f, fs);
    c.squeezeGainFall = timeConstantCoefficient (0.0008f, fs);
    c.squeezeGainRise = timeConstantCoefficient (0.04f, fs);
    return c;
}

void ControlPass::prepare (double sampleRate, float sampleRateFloat, const ParameterAmounts& amounts)
{
    coefs = ControlCoefficients::forSampleRate (sampleRateFloat);

    fastEnv = slowEnv = 0.0f;
    transient = {};
    peakFast = peakSlow = {};
    gate = {};

    tailBuffer.assign (static_cast<size_t> (std::ceil (sampleRateFloat) + 2.0f), 0.0f);
    tailWriteIndex = 0;
    tailDelay = 0.0f;
    delayedTail = 0.0f;

    squeezeEnv = 0.0f;
    squeeze = {};

    const auto rampSteps = static_cast<int> (std::floor (0.05 * sampleRate));
    const std::pair<Ramp*, float> ramps[] { { &drubbSmoothed, amounts.drubb },
                                            { &flekSmoothed, amounts.flek },
                                            { &squeezeSmoothed, amounts.squeeze },
                                            { &tiltSmoothed, amounts.tilt } };
    for (auto [ramp, value] : ramps)
    {
        ramp->reset (rampSteps);
        ramp->setCurrentAndTargetValue (value);
    }

    delaySamplesSmoothed.prepare (sampleRate, sampleRateFloat);

    cache = {};
}

void ControlPass::beginBlock (double bpm, int numSamples, const ParameterAmounts& targets) noexcept
{
    const float delay = delaySamplesSmoothed.advance (bpm, numSamples);
    const auto upper = static_cast<float> (std::max (1, static_cast<int> (tailBuffer.size()) - 2));
    tailDelay = delay < 0.0f ? 0.0f : (delay > upper ? upper : delay);

    drubbSmoothed.setTargetValue (targets.drubb);
    flekSmoothed.setTargetValue (targets.flek);
    squeezeSmoothed.setTargetValue (targets.squeeze);
    tiltSmoothed.setTargetValue (targets.tilt);
}

float ControlPass::process (const float* const* channels, int numChannels, int numSamples,
                            juce::AudioBuffer<float>& lanes) noexcept
{
    float* const* lane = lanes.getArrayOfWritePointers();
    const float invC = 1.0f / static_cast<float> (numChannels);

    for (int i = 0; i < numSamples; ++i)
    {
        const float s = writeParameterLanes (lane, i);

        // The mono level: opposite channels cancel.
        float sum = 0.0f;
        for (int c = 0; c < numChannels; ++c)
            sum += channels[c][i];
        const float x = std::abs (sum * invC);

        fastEnv = follow (fastEnv, x, coefs.fastEnvAttack, coefs.fastEnvRelease);
        slowEnv = follow (slowEnv, x, coefs.slowEnvAttack, coefs.slowEnvRelease);
        const float transientAmount = transient.process (fastEnv, slowEnv, coefs.floorRise);
        lane[Transient][i] = transientAmount;

        peakFast.process (x, coefs.peakHoldSamples, coefs.peakFastDecay);
        peakSlow.process (x, coefs.peakHoldSamples, coefs.peakSlowDecay);
        gate.process (x, coefs.gateHoldSamples, coefs.gateRampStep);
        const float trace = std::max (peakSlow.peak - peakFast.peak, 0.0f) * gate.gain;

        delayedTail = follow (delayedTail, readDelayedTrace (trace), coefs.delayedAttack, coefs.delayedRelease);
        lane[DelayedTail][i] = delayedTail;

        squeezeEnv = follow (squeezeEnv, x, coefs.squeezeEnvAttack, coefs.squeezeEnvRelease);
        squeeze.moveTowards (SqueezeComputer::targetDb (s, squeezeEnv, transientAmount),
                             coefs.squeezeGainFall, coefs.squeezeGainRise);
        lane[SqueezeGain][i] = squeezeGain();
    }

    return std::max (lane[FlekAmount][numSamples - 1], lane[FlekAmount][0]);
}

float ControlPass::writeParameterLanes (float* const* lane, int i) noexcept
{
    lane[DrubbAmount][i] = drubbSmoothed.getNextValue();
    lane[FlekAmount][i] = flekSmoothed.getNextValue();
    const float squeezeAmount = squeezeSmoothed.getNextValue();
    updateSqueezeLanes (squeezeAmount);
    lane[SqueezeMix][i] = cache.mix;
    lane[SqueezeNorm][i] = cache.norm;
    updateTiltLanes (tiltSmoothed.getNextValue());
    lane[TiltLowGain][i] = cache.tiltLow;
    lane[TiltHighGain][i] = cache.tiltHigh;
    return squeezeAmount;
}

float ControlPass::readDelayedTrace (float trace) noexcept
{
    const int n = static_cast<int> (tailBuffer.size());
    tailBuffer[static_cast<size_t> (tailWriteIndex)] = trace;

    // The delay lies within 0..n - 2, so the position lies within 2..2n - 1: truncation is
    // floor, and one subtraction wraps the index.
    const float pos = (static_cast<float> (tailWriteIndex) - tailDelay) + static_cast<float> (n);
    const int whole = static_cast<int> (pos);
    const int i0 = whole < n ? whole : whole - n;
    const int i1 = i0 + 1 < n ? i0 + 1 : 0;
    const float f = pos - static_cast<float> (whole);
    const float delayed = (1.0f - f) * tailBuffer[static_cast<size_t> (i0)] + f * tailBuffer[static_cast<size_t> (i1)];

    if (++tailWriteIndex == n)
        tailWriteIndex = 0;

    return delayed;
}

void ControlPass::updateSqueezeLanes (float s) noexcept
{
    if (sameBits (s, cache.squeeze))
        return;

    cache.squeeze = s;
    cache.mix = s < 0.0f ? 0.0f : 0.9f * std::min (1.0f, s);
    cache.norm = 1.0f / (cache.mix + 1.0f);
}

void ControlPass::updateTiltLanes (float t) noexcept
{
    if (sameBits (t, cache.tilt))
        return;

    cache.tilt = t;
    cache.tiltLow = gainOf (-9.0f * t);
    cache.tiltHigh = 1.0f / cache.tiltLow;
}

float ControlPass::squeezeGain() noexcept
{
    if (! sameBits (squeeze.gainDb, cache.gainDb))
    {
        cache.gainDb = squeeze.gainDb;
        cache.gain = gainOf (squeeze.gainDb);
    }
    return cache.gain;
}
} // namespace vellotrax::dsp
