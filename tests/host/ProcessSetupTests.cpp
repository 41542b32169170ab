// What a VST3 host hands to IAudioProcessor::setupProcessing, absurd values included:
// each is taken or refused with an error result, never a crash or a stall, and the
// component processes blocks of any length afterwards either way.

#include "host/LoadedModule.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace vellotrax::test;
using namespace Steinberg;

namespace
{
// Drives the built component directly through the VST3 IAudioProcessor interface, with set-ups and
// block lengths a host might send, sane or absurd. ProcessingComponent creates a fresh component
// for each case and calls activateBus, setupProcessing, setActive and setProcessing in that order,
// undoing them in reverse when it is destroyed. noise makes a repeatable stereo signal, and
// process feeds it to the component in consecutive blocks, returning an empty vector if any call
// fails. limit is the longest block the plug-in prepares for, and previous is the length a
// component keeps when a host's set-up is refused.
constexpr int32 limit = 65536;   // the longest block the plug-in prepares for
constexpr int32 previous = 1024; // the component's set-up before any host's

// What a case expects of setupProcessing; either leaves the result unchecked, so the case only has
// to avoid crashing or stalling.
enum class Outcome
{
    accepted,
    refused,
    either
};

struct HostSetup
{
    double sampleRate;
    int32 maxSamplesPerBlock;
    Outcome outcome;
};

/** Two channels, one after the other, of noise bursts that decay and recur. */
std::vector<float> noise (int32 numSamples)
{
    // Planar layout: the left samples fill the first half and the right samples the second, as
    // process expects.
    std::vector<float> samples ((size_t) numSamples * 2);
    uint32 seed = 1;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        // A 32-bit linear congruential step from a fixed seed, so every run gets the same samples;
        // the unsigned arithmetic wraps modulo 2^32.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^23 give 0 to just under 2, and subtracting 1 gives -1 to 1;
        // the envelope restarts every 4096 samples and is down to about 0.37 after 300. Because i
        // runs across both halves, the right channel continues the sequence instead of repeating
        // the left.
        samples[i] = ((float) (seed >> 8) / 8388608.0f - 1.0f) * std::exp (-(float) (i % 4096) / 300.0f);
    }
    return samples;
}

/** The input through the component in consecutive blocks of up to blockLength samples;
    the output, or nothing when a process call fails. */
std::vector<float> process (Vst::IAudioProcessor& processor, const std::vector<float>& input, int32 blockLength)
{
    const auto numSamples = (int32) (input.size() / 2);
    // A copy because AudioBusBuffers takes non-const pointers and the component may write into its
    // inputs.
    auto in = input;
    std::vector<float> out (in.size());
    // blockLength must be above zero or the loop never ends; an empty input returns an empty
    // output without any call.
    for (int32 start = 0; start < numSamples; start += blockLength)
    {
        float* inputs[] { in.data() + start, in.data() + numSamples + start };
        float* outputs[] { out.data() + start, out.data() + numSamples + start };
        Vst::AudioBusBuffers inBus, outBus;
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = inputs;
        outBus.channelBuffers32 = outputs;

        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        // The last block takes what is left: 2500 samples in blocks of 1000 go as 1000, 1000 and
        // 500.
        data.numSamples = std::min (blockLength, numSamples - start);
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        // Only kResultTrue counts, and the empty result lets callers tell a failed call from
        // silence.
        if (processor.process (data) != kResultTrue)
            return {};
    }
    return out;
}

/** A fresh component with its stereo buses on, set up as a host asks and processing;
    released with it. */
class ProcessingComponent
{
public:
    // If there is no component, or it has no IAudioProcessor, construction stops with processor
    // null, which each test asserts against, and setupResult stays kResultFalse.
    ProcessingComponent (const LoadedModule& module, double sampleRate, int32 maxSamplesPerBlock)
    {
        component = module.createComponent();
        if (component == nullptr
            || component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor)) != kResultOk)
            return;
        // Both stereo buses are switched on before set-up and activation, the order a host
        // follows.
        component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxSamplesPerBlock, sampleRate };
        // The result is kept for the test to judge; activation and processing go ahead even after
        // a refusal, as a host may do.
        setupResult = processor->setupProcessing (setup);
        component->setActive (true);
        processor->setProcessing (true);
    }

    // Undoes the constructor in reverse order; processor came from queryInterface with its own
    // reference, so it is released separately from component.
    ~ProcessingComponent()
    {
        if (processor != nullptr)
        {
            processor->setProcessing (false);
            component->setActive (false);
            processor->release();
        }
        if (component != nullptr)
            component->release();
    }

    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    tresult setupResult = kResultFalse;
};

// NaN and infinities fail; an empty vector passes.
bool allFinite (const std::vector<float>& samples)
{
    return std::all_of (samples.begin(), samples.end(), [] (float x) { return std::isfinite (x); });
}
} // namespace

