// Guards every bit of the output against changes made for speed: long, varied renders are
// compared with checksums recorded from the processor as it sounded before any such change.
// Update a checksum only for a change that is meant to alter the sound.
//
// The math functions the processing names are the correctly rounded ones on every
// system, so one set of checksums holds everywhere.

#include "TestHelpers.h"
#include "tools/DemoLoop.h"

#include <array>
#include <gtest/gtest.h>

using namespace vellotrax;
using namespace vellotrax::test;

namespace
{
struct Scenario
{
    const char* name;
    double sampleRate;
    int channels;
    uint64_t checksum;
};

class Fnv1a
{
public:
    void add (const void* data, size_t size)
    {
        for (size_t i = 0; i < size; ++i)
            hash = (hash ^ static_cast<const unsigned char*> (data)[i]) * 1099511628211ull;
    }

    uint64_t hash = 14695981039346656037ull;
};

/** FNV-1a over the bytes of every sample, channel by channel. */
uint64_t checksum (const juce::AudioBuffer<float>& audio)
{
    Fnv1a fnv;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        fnv.add (audio.getReadPointer (c), sizeof (float) * (size_t) audio.getNumSamples());
    return fnv.hash;
}

/** Drums, then quiet noise, then silence (the tail rings out), then drums again, louder. */
juce::AudioBuffer<float> variedInput (double sampleRate, int channels)
{
    const auto drums = makeDemoLoop (sampleRate, 120.0, 2);
    const int part = drums.getNumSamples();
    juce::AudioBuffer<float> input (channels, 4 * part);
    input.clear();
    juce::Random random (7);
    for (int c = 0; c < channels; ++c)
    {
        input.copyFrom (c, 0, drums, c % drums.getNumChannels(), 0, part);
        for (int i = 0; i < part; ++i)
            input.setSample (c, part + i, 0.01f * (random.nextFloat() - 0.5f));
        input.addFrom (c, 3 * part, drums, c % drums.getNumChannels(), 0, part, 4.0f);
    }
    return input;
}

/** Renders in blocks of changing size, with tempo changes and automation of all four knobs,
    FLEK falling to 0 (the crackle gated off) and rising again. */
juce::AudioBuffer<float> render (const Scenario& scenario)
{
    auto audio = variedInput (scenario.sampleRate, scenario.channels);
    VellotraxAudioProcessor processor;
    processor.setPlayConfigDetails (scenario.channels, scenario.channels, scenario.sampleRate, 512);
    FixedTempoPlayHead playHead (97.0);
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (scenario.sampleRate, 512);

    constexpr std::array blockSizes { 512, 1, 17, 64, 333, 2048, 128 };
    const std::array<std::optional<double>, 5> tempi { 97.0, std::nullopt, 20.0, 300.0, 133.3 };
    juce::MidiBuffer midi;
    int position = 0;
    for (size_t block = 0; position < audio.getNumSamples(); ++block)
    {
        const float phase = (float) position / (float) audio.getNumSamples();
        setParameter (processor, "DRUBB", 100.0f * phase);
        setParameter (processor, "FLEK", phase < 0.3f ? 60.0f : phase < 0.6f ? 0.0f : 100.0f * phase);
        setParameter (processor, "SQUEEZE", 100.0f - 90.0f * phase);
        setParameter (processor, "TILT", -100.0f + 200.0f * phase);
        playHead.bpm = tempi[(block / 40) % tempi.size()];

        const int n = std::min (blockSizes[block % blockSizes.size()], audio.getNumSamples() - position);
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), scenario.channels, position, n);
        processor.processBlock (view, midi);
        position += n;
    }
    return audio;
}
} // namespace

TEST (RecordedOutput, EveryBitIsAsRecorded)
{
    const Scenario scenarios[] {
        { "stereo 48 kHz", 48000.0, 2, 4986200713864017931ull },
        { "mono 48 kHz", 48000.0, 1, 9091081461480779763ull },
        { "stereo 44.1 kHz", 44100.0, 2, 15404775376091106683ull },
        { "mono 96 kHz", 96000.0, 1, 407527629002072194ull },
        { "stereo 22.05 kHz", 22050.0, 2, 671184786383819213ull },
    };
    for (const auto& scenario : scenarios)
        EXPECT_EQ (checksum (render (scenario)), scenario.checksum) << scenario.name;
}
