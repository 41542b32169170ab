/*
 * Tests the control pass that turns an input signal and four parameter amounts into per-sample
 * control lanes: decibel helpers, squeeze and tilt lanes, channel averaging, the delayed tail and
 * transient detectors, and the flek block maximum. ControlRig prepares a pass at 48 kHz; then, per
 * block, it sizes the lanes buffer, calls beginBlock with a tempo of 120 and the current amounts,
 * then process, and keeps one lane's history. The last two tests hold the FourLanes detector and
 * gate steps to scalar reference functions bit for bit, in both flush modes.
 */
#include "FlushModes.h"
#include "TestHelpers.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace vellotrax;
using namespace vellotrax::dsp;

namespace
{
constexpr double rate = 48000.0;

/** Drives a control pass with a signal and keeps the lanes of every sample. */
struct ControlRig
{
    // Reset with the starting amounts before any block runs, so the first block begins from them.
    explicit ControlRig (ParameterAmounts initial) : amounts (initial)
    {
        pass.prepare (rate, (float) rate);
        pass.reset (amounts);
    }

    /** Runs `numSamples` of `left` (and `right`, when given) in blocks; returns one lane. */
    std::vector<float> run (const std::function<float (int)>& left, int numSamples, ControlLane lane,
                            const std::function<float (int)>& right = {}, int blockSize = 480)
    {
        std::vector<float> history;
        juce::AudioBuffer<float> input (right ? 2 : 1, blockSize);
        // Full blocks, then a shorter last one: 1000 samples in blocks of 480 run as 480, 480 and
        // 40.
        for (int start = 0; start < numSamples; start += blockSize)
        {
            const int n = std::min (blockSize, numSamples - start);
            for (int i = 0; i < n; ++i)
            {
                input.setSample (0, i, left (start + i));
                if (right)
                    input.setSample (1, i, right (start + i));
            }
            // Resized to each block's length without keeping or clearing data but without
            // reallocating, so getNumSamples afterwards is the last block's length.
            lanes.setSize (numControlLanes, n, false, false, true);
            pass.beginBlock (120.0, n, amounts);
            // process returns the block's largest flek value, kept for the flek test.
            lastFlekBlockMax = pass.process (input.getArrayOfReadPointers(), input.getNumChannels(), n, lanes);
            // Only the chosen lane is collected across blocks, and the other lanes hold just the
            // last block for getSample to read.
            history.insert (history.end(), lanes.getReadPointer (lane), lanes.getReadPointer (lane) + n);
        }
        return history;
    }

    ParameterAmounts amounts;
    ControlPass pass;
    juce::AudioBuffer<float> lanes;
    float lastFlekBlockMax = -1.0f;
};

std::function<float (int)> constant (float level) { return [level] (int) { return level; }; }
const auto silence = constant (0.0f);

// Compares bit patterns, so -0 differs from +0 and a NaN matches the same NaN, which == would not
// give.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

/** Calls `check (lanes, lane, i)` for each lane of FourLanes built from `values` shifted by
    0 to 3 places, for every start `i`: each value meets every other in some lane. */
template <typename Check>
void forLanesOf (const std::vector<float>& values, Check&& check)
{
    // Indices wrap modulo n: lane j takes at(i + offset + j × shift), so with shift 0 all four
    // lanes hold one value, and lanesFrom(1) and lanesFrom(2) move every lane one and two places
    // on.
    const auto n = values.size();
    const auto at = [&] (size_t i) { return values[i % n]; };
    for (size_t i = 0; i < n; ++i)
        for (size_t shift = 0; shift < n; ++shift)
            check ([&] (size_t offset) { return FourLanes { at (i + offset), at (i + offset + shift), at (i + offset + 2 * shift), at (i + offset + 3 * shift) }; });
}
} // namespace

TEST (ControlPass, DecibelHelpersHaveTheirFloorAndCut)
{
    // The framework's decibel helpers: dB with a floor of -120, gains of -100 dB or less are 0.
    EXPECT_EQ (levelDb (0.0f), -120.0f);
    EXPECT_EQ (levelDb (-0.5f), -120.0f);
    EXPECT_EQ (levelDb (1.0e-7f), -120.0f) << "below the floor is raised to it";
    // Above the floor the result is exactly 20 × log10, bit for bit.
    EXPECT_EQ (levelDb (0.5f), math::log10f (0.5f) * 20.0f);
    // -100 dB itself is cut to 0, while anything above it gives a positive gain.
    EXPECT_EQ (gainOf (-100.0f), 0.0f);
    EXPECT_GT (gainOf (-99.99f), 0.0f);
    EXPECT_EQ (gainOf (6.0f), math::exp10f (6.0f * 0.05f));
}