TEST (Vst3ProcessSetup, OnlyAMaximumBelowOneIsRefusedAndBlocksOfAnyLengthWorkAfterwards)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    // Maximum block lengths of zero and below must be refused with kInvalidArgument and every
    // positive one accepted; the absurd sample rates may go either way.
    const HostSetup setups[] {
        { 48000.0, 512, Outcome::accepted },
        { 44100.0, 1, Outcome::accepted },
        { 48000.0, 8192, Outcome::accepted },
        { 96000.0, limit, Outcome::accepted },
        { 48000.0, limit + 1, Outcome::accepted }, // prepared for the limit
        { 48000.0, 1 << 30, Outcome::accepted },
        { 48000.0, std::numeric_limits<int32>::max(), Outcome::accepted },
        { 48000.0, 0, Outcome::refused },
        { 48000.0, -1, Outcome::refused },
        { 48000.0, std::numeric_limits<int32>::min(), Outcome::refused },
        { 0.0, 512, Outcome::either },
        { -48000.0, 512, Outcome::either },
        { nan, 512, Outcome::either },
        { 1.0, 512, Outcome::either },
        { 1.0e12, 512, Outcome::either },
    };

    const LoadedModule module;
    ASSERT_NE (module.factory, nullptr);
    for (const auto& s : setups)
    {
        SCOPED_TRACE ("rate " + std::to_string (s.sampleRate) + ", block " + std::to_string (s.maxSamplesPerBlock));
        const ProcessingComponent c (module, s.sampleRate, s.maxSamplesPerBlock);
        ASSERT_NE (c.processor, nullptr);
        // Only kResultTrue counts as accepted.
        const bool accepted = c.setupResult == kResultTrue;
        if (s.outcome != Outcome::either)
        {
            EXPECT_EQ (accepted, s.outcome == Outcome::accepted);
        }
        if (s.outcome == Outcome::refused)
        {
            EXPECT_EQ (c.setupResult, kInvalidArgument);
        }

        // Blocks as long as the set-up allowed, then longer than the plug-in was prepared for.
        const int32 setUpLength = accepted ? std::min (s.maxSamplesPerBlock, limit) : previous;
        // An accepted maximum of 1 << 30 is tried at 65536 and a refused one at the earlier 1024;
        // then blocks of 65537 and 131072 follow, each in a single process call.
        for (const int32 length : { setUpLength, limit + 1, 2 * limit })
        {
            SCOPED_TRACE ("a block of " + std::to_string (length));
            const auto output = process (*c.processor, noise (length), length);
            // An empty output means some process call didn't return kResultTrue.
            ASSERT_FALSE (output.empty());
            EXPECT_TRUE (allFinite (output));
        }
    }
}

TEST (Vst3ProcessSetup, ALongBlockSoundsExactlyLikeItsSamplesInBlocksOfThePreparedLength)
{
    struct Case
    {
        int32 maxSamplesPerBlock, preparedLength;
    };
    // preparedLength is the piece length a long block should behave as if split into: a maximum of
    // 131072 gives 65536, a refused 0 keeps 1024, and 3000 turns 131072 samples into 43 pieces of
    // 3000 and a last one of 2072.
    const Case cases[] {
        { 2 * limit, limit }, // taken as the limit: two pieces
        { 0, previous },      // refused: pieces of the earlier set-up
        { 3000, 3000 },       // the last piece shorter
    };

    const LoadedModule module;
    ASSERT_NE (module.factory, nullptr);
    const auto input = noise (2 * limit);
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("set up for " + std::to_string (c.maxSamplesPerBlock));
        // Two fresh components with the same set-up, so both start in the same state and any
        // difference comes only from how the samples were split.
        const ProcessingComponent whole (module, 48000.0, c.maxSamplesPerBlock), inBlocks (module, 48000.0, c.maxSamplesPerBlock);
        ASSERT_NE (whole.processor, nullptr);
        ASSERT_NE (inBlocks.processor, nullptr);

        const auto expected = process (*inBlocks.processor, input, c.preparedLength);
        // One call with all 131072 samples, longer than any set-up prepares for.
        const auto actual = process (*whole.processor, input, 2 * limit);
        ASSERT_EQ (actual.size(), input.size());
        ASSERT_EQ (expected.size(), input.size());
        // Bit-for-bit equality, not closeness.
        EXPECT_EQ (std::memcmp (actual.data(), expected.data(), sizeof (float) * actual.size()), 0);
        // Rules out both outputs being silence, which would match trivially.
        EXPECT_GT (*std::max_element (actual.begin(), actual.end()), 0.1f);
    }
}

TEST (Vst3ProcessSetup, ABlockOfNegativeLengthIsAnErrorAndProcessesNothing)
{
    const LoadedModule module;
    ASSERT_NE (module.factory, nullptr);
    const ProcessingComponent c (module, 48000.0, 512);
    ASSERT_NE (c.processor, nullptr);

    // The output is filled with 7.0 first, so any write by the component shows up.
    std::vector<float> in (2, 0.5f), out (2, 7.0f);
    float* inputs[] { &in[0], &in[1] };
    float* outputs[] { &out[0], &out[1] };
    Vst::AudioBusBuffers inBus, outBus;
    inBus.numChannels = outBus.numChannels = 2;
    inBus.channelBuffers32 = inputs;
    outBus.channelBuffers32 = outputs;
    Vst::ProcessData data;
    data.symbolicSampleSize = Vst::kSample32;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;

    // -65537 is the negative of one past the limit, and the most negative int32 is the extreme;
    // each must return kInvalidArgument and leave out untouched.
    for (const int32 length : { -1, -65537, std::numeric_limits<int32>::min() })
    {
        data.numSamples = length;
        EXPECT_EQ (c.processor->process (data), kInvalidArgument) << length;
        EXPECT_EQ (out, std::vector<float> (2, 7.0f)) << length;
    }
}
