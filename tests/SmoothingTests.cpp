/*
 * Tests the ramp used for control smoothing and the tempo delay, which turns a tempo into a
 * sixteenth note in samples and glides toward it once per block. The ramp tests check that a
 * near-equal target leaves the step alone, that a new target restarts a full-length ramp, and that
 * a zero length jumps. The delay tests check the clamped target, the arrival time, the exact
 * two-stage float addition per block, and the processor's fallback to 120 bpm.
 */
#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <limits>

using namespace vellotrax;
using namespace vellotrax::test;
using Ramp = dsp::ControlPass::Ramp;

TEST (Smoothing, SameTargetKeepsTheRampAndANewOneRestartsIt)
{
    Ramp ramp;
    // A 100-step ramp from 0 to 1 moves by 0.01 a step; 40 steps leave it near 0.4.
    ramp.reset (100);
    ramp.setCurrentAndTargetValue (0.0f);
    ramp.setTargetValue (1.0f);
    for (int i = 0; i < 40; ++i)
        ramp.getNextValue();
    const float midway = ramp.getCurrentValue();

    ramp.setTargetValue (1.0f + 1.0e-8f); // within the epsilon test: the ramp runs on
    // The step stays at the original (1 - 0) / 100 and is not recomputed from where the ramp
    // stands.
    EXPECT_EQ (ramp.getNextValue(), midway + (1.0f - 0.0f) / 100.0f);

    // A real change recomputes the step from the current value toward 0.5 over all 100 steps.
    ramp.setTargetValue (0.5f);
    const float from = ramp.getCurrentValue();
    EXPECT_EQ (ramp.getNextValue(), from + (0.5f - from) / 100.0f) << "a full-length ramp from where it stood";
    for (int i = 1; i < 99; ++i)
        ramp.getNextValue();
    EXPECT_NE (ramp.getCurrentValue(), 0.5f);
    EXPECT_EQ (ramp.getNextValue(), 0.5f) << "the last step lands exactly on the target";
    EXPECT_EQ (ramp.getNextValue(), 0.5f);
}

TEST (Smoothing, ZeroLengthRampJumps)
{
    Ramp ramp;
    ramp.reset (0);
    // With a length of 0, setting the target moves the current value at once.
    ramp.setTargetValue (0.7f);
    EXPECT_EQ (ramp.getCurrentValue(), 0.7f);
    EXPECT_FALSE (ramp.isSmoothing());
}

TEST (TempoDelay, TargetIsASixteenthNoteWithinLimits)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const float longest48k = 0.6f * 48000.0f; // 28800.002
    // 120 bpm at 48 kHz is 0.125 s, or 6000 samples. 300 bpm gives 2400, and faster tempi stay
    // there. 20 bpm would give 36000 but is capped at 0.6 s. At 8 kHz or 500 Hz the result is held
    // at a floor of 512 samples. Plus infinity takes the shortest value and minus infinity the
    // longest.
    const std::tuple<double, double, float> cases[] {
        { 48000.0, 120.0, 6000.0f }, { 44100.0, 120.0, 5512.5f }, { 48000.0, 300.0, 2400.0f },
        { 48000.0, 400.0, 2400.0f }, { 48000.0, 20.0, longest48k }, { 48000.0, 10.0, longest48k },
        { 8000.0, 300.0, 512.0f },   { 48000.0, inf, 2400.0f },      { 48000.0, -inf, longest48k },
        { 500.0, 120.0, 512.0f },
    };
    for (const auto& [rate, bpm, target] : cases)
        EXPECT_EQ (dsp::TempoDelay::targetFor (bpm, rate, (float) rate), target) << rate << " Hz, " << bpm << " bpm";
}

TEST (TempoDelay, MovesOncePerBlockAndArrivesAfterTheRampLength)
{
    // 7200 steps of 64 samples: 12000 samples are reached with block 113, not before.
    dsp::TempoDelay delay;
    // Starts at 6000 samples, the 120 bpm value. At 60 bpm the target is 12000 and the ramp runs
    // 0.15 s, or 7200 steps. 112 blocks of 64 make 7168 steps, and block 113 passes 7200.
    delay.prepare (48000.0, 48000.0f);
    for (int block = 1; block <= 112; ++block)
        EXPECT_LT (delay.advance (60.0, 64), 12000.0f) << block;
    EXPECT_EQ (delay.advance (60.0, 64), 12000.0f);
}

TEST (TempoDelay, AdvancesByBlockStepsThenOneStep)
{
    // current + (n - 1) * step, then one more step: differs from adding n * step at once.
    int blocksThatRoundDifferently = 0;
    for (double bpm : { 37.0, 61.0, 97.0, 143.0, 251.0 })
        for (int blockSize : { 3, 17, 100, 333, 1024 })
        {
            dsp::TempoDelay delay;
            delay.prepare (44100.0, 44100.0f);
            const float target = dsp::TempoDelay::targetFor (bpm, 44100.0, 44100.0f);
            // floor(0.15 * 44100) = 6615 steps in the ramp.
            const int steps = (int) std::floor (0.15 * 44100.0);
            // 5512.5 is the 120 bpm sixteenth at 44.1 kHz, where prepare leaves the delay.
            float expected = 5512.5f;
            const float step = (target - expected) / (float) steps;
            // Stops before the block that would reach the end of the ramp, where the result lands
            // on the target instead.
            for (int done = 0; done + blockSize < steps; done += blockSize)
            {
                const float plainSkip = expected + step * (float) blockSize;
                expected = expected + step * (float) (blockSize - 1);
                expected = expected + step;
                // Counts the blocks where adding n steps at once would give other bits; the final
                // check requires at least one.
                blocksThatRoundDifferently += plainSkip != expected;
                ASSERT_EQ (delay.advance (bpm, blockSize), expected) << bpm << " bpm, blocks of " << blockSize;
            }
        }
    EXPECT_GT (blocksThatRoundDifferently, 0);
}

TEST (TempoDelay, ProcessorReadsTheHostTempoOrFallsBackTo120)
{
    const auto delayAfterOneBlock = [] (juce::AudioPlayHead* playHead)
    {
        VellotraxAudioProcessor processor;
        processor.setPlayHead (playHead);
        processor.prepareToPlay (48000.0, 64);
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        return processor.signalPath().controls().delaySamples();
    };

    FixedTempoPlayHead none (std::nullopt), nan (std::numeric_limits<double>::quiet_NaN()), slow (60.0);
    // 6000 is the 120 bpm value at 48 kHz. No play head, no tempo and a NaN tempo all give it,
    // while 60 bpm pulls the delay above it within one block.
    EXPECT_EQ (delayAfterOneBlock (nullptr), 6000.0f);
    EXPECT_EQ (delayAfterOneBlock (&none), 6000.0f);
    EXPECT_EQ (delayAfterOneBlock (&nan), 6000.0f);
    EXPECT_GT (delayAfterOneBlock (&slow), 6000.0f);
}
