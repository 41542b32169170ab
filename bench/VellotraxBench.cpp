// Cost of the whole effect per sample frame, beside the peer a user would otherwise
// pick for oversampled saturation: JUCE's 2x oversampling with tanh on every sample.

#include "plugin/PluginProcessor.h"
#include "tools/DemoLoop.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <juce_dsp/juce_dsp.h>
#include <map>
#include <string_view>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// The three run arguments, in the order arguments() registers them: rate, block, channels.
struct Args
{
    double sampleRate;
    int blockSize;
    int channels;

    explicit Args (const benchmark::State& state)
        : sampleRate ((double) state.range (0)), blockSize ((int) state.range (1)), channels ((int) state.range (2)) {}
};

/** A transient-rich loop, block-sized views of which are fed round and round. */
juce::AudioBuffer<float> loopFor (const Args& args)
{
    auto loop = vellotrax::makeDemoLoop (args.sampleRate, 120.0, 2);
    // keepExistingContent is true, so a one-channel run keeps the loop's first channel, and the
    // length is unchanged.
    loop.setSize (args.channels, loop.getNumSamples(), true);
    return loop;
}

template <typename ProcessBlock>
void runLoop (benchmark::State& state, const Args& args, ProcessBlock&& process)
{
    // The loop and the block buffer are allocated before the timed loop, so allocation is not
    // counted.
    const auto loop = loopFor (args);
    juce::AudioBuffer<float> block (args.channels, args.blockSize);
    int position = 0;
    long blocks = 0;

    // The counters come from this clock, taken around the whole state loop, so the per-block copy
    // from the loop is included in them.
    const auto start = Clock::now();
    for (auto _ : state)
    {
        // The loop wraps when a full block would not fit, so a tail shorter than a block is never
        // played and every block is contiguous.
        if (position + args.blockSize > loop.getNumSamples())
            position = 0;
        // Fresh loop audio is copied in on every pass because processing happens in place; without
        // the copy each block would process the previous block's output.
        for (int c = 0; c < args.channels; ++c)
            block.copyFrom (c, 0, loop, c, position, args.blockSize);
        // blocks++ passes a zero-based block index and also counts the blocks for the frame total.
        process (block, blocks++);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        position += args.blockSize;
    }
    const double seconds = std::chrono::duration<double> (Clock::now() - start).count();
    const double frames = (double) blocks * args.blockSize;
    // Time per sample frame across all channels; 0.5 s over 1,000,000 frames gives 500 ns.
    state.counters["ns_per_frame"] = seconds * 1.0e9 / frames;
    // Seconds of audio per second of wall time; 1,000,000 frames at 48000 Hz is about 20.8 s of
    // audio, so 0.5 s of work gives about 41.7.
    state.counters["realtime_factor"] = frames / args.sampleRate / seconds;
}

void BM_Vellotrax (benchmark::State& state)
{
    const Args args (state);
    vellotrax::VellotraxAudioProcessor processor;
    // The channel layout and rate are set before the parameters and prepareToPlay.
    processor.setPlayConfigDetails (args.channels, args.channels, args.sampleRate, args.blockSize);

    // TILT is looked up once here, so the per-block lambda does no lookup.
    auto& tilt = *processor.parameters.getParameter ("TILT");
    for (auto [id, value] : { std::pair { "DRUBB", 0.6f }, { "FLEK", 0.5f }, { "SQUEEZE", 0.5f }, { "TILT", 0.7f } })
        processor.parameters.getParameter (id)->setValueNotifyingHost (value);
    processor.prepareToPlay (args.sampleRate, args.blockSize);

    juce::MidiBuffer midi;
    // The ramp rises from 0.3 at index 0 to just under 0.7 at index 999, then jumps back; index
    // 500 gives 0.5.
    runLoop (state, args, [&] (juce::AudioBuffer<float>& block, long index)
    {
        // A slow automation ramp of TILT, so that a parameter ramp is always running.
        tilt.setValue (0.3f + 0.4f * (float) (index % 1000) / 1000.0f);
        processor.processBlock (block, midi);
    });
}

