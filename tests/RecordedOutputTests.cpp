// Guards every bit of the output against changes made for speed: long, varied renders are
// compared with checksums recorded from the processor as it sounded before any such change.
// Update a checksum only for a change that is meant to alter the sound.
//
// The last bits depend on the C library's logf, log10f, tanhf, powf and expf (Debian 13's
// glibc rounds log10f and tanhf correctly, Debian 12's does not; on x86-64 glibc also picks
// fused multiply-add versions where the processor has them). So the checksums are recorded
// per C library, chosen by what the machine's functions return; every library, recorded
// or not, must also match the loudness of each stretch of the render to within 1e-6.

#include "TestHelpers.h"
#include "tools/DemoLoop.h"

#include <array>
#include <cmath>
#include <iostream>
#include <gtest/gtest.h>

using namespace vellotrax;
using namespace vellotrax::test;

namespace
{
constexpr int stretches = 8;

struct Scenario
{
    const char* name;
    double sampleRate;
    int channels;
    std::array<double, stretches> rms; // of each eighth of the render, all channels together
};

/** A C library's results, known by a fingerprint of its functions' bits. */
struct Recording
{
    const char* library;
    uint64_t fingerprint;
    std::array<uint64_t, 5> checksums; // in the order of the scenarios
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

/** What this machine's single-precision functions return over a sweep of the inputs the
    processor gives them. */
uint64_t mathLibraryFingerprint()
{
    Fnv1a fnv;
    for (int i = 1; i <= 20000; ++i)
    {
        const float x = (float) i * 0.00037f;
        const float results[] { std::log10 (x), std::log (x), std::tanh (x - 3.0f),
                                std::pow (x, 0.37f), std::exp (-x) };
        fnv.add (results, sizeof (results));
    }
    return fnv.hash;
}
/** FNV-1a over the bytes of every sample, channel by channel. */
uint64_t checksum (const juce::AudioBuffer<float>& audio)
{
    Fnv1a fnv;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        fnv.add (audio.getReadPointer (c), sizeof (float) * (size_t) audio.getNumSamples());
    return fnv.hash;
}

std::array<double, stretches> stretchRms (const juce::AudioBuffer<float>& audio)
{
    std::array<double, stretches> rms {};
    const int length = audio.getNumSamples() / stretches;
    for (int s = 0; s < stretches; ++s)
    {
        double sum = 0.0;
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = s * length; i < (s + 1) * length; ++i)
                sum += (double) audio.getSample (c, i) * (double) audio.getSample (c, i);
        rms[(size_t) s] = std::sqrt (sum / (double) (length * audio.getNumChannels()));
    }
    return rms;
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
        { "stereo 48 kHz", 48000.0, 2,
          { 0.183335783, 0.173282057, 0.0104499977, 0.00733061742, 0.000146187483, 2.70703e-11, 0.430607498, 0.435382457 } },
        { "mono 48 kHz", 48000.0, 1,
          { 0.184101181, 0.173929243, 0.0107698213, 0.00740892382, 0.000149178603, 6.69168e-12, 0.43335079, 0.436942045 } },
        { "stereo 44.1 kHz", 44100.0, 2,
          { 0.183270664, 0.173384357, 0.01007996, 0.00732686328, 0.000160939902, 4.87831e-12, 0.432439231, 0.437514578 } },
        { "mono 96 kHz", 96000.0, 1,
          { 0.183750865, 0.174036874, 0.0117861257, 0.0073947848, 0.000100800673, 1.53855e-13, 0.434798519, 0.440821907 } },
        { "stereo 22.05 kHz", 22050.0, 2,
          { 0.184139409, 0.173910331, 0.0105796963, 0.00739901439, 0.000225228483, 3.54895e-12, 0.429242275, 0.434855823 } },
    };
    const Recording recordings[] {
        { "glibc 2.36 (Debian 12)", 13466820524001821570ull,
          { 18381578682304442823ull, 1169613868166801980ull, 5398706662089543135ull,
            303046496330436118ull, 5455640150122228000ull } },
        { "glibc 2.41 (Debian 13)", 6882976825235691747ull,
          { 309471216179109678ull, 11545681388690985828ull, 12575410215732517714ull,
            4795881570612995385ull, 15924288673900419544ull } },
    };

    const auto fingerprint = mathLibraryFingerprint();
    const Recording* recording = nullptr;
    for (const auto& r : recordings)
        if (r.fingerprint == fingerprint)
            recording = &r;
    if (recording == nullptr)
        std::cout << "No checksums are recorded for this C library (fingerprint " << fingerprint
                  << "ull): only the loudness of each stretch is compared.\n";

    for (size_t i = 0; i < std::size (scenarios); ++i)
    {
        const auto& scenario = scenarios[i];
        const auto output = render (scenario);
        if (recording != nullptr)
        {
            EXPECT_EQ (checksum (output), recording->checksums[i]) << scenario.name << ", " << recording->library;
        }

        const auto rms = stretchRms (output);
        for (size_t s = 0; s < rms.size(); ++s)
            EXPECT_NEAR (rms[s], scenario.rms[s], 1.0e-6) << scenario.name << ", stretch " << s;
    }
}
