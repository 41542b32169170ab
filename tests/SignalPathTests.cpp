/*
 * Tests the processor's signal path by rendering buffers through a prepared
 * VellotraxAudioProcessor in blocks and comparing the results bit for bit or against bounds.
 * renderWith builds a fresh processor, applies the Settings, prepares it at 48 kHz and hands the
 * buffer to render. render walks the buffer in views that write back into that same buffer. The
 * tests cover the 48-sample lookahead, where an impulse peaks, the output range, unusable samples
 * and parameters, repeatability, mono blocks and the crackle generator's random state.
 */
#include "TestHelpers.h"
#include "tools/DemoLoop.h"

#include <gtest/gtest.h>
#include <limits>

using namespace vellotrax;
using namespace vellotrax::test;

namespace
{
/** Processes a whole buffer through a prepared processor in blocks. */
juce::AudioBuffer<float> render (VellotraxAudioProcessor& processor, juce::AudioBuffer<float> audio, int blockSize)
{
    // Stays empty; processBlock needs a MIDI buffer only because its signature takes one.
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        // The last block may be shorter, e.g. 300 samples in blocks of 64 end with a block of 44.
        const int n = std::min (blockSize, audio.getNumSamples() - start);
        // The view wraps audio's own channel pointers from start onward, so processing writes
        // straight into audio. Because audio is taken by value, the caller's buffer is left as it
        // was.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
        processor.processBlock (block, midi);
    }
    return audio;
}

struct Settings
{
    // A default Settings holds the same values that a freshly built processor saves, as the state
    // tests show.
    float drubb = 35.0f, flek = 20.0f, squeeze = 30.0f, tilt = 0.0f;
};

void apply (VellotraxAudioProcessor& p, const Settings& s)
{
    setParameter (p, "DRUBB", s.drubb);
    setParameter (p, "FLEK", s.flek);
    setParameter (p, "SQUEEZE", s.squeeze);
    setParameter (p, "TILT", s.tilt);
}

juce::AudioBuffer<float> renderWith (const Settings& s, juce::AudioBuffer<float> audio, int blockSize = 512)
{
    // Each call builds its own processor, so no two renders share filter, delay or random state.
    VellotraxAudioProcessor processor;
    apply (processor, s);
    processor.prepareToPlay (48000.0, blockSize);
    return render (processor, std::move (audio), blockSize);
}

const juce::AudioBuffer<float>& drumLoop()
{
    // A function-local static is built on the first call and shared by every test; callers that
    // assign it to an auto get their own copy to change.
    static const auto loop = makeDemoLoop (48000.0, 120.0, 1);
    return loop;
}
} // namespace

TEST (LookaheadDelay, DelaysByExactly48SamplesAcrossBlocks)
{
    // Each input value is its index plus one, so no input sample is zero. A zero in the output can
    // then only come from the delay's start-up.
    std::vector<float> input (500);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = (float) i + 1.0f;

    // The sizes 48 and 49 sit at and just past the delay length, and 1 and 7 split it across many
    // blocks.
    for (int blockSize : { 1, 7, 48, 49, 64, 500 })
    {
        dsp::LookaheadDelay delay;
        delay.reset();
        std::vector<float> left (input.size()), right (input.size());
        for (int start = 0; start < (int) input.size(); start += blockSize)
        {
            const int n = std::min (blockSize, (int) input.size() - start);
            // Both channels read the same input, so both outputs must match the same expected
            // values.
            const float* in[] { input.data() + start, input.data() + start };
            float* out[] { left.data() + start, right.data() + start };
            delay.process (in, out, 2, n);
        }
        for (size_t i = 0; i < input.size(); ++i)
        {
            // Output i holds input i-48, e.g. output 48 holds 1. Outputs 0 to 47 are zero.
            const float expected = i < 48 ? 0.0f : input[i - 48];
            ASSERT_EQ (left[i], expected) << blockSize << " at " << i;
            ASSERT_EQ (right[i], expected) << blockSize << " at " << i;
        }
    }
}

TEST (SignalPath, ImpulsePeaksAtTheReportedLatencyForAnyBlockSize)
{
    juce::AudioBuffer<float> impulse (2, 300);
    impulse.clear();
    // A single 0.5 spike at sample 100 on both channels.
    impulse.setSample (0, 100, 0.5f);
    impulse.setSample (1, 100, 0.5f);
    const Settings neutral { 0.0f, 0.0f, 0.0f, 0.0f };

    // A render in single-sample blocks is the reference that every other block size must match bit
    // for bit.
    const auto reference = renderWith (neutral, impulse, 1);
    // Below the threshold the output is the half-band filtered input, centred 48 samples late.
    EXPECT_NEAR (reference.getSample (0, 148), 0.978f * 0.5f, 1e-3f);
    // Every sample except 148 (= 100 + 48) must stay below 0.02, so the energy sits at that one
    // point.
    for (int i = 0; i < 300; ++i)
    {
        if (i != 148)
        {
            EXPECT_LT (std::abs (reference.getSample (0, i)), 0.02f) << i;
        }
    }

    for (int blockSize : { 3, 64, 512 })
        EXPECT_TRUE (identical (renderWith (neutral, impulse, blockSize), reference)) << blockSize;
}