void BM_PeerOversampledTanh (benchmark::State& state)
{
    const Args args (state);
    // One stage, meaning a factor of 2, with half-band equiripple FIR filters and the
    // maximum-quality flag set.
    juce::dsp::Oversampling<float> oversampling ((size_t) args.channels, 1,
                                                 juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true);
    // Prepared for the run's block size, which every processed block matches.
    oversampling.initProcessing ((size_t) args.blockSize);

    runLoop (state, args, [&] (juce::AudioBuffer<float>& block, long)
    {
        juce::dsp::AudioBlock<float> audio (block);
        auto up = oversampling.processSamplesUp (audio);
        for (size_t c = 0; c < up.getNumChannels(); ++c)
        {
            float* samples = up.getChannelPointer (c);
            for (size_t i = 0; i < up.getNumSamples(); ++i)
                samples[i] = std::tanh (samples[i]);
        }
        // The downsampled result is written back into audio, and through it into the block.
        oversampling.processSamplesDown (audio);
    });
}

// The loops give 2 × 3 × 3 = 18 combinations per benchmark, all stereo runs before mono.
void arguments (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "rate", "block", "channels" });
    for (int channels : { 2, 1 })
        for (int rate : { 44100, 48000, 96000 })
            for (int block : { 64, 512, 2048 })
                b->Args ({ rate, block, channels });
    b->Unit (benchmark::kMicrosecond);
}

// Both benchmarks use the same arguments, so their run names share the suffix after the first
// slash, which RatioReporter pairs on.
BENCHMARK (BM_Vellotrax)->Apply (arguments);
BENCHMARK (BM_PeerOversampledTanh)->Apply (arguments);

/** Prints the console report, then the cost of the effect relative to the peer. */
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    // Costs are kept across calls, keyed by the argument suffix and then by benchmark name;
    // "BM_Vellotrax/rate:48000/block:512/channels:2" is stored under
    // "/rate:48000/block:512/channels:2" and "BM_Vellotrax".
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
        {
            const auto name = run.benchmark_name();
            const auto slash = name.find ('/');
            // Runs with no slash in the name or no ns_per_frame counter are left out.
            if (const auto counter = run.counters.find ("ns_per_frame"); slash != std::string::npos && counter != run.counters.end())
                costs[name.substr (slash)][name.substr (0, slash)] = counter->second.value;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto& [args, byName] : costs)
        {
            // A ratio is printed only where both benchmarks ran for those arguments; above 1 means
            // the effect costs more per frame than the peer.
            const auto ours = byName.find ("BM_Vellotrax"), peer = byName.find ("BM_PeerOversampledTanh");
            if (ours != byName.end() && peer != byName.end())
                std::printf ("ratio BM_Vellotrax / BM_PeerOversampledTanh %s: %.2f\n", args.c_str(), ours->second / peer->second);
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> costs;
};
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce; // the parameter tree needs a message manager

    // Interleaved by default: the machine's drift then falls on both sides of each ratio.
    std::vector<char*> args (argv, argv + argc);
    // The flag is held in a string that lives to the end of main, because args keeps a pointer
    // into it.
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    // Any flag of the user's that mentions random_interleaving, true or false, is kept instead of
    // the default.
    const bool chosen = std::any_of (args.begin(), args.end(), [] (const char* arg)
                                     { return std::string_view (arg).find ("random_interleaving") != std::string_view::npos; });
    // The flag is inserted after argv[0], so the program name stays first.
    if (! chosen)
        args.insert (args.begin() + 1, interleave.data());
    int count = (int) args.size();
    // Initialize consumes the flags it recognises and updates count.
    benchmark::Initialize (&count, args.data());
    RatioReporter reporter;
    // The custom reporter is used in place of the default console reporter.
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
