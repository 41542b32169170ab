/*
 * Tests VellotraxAudioProcessor as a host drives it: bus layouts, the properties it reports, the
 * tail length, latency, and blocks that arrive before preparation or are empty. It also covers
 * channels beyond two, unusable sample rates, allocation-free processing, and bypass. The helpers
 * noise, drumHit and run build seeded inputs and process one block on a copy. Many tests compare a
 * processor that went through some event against a fresh one given the same input, using
 * identical, to show the event left no trace.
 */
#include "AllocationCounter.h"
#include "TestHelpers.h"
#include "tools/DemoLoop.h"

#include <gtest/gtest.h>
#include <limits>

using namespace vellotrax;
using namespace vellotrax::test;
using Set = juce::AudioChannelSet;

namespace
{
juce::AudioBuffer<float> noise (int channels, int samples, int seed = 1)
{
    // A fixed seed gives the same buffer on every call, so two processors can be fed equal input.
    // Values lie in [-0.25, 0.25).
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
    return buffer;
}

/** A full-scale drum hit: a 60 Hz sine decaying over 50 ms, 0.3 s long, on both channels. */
juce::AudioBuffer<float> drumHit (double rate)
{
    // The length is 0.3 s, so 14400 samples at 48 kHz and 28800 at 96 kHz.
    juce::AudioBuffer<float> hit (2, (int) (0.3 * rate));
    for (int i = 0; i < hit.getNumSamples(); ++i)
    {
        const auto t = i / rate;
        const auto v = (float) (std::exp (-t / 0.05) * std::sin (juce::MathConstants<double>::twoPi * 60.0 * t));
        hit.setSample (0, i, v);
        hit.setSample (1, i, v);
    }
    return hit;
}

// The buffer is taken by value, so the caller's input stays intact.
// ProcessesOnlyTheFirstTwoOfFourChannels compares against that input.
juce::AudioBuffer<float> run (VellotraxAudioProcessor& p, juce::AudioBuffer<float> buffer)
{
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    return buffer;
}
} // namespace

TEST (Processor, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    struct Case
    {
        const char* what;
        std::vector<Set> inputs, outputs;
        bool accepted;
    };
    // Only stereo to stereo and mono to mono are accepted. Two discrete channels are refused even
    // though the channel count matches.
    const Case cases[] {
        { "stereo to stereo", { Set::stereo() }, { Set::stereo() }, true },
        { "mono to mono", { Set::mono() }, { Set::mono() }, true },
        { "mono to stereo", { Set::mono() }, { Set::stereo() }, false },
        { "stereo to mono", { Set::stereo() }, { Set::mono() }, false },
        { "disabled input", { Set::disabled() }, { Set::stereo() }, false },
        { "no input bus", {}, { Set::stereo() }, false },
        { "no output bus", { Set::stereo() }, {}, false },
        { "stereo to 5.1", { Set::stereo() }, { Set::create5point1() }, false },
        { "discrete pair", { Set::discreteChannels (2) }, { Set::discreteChannels (2) }, false },
    };

    VellotraxAudioProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.addArray (c.inputs.data(), (int) c.inputs.size());
        layout.outputBuses.addArray (c.outputs.data(), (int) c.outputs.size());
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted) << c.what;
    }
}

TEST (Processor, ReportsTheShellTheHostSees)
{
    VellotraxAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "VELLOTRAX");
    // OutputFallsBelowMinus120DbWithinTheReportedTail uses these 3 s to place the end of the tail.
    EXPECT_EQ (processor.getTailLengthSeconds(), 3.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    // Every index, including out-of-range ones, leaves program 0 current and yields an empty name.
    for (int index : { -1, 0, 1, 7 })
    {
        processor.setCurrentProgram (index);
        EXPECT_EQ (processor.getCurrentProgram(), 0);
        EXPECT_TRUE (processor.getProgramName (index).isEmpty());
    }
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
}