TEST (ControlPass, SqueezeSettlesAtItsTargetGain)
{
    struct Case
    {
        float squeeze, level, targetDb;
    };
    const Case cases[] {
        { 1.0f, 0.1f, 9.8f },   // 70 % of the 14 dB below -6 dB
        { 0.2f, 0.1f, 5.2f },   // limited to 26 dB x amount
        { 1.0f, 0.001f, 19.5f }, // 26 dB, faded in to 0.75 at -60 dB
        { 1.0f, 0.6f, 0.0f },   // at or above -6 dB nothing is lifted
        { 0.0f, 0.1f, 0.0f },
    };
    for (const auto& c : cases)
    {
        // The third amount is the squeeze, the one the cases vary.
        ControlRig rig ({ 0.0f, 0.0f, c.squeeze, 0.0f });
        // Two seconds of a steady level on both channels, and the squeeze gain is read at the last
        // sample.
        const auto gain = rig.run (constant (c.level), 96000, SqueezeGain, constant (c.level));
        EXPECT_NEAR (juce::Decibels::gainToDecibels (gain.back()), c.targetDb, 0.01f) << c.squeeze << ", " << c.level;
        // A steady level never reads as a transient, so (1 - transient) does not reduce the lift.
        EXPECT_EQ (rig.lanes.getSample (Transient, rig.lanes.getNumSamples() - 1), 0.0f);
    }
}

TEST (ControlPass, ParameterLanesFollowTheirFormulas)
{
    struct Case
    {
        float tilt, low, high;
    };
    // The low and high gains are -9 × tilt dB and +9 × tilt dB: tilt 0.5 gives -4.5 dB (0.5957)
    // and +4.5 dB (1.6788), and ±1 gives ±9 dB (2.8184 and 0.3548).
    const Case cases[] { { -1.0f, 2.8184f, 0.3548f }, { 0.0f, 1.0f, 1.0f }, { 0.5f, 0.5957f, 1.6788f }, { 1.0f, 0.3548f, 2.8184f } };
    for (const auto& c : cases)
    {
        ControlRig rig ({ 0.0f, 0.0f, 0.0f, c.tilt });
        EXPECT_NEAR (rig.run (silence, 16, TiltLowGain).back(), c.low, 1e-4f) << c.tilt;
        // Read at the run's first sample, so the tilt gains hold their values from the reset on.
        EXPECT_NEAR (rig.lanes.getSample (TiltHighGain, 0), c.high, 1e-4f) << c.tilt;
    }
    // Even a single sample with tilt 0 gives a low gain of exactly 1.
    EXPECT_EQ (ControlRig ({ 0, 0, 0, 0 }).run (silence, 1, TiltLowGain).back(), 1.0f);

    ControlRig off ({ 0.0f, 0.0f, 0.0f, 0.0f }), full ({ 0.0f, 0.0f, 1.0f, 0.0f });
    // SqueezeNorm is 1 / (1 + SqueezeMix): 1 with no mix, and 1 / 1.9 ≈ 0.5263 at a full squeeze's
    // mix of 0.9.
    EXPECT_EQ (off.run (silence, 1, SqueezeMix).back(), 0.0f);
    EXPECT_EQ (off.lanes.getSample (SqueezeNorm, 0), 1.0f);
    EXPECT_EQ (full.run (silence, 1, SqueezeMix).back(), 0.9f);
    EXPECT_NEAR (full.lanes.getSample (SqueezeNorm, 0), 0.5263f, 1e-4f);
}

