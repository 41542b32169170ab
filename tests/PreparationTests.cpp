/*
 * Checks what prepareToPlay derives from the sample rate. These are the gate and peak hold counts,
 * the gate ramp step, the tail trace length, the initial tempo delay, and how many one-sample
 * blocks the DRUBB ramp and the tempo-delay ramp take. Two helpers count those ramps by running a
 * processor in one-sample blocks until a value equals its target exactly. Other tests pin the
 * coefficient formulas in single precision and the clamping of the gate ramp step at very low
 * rates. The last test checks that preparing again resets the delay and tail trace but leaves the
 * crackle's random state alone.
 */
#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace vellotrax;
using namespace vellotrax::test;

namespace
{
/** Samples until a DRUBB change has fully arrived in the DrubbAmount lane. */
int parameterRampLength (double sampleRate)
{
    VellotraxAudioProcessor processor;
    // A block size of 1 makes the loop count n equal to the number of samples processed.
    processor.prepareToPlay (sampleRate, 1);
    setParameter (processor, "DRUBB", 80.0f);
    juce::AudioBuffer<float> buffer (2, 1);
    juce::MidiBuffer midi;
    for (int n = 1; n < 1000000; ++n)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        // Exact equality is used: DRUBB at 80 must land on 0.8 in the lane exactly. The helper
        // returns -1 if that never happens within a million blocks.
        if (processor.signalPath().lanes().getSample (dsp::DrubbAmount, 0) == parameterValue (processor, "DRUBB") * 0.01f)
            return n;
    }
    return -1;
}

/** Blocks of one sample until the tempo delay stands at a new target. */
int delayRampLength (double sampleRate, double bpm)
{
    VellotraxAudioProcessor processor;
    FixedTempoPlayHead playHead (bpm);
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (sampleRate, 1);
    // The target comes from TempoDelay::targetFor itself, so the comparison below can be exact.
    const float target = dsp::TempoDelay::targetFor (bpm, sampleRate, (float) sampleRate);
    juce::AudioBuffer<float> buffer (2, 1);
    juce::MidiBuffer midi;
    for (int n = 1; n < 1000000; ++n)
    {
        processor.processBlock (buffer, midi);
        if (processor.signalPath().controls().delaySamples() == target)
            return n;
    }
    return -1;
}
} // namespace

TEST (Preparation, DerivesCountsAndRampsFromTheSampleRate)
{
    struct Case
    {
        double rate;
        int gateHold, peakHold;
        float gateRampStep;
        size_t tailLength;
        int parameterRamp, delayRamp;
        float initialDelay;
    };
    // At 48 kHz: 240 samples is 5 ms, 1200 is 25 ms, 1/72 is 1/(0.0015 · 48000), the tail is 48000
    // + 2, 2400 is 50 ms and 7200 is 150 ms. At 44.1 kHz, 220.5 becomes 221 and 1102.5 becomes
    // 1103, while the initial delay keeps its fraction, 5512.5.
    const Case cases[] {
        { 48000.0, 240, 1200, 1.0f / 72.0f, 48002, 2400, 7200, 6000.0f },
        { 44100.0, 221, 1103, 1.0f / (0.0015f * 44100.0f), 44102, 2205, 6615, 5512.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        VellotraxAudioProcessor processor;
        processor.prepareToPlay (c.rate, 512);
        const auto& controls = processor.signalPath().controls();
        EXPECT_EQ (controls.coefficients().gateHoldSamples, c.gateHold);
        EXPECT_EQ (controls.coefficients().peakHoldSamples, c.peakHold);
        EXPECT_EQ (controls.coefficients().gateRampStep, c.gateRampStep);
        EXPECT_EQ (controls.tailTrace().size(), c.tailLength);
        EXPECT_EQ (controls.delaySamples(), c.initialDelay);
        EXPECT_EQ (parameterRampLength (c.rate), c.parameterRamp);
        EXPECT_EQ (delayRampLength (c.rate, 60.0), c.delayRamp);
    }
}

TEST (Preparation, CoefficientsAreSinglePrecisionTimeConstants)
{
    const auto c = dsp::ControlCoefficients::forSampleRate (48000.0f);
    // exp(-1/24) is a 0.5 ms time constant at 48 kHz, computed with math::expf so the comparison
    // can be exact.
    EXPECT_EQ (c.fastEnvAttack, math::expf (-1.0f / (0.0005f * 48000.0f)));
    EXPECT_EQ (c.peakFastDecay, c.slowEnvAttack);
    EXPECT_EQ (c.squeezeGainRise, math::expf (-1.0f / (0.04f * 48000.0f)));
}

TEST (Preparation, VeryLowRatesRampTheGateInOneStep)
{
    // For example, 0.0015 · 666 = 0.999, so 1/0.999 would exceed 1 and is clamped to 1. At 670 the
    // product is 1.005 and the step is about 0.995.
    for (float rate : { 8.0f, 100.0f, 666.0f })
        EXPECT_EQ (dsp::ControlCoefficients::forSampleRate (rate).gateRampStep, 1.0f) << rate;

    EXPECT_LT (dsp::ControlCoefficients::forSampleRate (670.0f).gateRampStep, 1.0f);
}

TEST (Preparation, RepreparingRestoresEverythingButTheRandomSequence)
{
    VellotraxAudioProcessor used, fresh;
    used.prepareToPlay (48000.0, 256);
    fresh.prepareToPlay (48000.0, 256);

    juce::Random random (3);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // Only channel 0 is filled with noise.
    for (int i = 0; i < 256; ++i)
        buffer.setSample (0, i, random.nextFloat() - 0.5f);
    used.processBlock (buffer, midi);
    const auto stateAfterUse = used.signalPath().crackle().randomState();
    // If processing had not moved the random state, the check after re-preparing would prove
    // nothing.
    ASSERT_NE (stateAfterUse, fresh.signalPath().crackle().randomState());

    used.prepareToPlay (48000.0, 256);
    EXPECT_EQ (used.signalPath().crackle().randomState(), stateAfterUse);
    EXPECT_EQ (used.signalPath().controls().delaySamples(), fresh.signalPath().controls().delaySamples());
    EXPECT_EQ (used.signalPath().controls().tailTrace(), fresh.signalPath().controls().tailTrace());
}