TEST (Processor, OutputFallsBelowMinus120DbWithinTheReportedTail)
{
    // The longest tails: full FLEK at the slowest tempi, where the read-back waits longest.
    struct Case
    {
        double rate, bpm;
        bool loop;
        float drubb, flek, squeeze, tilt;
    };
    const Case cases[] {
        { 96000.0, 20.0, false, 100.0f, 100.0f, 100.0f, 100.0f },
        { 48000.0, 1.0, true, 0.0f, 100.0f, 0.0f, 100.0f },
        { 44100.0, 25.0, false, 50.0f, 100.0f, 30.0f, -100.0f },
    };
    for (const auto& c : cases)
    {
        VellotraxAudioProcessor processor;
        // The parameters are set before prepareToPlay, so the first block already runs with them.
        for (auto [id, v] : { std::pair { "DRUBB", c.drubb }, { "FLEK", c.flek }, { "SQUEEZE", c.squeeze }, { "TILT", c.tilt } })
            setParameter (processor, id, v);
        FixedTempoPlayHead playHead (c.bpm);
        processor.setPlayHead (&playHead);
        constexpr int block = 512;
        processor.prepareToPlay (c.rate, block);

        const auto input = c.loop ? makeDemoLoop (c.rate, 20.0, 1) : drumHit (c.rate);
        // For example, the drum hit at 96 kHz gives 28800 + 48 + 288000 = 316848, if the latency
        // is the 48 samples that other tests report.
        const int tailEnd = input.getNumSamples() + processor.getLatencySamples()
                          + (int) std::ceil (processor.getTailLengthSeconds() * c.rate);
        // One extra second after the end of the tail gives the range that is measured.
        juce::AudioBuffer<float> audio (2, tailEnd + (int) c.rate);
        audio.clear();
        for (int ch = 0; ch < 2; ++ch)
            audio.copyFrom (ch, 0, input, ch, 0, input.getNumSamples());
        juce::MidiBuffer midi;
        for (int start = 0; start < audio.getNumSamples(); start += block)
        {
            // The view points into audio at the given offset, so each block is processed in place.
            // The last block may be shorter than 512.
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, std::min (block, audio.getNumSamples() - start));
            processor.processBlock (view, midi);
        }

        // A magnitude of 1e-6 is -120 dB, because 20 · log10(1e-6) = -120.
        EXPECT_LT (audio.getMagnitude (0, tailEnd, audio.getNumSamples() - tailEnd), 1.0e-6f)
            << c.rate << " Hz, " << c.bpm << " bpm";
    }
}

TEST (Processor, ReportsLatencyFromTheFirstPreparationOn)
{
    VellotraxAudioProcessor processor;
    EXPECT_EQ (processor.getLatencySamples(), 0);
    processor.prepareToPlay (48000.0, 512);
    // The latency is 48 samples here and stays 48 after preparing again at 96 kHz with a block
    // size of 64.
    EXPECT_EQ (processor.getLatencySamples(), 48);
    processor.prepareToPlay (96000.0, 64);
    EXPECT_EQ (processor.getLatencySamples(), 48);
}

TEST (Processor, BlockBeforePreparationIsSilentAndChangesNothing)
{
    VellotraxAudioProcessor early, fresh;
    const auto silent = run (early, noise (2, 256));
    // An unprepared processBlock must leave every sample at zero.
    EXPECT_EQ (silent.getMagnitude (0, 256), 0.0f);

    early.prepareToPlay (48000.0, 256);
    fresh.prepareToPlay (48000.0, 256);
    // After preparation, the earlier unprepared block must leave no trace in the output or in the
    // random state.
    EXPECT_TRUE (identical (run (early, noise (2, 256)), run (fresh, noise (2, 256))));
    EXPECT_EQ (early.signalPath().crackle().randomState(), fresh.signalPath().crackle().randomState());
}

TEST (Processor, EmptyBlockChangesNothing)
{
    VellotraxAudioProcessor withEmpty, without;
    withEmpty.prepareToPlay (48000.0, 256);
    without.prepareToPlay (48000.0, 256);

    // A block of zero samples must not advance anything.
    run (withEmpty, juce::AudioBuffer<float> (2, 0));
    EXPECT_TRUE (identical (run (withEmpty, noise (2, 256)), run (without, noise (2, 256))));
}

TEST (Processor, ProcessesOnlyTheFirstTwoOfFourChannels)
{
    VellotraxAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    const auto input = noise (4, 256);
    const auto output = run (processor, input);

    for (int c : { 2, 3 })
        EXPECT_EQ (std::memcmp (output.getReadPointer (c), input.getReadPointer (c), 256 * sizeof (float)), 0);
    EXPECT_NE (std::memcmp (output.getReadPointer (0), input.getReadPointer (0), 256 * sizeof (float)), 0);
}