TEST (ControlPass, OppositeChannelsCancelToSilence)
{
    // A seeded generator keeps the test repeatable, and left and right are exact negatives, so
    // their mean is exactly zero at every sample and each lane must equal silence's.
    juce::Random random (7);
    std::vector<float> signal (9600);
    for (auto& s : signal)
        s = random.nextFloat() - 0.5f;
    const auto left = [&] (int i) { return signal[(size_t) i]; };
    const auto right = [&] (int i) { return -signal[(size_t) i]; };

    for (auto lane : { Transient, DelayedTail, SqueezeGain })
    {
        ControlRig cancelled ({ 0.3f, 0.2f, 0.8f, 0.1f }), silent ({ 0.3f, 0.2f, 0.8f, 0.1f });
        EXPECT_EQ (cancelled.run (left, 9600, lane, right), silent.run (silence, 9600, lane)) << lane;
    }
}

TEST (ControlPass, MonoLevelIsTheChannelMean)
{
    // A decaying sine that restarts every 4800 samples, so the detectors see repeated hits.
    const auto wave = [] (int i) { return 0.3f * std::sin ((float) i * 0.01f) * std::exp (-(float) (i % 4800) / 900.0f); };
    for (auto lane : { Transient, DelayedTail, SqueezeGain })
    {
        ControlRig mono ({ 0.3f, 0.2f, 0.8f, 0.1f }), stereo ({ 0.3f, 0.2f, 0.8f, 0.1f });
        // The same wave on both channels averages exactly to itself, so stereo must match mono bit
        // for bit.
        EXPECT_EQ (mono.run (wave, 24000, lane), stereo.run (wave, 24000, lane, wave)) << lane;
    }
}

TEST (ControlPass, IsolatedClickLeavesNoTail)
{
    ControlRig rig ({ 0.0f, 0.5f, 0.0f, 0.0f });
    const auto click = [] (int i) { return i == 0 ? 1.0f : 0.0f; };
    // Half a second after a one-sample click, neither the delayed lane nor the recorded trace has
    // risen above 0.
    const auto tail = rig.run (click, 24000, DelayedTail);
    EXPECT_EQ (*std::max_element (tail.begin(), tail.end()), 0.0f);
    const auto& trace = rig.pass.tailTrace();
    EXPECT_EQ (*std::max_element (trace.begin(), trace.end()), 0.0f);
}

TEST (ControlPass, DecayingHitLeavesATailReadBackOneSixteenthLater)
{
    struct Case
    {
        float timeConstant, tracePeak;
    };
    for (const auto& c : { Case { 0.02f, 0.47f }, Case { 0.5f, 0.04f } })
    {
        SCOPED_TRACE (c.timeConstant);
        ControlRig rig ({ 0.0f, 0.5f, 0.0f, 0.0f });
        // The case's time constant is in seconds, so 0.02 s decays by e every 960 samples.
        const auto hit = [&] (int i) { return std::exp (-(float) i / (c.timeConstant * (float) rate)); };
        const int length = c.timeConstant < 0.1f ? 9600 : 48000; // stays above -80 dB
        const auto delayed = rig.run (hit, length, DelayedTail);

        const auto& trace = rig.pass.tailTrace();
        // The trace stays 0 through sample 1200, 25 ms, and turns positive at 1201.
        EXPECT_EQ (trace[1200], 0.0f);
        EXPECT_GT (trace[1201], 0.0f) << "positive from the end of the peak hold on";
        EXPECT_NEAR (*std::max_element (trace.begin(), trace.end()), c.tracePeak, 0.01f);

        // At a tempo of 120 a sixteenth is 0.125 s, or 6000 samples, so the delayed lane first
        // turns positive at 1201 + 6000 = 7201.
        EXPECT_EQ (delayed[7200], 0.0f);
        EXPECT_GT (delayed[7201], 0.0f) << "one sixteenth note (6000 samples) later";
    }
}

TEST (ControlPass, StepFromSilenceIsATransientUntilTheSlowEnvelopeCatchesUp)
{
    ControlRig rig ({ 0.0f, 0.0f, 0.0f, 0.0f });
    const auto step = [] (int i) { return i < 4800 ? 0.0f : 0.5f; };
    // The step is on both channels and lands at 0.1 s.
    const auto transient = rig.run (step, 14400, Transient, step);

    EXPECT_EQ (transient[4799], 0.0f);
    // The first loud sample reads as a full transient of 1.
    EXPECT_EQ (transient[4800], 1.0f);
    // Samples from the step to the first return to 0, and 76 ms at 48 kHz is about 3650 samples.
    const auto back = std::find (transient.begin() + 4800, transient.end(), 0.0f) - (transient.begin() + 4800);
    EXPECT_NEAR ((double) back / rate, 0.076, 0.01) << "about 76 ms";
}