TEST (SignalPath, OutputStaysWithinUnitForAnyInputAndSettings)
{
    juce::AudioBuffer<float> wild (2, 4800);
    juce::Random random (11);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4800; ++i)
            wild.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * std::pow (10.0f, (float) (i % 61) * 0.5f));

    // All 16 combinations of each knob's two ends.
    for (float drubb : { 0.0f, 100.0f })
        for (float flek : { 0.0f, 100.0f })
            for (float squeeze : { 0.0f, 100.0f })
                for (float tilt : { -100.0f, 100.0f })
                {
                    const auto out = renderWith ({ drubb, flek, squeeze, tilt }, wild);
                    // Joins the min/max range of both channels so one check covers them both.
                    const auto range = out.findMinMax (0, 0, 4800).getUnionWith (out.findMinMax (1, 0, 4800));
                    EXPECT_GE (range.getStart(), -1.0f);
                    EXPECT_LE (range.getEnd(), 1.0f);
                }
}

TEST (SignalPath, UnusableSamplesReadAsSilence)
{
    auto poisoned = drumLoop();
    auto zeroed = drumLoop();
    const float burst[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1.0e38f, -2.0e38f, 1.1e30f };
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 600; ++i)
        {
            // Offsetting the index by the channel gives the two channels different kinds of bad
            // sample at the same position.
            poisoned.setSample (c, 1000 + i, burst[(size_t) (i + c) % std::size (burst)]);
            zeroed.setSample (c, 1000 + i, 0.0f);
        }

    const Settings extreme { 100.0f, 100.0f, 100.0f, -100.0f };
    EXPECT_TRUE (identical (renderWith (extreme, poisoned), renderWith (extreme, zeroed)));
    EXPECT_TRUE (identical (renderWith ({}, poisoned), renderWith ({}, zeroed)));

    auto huge = drumLoop();
    huge.setSample (0, 1000, 1.0e30f);
    EXPECT_FALSE (identical (renderWith ({}, huge), renderWith ({}, zeroed))) << "1e30 itself is still audio";
}

TEST (SignalPath, NotANumberParameterReadsAsZero)
{
    for (const char* id : { "DRUBB", "TILT", "FLEK", "SQUEEZE" })
    {
        VellotraxAudioProcessor broken, zero;
        setParameter (zero, id, 0.0f);
        // Writes NaN straight into the raw value and skips setParameter's range conversion.
        broken.parameters.getRawParameterValue (id)->store (std::numeric_limits<float>::quiet_NaN());
        broken.prepareToPlay (48000.0, 512);
        zero.prepareToPlay (48000.0, 512);
        EXPECT_TRUE (identical (render (broken, drumLoop(), 512), render (zero, drumLoop(), 512))) << id;
    }
}

TEST (SignalPath, SameInputAndAutomationGiveTheSameBits)
{
    // Everything is built anew on each call, so two calls must give the same bits unless the
    // output depends on more than the input and the automation.
    const auto automated = []
    {
        VellotraxAudioProcessor processor;
        FixedTempoPlayHead playHead (97.0);
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (44100.0, 256);
        auto audio = makeDemoLoop (44100.0, 97.0, 1);
        juce::MidiBuffer midi;
        for (int start = 0, block = 0; start < audio.getNumSamples(); start += 256, ++block)
        {
            // TILT climbs from -100 in steps of 5 over 40 blocks. FLEK runs from 0 to 84 in steps
            // of 7 over 13 blocks, so it returns to 0 every 13th block.
            setParameter (processor, "TILT", (float) (block % 40) * 5.0f - 100.0f);
            setParameter (processor, "FLEK", (float) (block % 13) * 7.0f);
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, std::min (256, audio.getNumSamples() - start));
            processor.processBlock (view, midi);
        }
        return audio;
    };
    EXPECT_TRUE (identical (automated(), automated()));
}

TEST (SignalPath, MonoBlocksLeaveTheSecondSlotUntouched)
{
    VellotraxAudioProcessor processor;
    setParameter (processor, "FLEK", 0.0f);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> mono (1, drumLoop().getNumSamples());
    mono.copyFrom (0, 0, drumLoop(), 0, 0, mono.getNumSamples());
    // A mono pass first leaves the path holding state from a one-channel block.
    render (processor, mono, 512);

    juce::AudioBuffer<float> silent (2, 512);
    silent.clear();
    // A silent stereo block follows: channel 0 still carries the ring-out, while channel 1 must be
    // exactly zero.
    const auto out = render (processor, silent, 512);
    EXPECT_GT (out.getMagnitude (0, 0, 512), 0.0f) << "slot 0 still rings";
    EXPECT_EQ (out.getMagnitude (1, 0, 512), 0.0f);
}

TEST (SignalPath, CrackleStaysFrozenWhileFlekIsOff)
{
    VellotraxAudioProcessor processor;
    setParameter (processor, "FLEK", 0.0f);
    processor.prepareToPlay (48000.0, 512);
    render (processor, drumLoop(), 512);
    // While FLEK is 0 the generator's random state never leaves its initial value; once FLEK is
    // 50, it moves.
    EXPECT_EQ (processor.signalPath().crackle().randomState(), dsp::CrackleGenerator::initialRandomState);

    setParameter (processor, "FLEK", 50.0f);
    render (processor, drumLoop(), 512);
    EXPECT_NE (processor.signalPath().crackle().randomState(), dsp::CrackleGenerator::initialRandomState);
}