TEST (Processor, UnusableSampleRatesPrepareAsTheLastUsableOne)
{
    const double unusable[] { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), -1.0, 0.0, 16777217.0, 1.0e12 };

    for (double rate : unusable)
    {
        VellotraxAudioProcessor bad, reference;
        // With no usable rate seen before, the processor must behave as if prepared at 44.1 kHz.
        bad.prepareToPlay (rate, 256);
        reference.prepareToPlay (44100.0, 256);
        EXPECT_EQ (bad.getLatencySamples(), 48);
        EXPECT_TRUE (identical (run (bad, noise (2, 256)), run (reference, noise (2, 256)))) << rate;

        bad.prepareToPlay (96000.0, 256);
        // After a usable 96 kHz preparation, an unusable rate keeps 96 kHz.
        bad.prepareToPlay (rate, 256);
        reference.prepareToPlay (96000.0, 256);
        EXPECT_TRUE (identical (run (bad, noise (2, 256)), run (reference, noise (2, 256)))) << rate;
    }
}

TEST (Processor, AllocatesNothingForBlocksUpToThePreparedSize)
{
    VellotraxAudioProcessor processor;
    FixedTempoPlayHead playHead (93.0);
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;

    for (int size : { 512, 1, 300, 512 })
    {
        auto buffer = noise (2, size);
        setParameter (processor, "FLEK", 70.0f);
        // The counter is scoped to processBlock alone, so the setParameter call above is not
        // counted.
        const ScopedAllocationCounter counter;
        processor.processBlock (buffer, midi);
        EXPECT_EQ (counter.count(), 0u) << size;
    }

    auto longer = noise (2, 2048);
    const ScopedAllocationCounter counter;
    processor.processBlock (longer, midi);
    // 2048 samples exceeds the prepared 512.
    EXPECT_GT (counter.count(), 0u) << "a longer block grows the control lanes";
}

TEST (Processor, BypassKeepsTheLatencyAcrossBothSwitches)
{
    VellotraxAudioProcessor processor;
    processor.prepareToPlay (48000.0, 100);
    juce::MidiBuffer midi;
    int t = 0;
    // The input repeats only every 997 samples, so a delay other than 48 samples would show in the
    // comparison.
    const auto input = [] (int time) { return (float) (time % 997) * 0.001f - 0.5f; };
    const auto nextBlock = [&] (int size)
    {
        juce::AudioBuffer<float> block (2, size);
        for (int i = 0; i < size; ++i)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, input (t + i));
        t += size;
        return block;
    };
    const auto expectDelayedInput = [&] (const juce::AudioBuffer<float>& block, int start)
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ (block.getSample (c, i), start + i < 48 ? 0.0f : input (start + i - 48)) << start + i;
    };

    for (int pass = 0; pass < 2; ++pass)
    {
        // These processed blocks are not checked. They only keep the timeline running, so the
        // bypassed blocks that follow must continue from them.
        for (int size : { 100, 30, 7 }) // processed: the bypass line is fed all along
        {
            auto block = nextBlock (size);
            processor.processBlock (block, midi);
        }
        // Block sizes below 48, such as 20 and 1, make the delayed input span several blocks. The
        // second pass switches from processing into bypass once more.
        for (int size : { 20, 100, 1, 64 }) // bypassed: the input 48 samples late, from the first sample on
        {
            const int start = t;
            auto block = nextBlock (size);
            processor.processBlockBypassed (block, midi);
            expectDelayedInput (block, start);
        }
    }
    EXPECT_EQ (processor.getLatencySamples(), 48);
}

TEST (Processor, BypassDoesNotAdvanceTheSignalPath)
{
    VellotraxAudioProcessor bypassed, plain;
    bypassed.prepareToPlay (48000.0, 256);
    plain.prepareToPlay (48000.0, 256);
    const auto first = noise (2, 256, 5), second = noise (2, 256, 6);

    run (bypassed, first);
    run (plain, first);
    auto skipped = noise (2, 256, 9);
    juce::MidiBuffer midi;
    // The processor must behave as if this bypassed block had never arrived, matching the one that
    // never saw it.
    bypassed.processBlockBypassed (skipped, midi);
    EXPECT_TRUE (identical (run (bypassed, second), run (plain, second)));
}