TEST (ControlPass, FlekBlockMaxIsPositiveOnlyWhenFlekIsSomewhereAboveZero)
{
    ControlRig rig ({ 0.0f, 0.0f, 0.0f, 0.0f });
    // With flek at 0 since the reset, the lane never leaves 0.
    rig.run (silence, 480, FlekAmount);
    EXPECT_EQ (rig.lastFlekBlockMax, 0.0f);

    rig.amounts.flek = 0.4f;
    rig.run (silence, 480, FlekAmount);
    EXPECT_GT (rig.lastFlekBlockMax, 0.0f) << "a ramp that starts in the block";

    rig.amounts.flek = 0.0f;
    rig.run (silence, 480, FlekAmount);
    EXPECT_GT (rig.lastFlekBlockMax, 0.0f) << "a ramp that ends in the block";
    // Ten blocks on, the ramp down is over, and the last block's maximum is 0 again.
    rig.run (silence, 4800, FlekAmount);
    EXPECT_EQ (rig.lastFlekBlockMax, 0.0f);
}

// The detectors as first written, one value at a time with branches: the lanes and the
// reordered steps must give their bits for every value, in both flush modes.
namespace original
{
float follow (float state, float input, float attack, float release)
{
    // One-pole step toward the input, with the attack coefficient when rising and release
    // otherwise, including when they are equal.
    const float c = input > state ? attack : release;
    return c * state + (1.0f - c) * input;
}

float rise (float fastEnv, float fastDb, float slowDb)
{
    // Below 0.00001 the fast envelope counts as silent, and -1 marks it so transient returns 0
    // without moving the floor.
    return fastEnv < 0.00001f ? -1.0f : std::max (fastDb - slowDb, 0.0f);
}

float levelToLift (float squeeze, float level)
{
    // Written as a negated <= so a NaN squeeze passes the level through, which a plain > would
    // not.
    return ! (squeeze <= 0.0001f) ? level : 0.0f;
}

float transient (float& floorDb, float riseDb, float floorRise)
{
    if (riseDb < 0.0f)
        return 0.0f;
    // The floor drops at once to a lower rise and otherwise moves toward it by floorRise, and the
    // result is the rise above the new floor, 14 dB giving 1.
    floorDb = floorDb > riseDb ? riseDb : floorRise * floorDb + (1.0f - floorRise) * riseDb;
    return juce::jlimit (0.0f, 1.0f, (riseDb - floorDb) / 14.0f);
}

float moveTowards (float gainDb, float target, float fall, float rise)
{
    const float c = gainDb > target ? fall : rise;
    return c * gainDb + (1.0f - c) * target;
}

void gate (float& gain, int& holdCounter, float x, int holdSamples, float rampStep)
{
    // A sample above 0.0001 restarts the hold, and while the count lasts the gain ramps toward 1,
    // then toward 0, by at most rampStep per sample, within 0..1.
    if (x > 0.0001f)
        holdCounter = holdSamples;
    else if (holdCounter > 0)
        --holdCounter;
    const float target = holdCounter > 0 ? 1.0f : 0.0f;
    const float move = juce::jlimit (-rampStep, rampStep, target - gain);
    gain = juce::jlimit (0.0f, 1.0f, gain + move);
}

float targetDb (float squeeze, float level, float transient)
{
    if (squeeze <= 0.0001f || level >= -6.0f)
        return 0.0f;
    // The fade runs from 0 at -75 dB to 1 at -55 dB, and a full transient removes the lift.
    const float fade = juce::jlimit (0.0f, 1.0f, (level + 75.0f) / 20.0f);
    return std::min (26.0f * squeeze, 0.7f * (-6.0f - level)) * fade * (1.0f - transient);
}
} // namespace original

