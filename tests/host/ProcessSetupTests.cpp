// What a VST3 host hands to IAudioProcessor::setupProcessing, absurd values included:
// each is taken or refused with an error result, never a crash or a stall, and the
// component processes afterwards either way.

#include "host/LoadedModule.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace vellotrax::test;
using namespace Steinberg;

namespace
{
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

/** One block of decaying noise through the component; its output, or nothing when process fails. */
std::vector<float> processOneBlock (Vst::IAudioProcessor& processor, int32 numSamples)
{
    std::vector<float> in ((size_t) numSamples * 2), out (in.size());
    uint32 seed = 1;
    for (size_t i = 0; i < in.size(); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        in[i] = ((float) (seed >> 8) / 8388608.0f - 1.0f) * std::exp (-(float) (i % (size_t) numSamples) / 300.0f);
    }
    float* inputs[] { in.data(), in.data() + numSamples };
    float* outputs[] { out.data(), out.data() + numSamples };
    Vst::AudioBusBuffers inBus, outBus;
    inBus.numChannels = outBus.numChannels = 2;
    inBus.channelBuffers32 = inputs;
    outBus.channelBuffers32 = outputs;

    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    return processor.process (data) == kResultTrue ? out : std::vector<float>();
}
} // namespace

TEST (Vst3ProcessSetup, BlockLengthsItCannotHoldAreRefusedAndItKeepsWorking)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr int32 limit = 65536, previous = 1024; // the component's set-up before any host's
    const HostSetup setups[] {
        { 48000.0, 512, Outcome::accepted },
        { 44100.0, 1, Outcome::accepted },
        { 48000.0, 8192, Outcome::accepted },
        { 96000.0, limit, Outcome::accepted },
        { 48000.0, 0, Outcome::refused },
        { 48000.0, -1, Outcome::refused },
        { 48000.0, std::numeric_limits<int32>::min(), Outcome::refused },
        { 48000.0, limit + 1, Outcome::refused },
        { 48000.0, 1 << 30, Outcome::refused },
        { 48000.0, std::numeric_limits<int32>::max(), Outcome::refused },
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
        auto* component = module.createComponent();
        ASSERT_NE (component, nullptr);
        Vst::IAudioProcessor* processor = nullptr;
        ASSERT_EQ (component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor)), kResultOk);

        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, s.maxSamplesPerBlock, s.sampleRate };
        const bool accepted = processor->setupProcessing (setup) == kResultTrue;
        if (s.outcome != Outcome::either)
        {
            EXPECT_EQ (accepted, s.outcome == Outcome::accepted);
        }

        ASSERT_EQ (component->setActive (true), kResultOk);
        processor->setProcessing (true);
        const auto output = processOneBlock (*processor, accepted ? s.maxSamplesPerBlock : previous);
        ASSERT_FALSE (output.empty());
        EXPECT_TRUE (std::all_of (output.begin(), output.end(), [] (float x) { return std::isfinite (x); }));
        processor->setProcessing (false);
        component->setActive (false);

        processor->release();
        component->release();
    }
}