TEST (ControlPass, DetectorStepsGiveTheBitsOfTheScalarOriginal)
{
    // Each FourLanes lane carries a different envelope's coefficients, so one follow call checks
    // four coefficient pairs against the scalar step.
    const auto k = ControlCoefficients::forSampleRate ((float) rate);
    const FourLanes attack { k.fastEnvAttack, k.slowEnvAttack, k.squeezeEnvAttack, k.delayedAttack };
    const FourLanes release { k.fastEnvRelease, k.slowEnvRelease, k.squeezeEnvRelease, k.delayedRelease };
    const auto values = test::edgeValues();

    test::inBothFlushModes ([&]
    {
        forLanesOf (values, [&] (auto lanesFrom)
        {
            const FourLanes a = lanesFrom (0), b = lanesFrom (1), c = lanesFrom (2);
            const FourLanes followed = follow (a, b, attack, release);
            const FourLanes rise = TransientDetector::rise (a, b, c);
            const FourLanes toLift = SqueezeComputer::levelToLift (a, b);
            const FourLanes fades = SqueezeComputer::fadeOf (b);
            const FourLanes lifts = SqueezeComputer::liftOf (a, b, fades);
            for (int l = 0; l < 4; ++l)
            {
                const auto where = testing::Message() << a[l] << ", " << b[l] << ", " << c[l] << " in lane " << l;
                // ASSERT stops at the first mismatch and names the three inputs and the lane.
                ASSERT_TRUE (sameBits (followed[l], original::follow (a[l], b[l], attack[l], release[l]))) << where;
                ASSERT_TRUE (sameBits (rise[l], original::rise (a[l], b[l], c[l]))) << where;
                ASSERT_TRUE (sameBits (toLift[l], original::levelToLift (a[l], b[l]))) << where;

                TransientDetector detector { a[l] };
                float floorDb = a[l];
                ASSERT_TRUE (sameBits (detector.process (b[l], k.floorRise), original::transient (floorDb, b[l], k.floorRise))) << where;
                ASSERT_TRUE (sameBits (detector.floorDb, floorDb)) << where;

                SqueezeComputer squeeze { a[l] };
                squeeze.moveTowards (b[l], k.squeezeGainFall, k.squeezeGainRise);
                ASSERT_TRUE (sameBits (squeeze.gainDb, original::moveTowards (a[l], b[l], k.squeezeGainFall, k.squeezeGainRise))) << where;
                const float fade = SqueezeComputer::fadeOf (b[l]), lift = SqueezeComputer::liftOf (a[l], b[l], fade);
                ASSERT_TRUE (sameBits (fades[l], fade)) << where;
                ASSERT_TRUE (sameBits (lifts[l], lift)) << where;
                // A NaN c passes through the clamp, so those inputs are left out of this
                // comparison.
                const float transient = juce::jlimit (0.0f, 1.0f, c[l]); // as the detector gives it
                if (! std::isnan (transient))
                {
                    ASSERT_TRUE (sameBits (SqueezeComputer::targetDb (lift, transient), original::targetDb (a[l], b[l], transient))) << where;
                }
            }
        });
    });
}

TEST (ControlPass, GateStepsGiveTheBitsOfTheScalarOriginal)
{
    // Gains a gate can hold, at rest and in the middle of a ramp: sums of ramp steps within
    // 0..1, so never -0 and never subnormal.
    const auto k = ControlCoefficients::forSampleRate ((float) rate);
    const float gains[] { 0.0f, k.gateRampStep, 0.5f, 1.0f - k.gateRampStep, 1.0f };
    // Holds of 0, 1 and full cover the countdown's edges: from 1, a quiet sample ends the hold and
    // the gain turns toward 0.
    const int holds[] { 0, 1, k.gateHoldSamples };

    test::inBothFlushModes ([&]
    {
        for (float x : test::edgeValues())
            for (float gain : gains)
                for (int hold : holds)
                {
                    PresenceGate gate { gain, hold };
                    float expected = gain;
                    int expectedHold = hold;
                    gate.process (x, k.gateHoldSamples, k.gateRampStep);
                    original::gate (expected, expectedHold, x, k.gateHoldSamples, k.gateRampStep);
                    // Both the gain's bits and the remaining hold count must match after one step.
                    ASSERT_TRUE (sameBits (gate.gain, expected)) << x << ", " << gain << ", " << hold;
                    ASSERT_EQ (gate.holdCounter, expectedHold) << x << ", " << gain << ", " << hold;
                }
    });
}
