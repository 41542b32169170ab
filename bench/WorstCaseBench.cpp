// The time of every block on an audio thread, median to maximum: 64-sample blocks
// automated every block, as a host runs them, beside a fixed arithmetic workload of the
// same median interleaved block for block. The machine's disturbances (other processes,
// interrupts, the window's drawing) then hit both alike, and the plug-in's tail stands
// against the reference's rather than against a figure from another machine.

#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "tools/DemoLoop.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;
constexpr int channels = 2;
constexpr int warmUpBlocks = 4000;
constexpr int calibrationBlocks = 2000;

struct Options
{
    int blocks = 100000;
    bool plain = true;
    bool window = true;
};

/** Nearest-rank percentiles of one side of a run, in microseconds. */
struct Summary
{
    double median, p99, p999, max;

    static Summary of (std::vector<Clock::duration> times)
    {
        std::sort (times.begin(), times.end());
        const auto at = [&] (double fraction)
        {
            const auto rank = (size_t) std::ceil (fraction * (double) times.size());
            return std::chrono::duration<double, std::micro> (times[std::clamp<size_t> (rank, 1, times.size()) - 1]).count();
        };
        return { at (0.5), at (0.99), at (0.999), at (1.0) };
    }
};

[[nodiscard]] double medianMicroseconds (const std::vector<Clock::duration>& times)
{
    return Summary::of (times).median;
}

/** Plain multiply-adds over a stereo block, `passes` times: a cost that is the same in
    every block, so that any spread in its times is the machine's, not the work's. */
class ReferenceWorkload final
{
public:
    void setPasses (int newPasses) noexcept { passes = std::max (1, newPasses); }
    [[nodiscard]] int getPasses() const noexcept { return passes; }

    juce::AudioBuffer<float>& input() noexcept { return buffer; }

    void process() noexcept
    {
        // Converges to 1 from any input: no denormal and no overflow however many passes.
        constexpr float gain = 0.999f, offset = 0.001f;
        for (int pass = 0; pass < passes; ++pass)
            for (int c = 0; c < channels; ++c)
            {
                float* samples = buffer.getWritePointer (c);
                for (int i = 0; i < blockSize; ++i)
                    samples[i] = samples[i] * gain + offset;
            }

        // Reads every sample, so that none of the work can be left out.
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < blockSize; ++i)
                sum += buffer.getSample (c, i);
        sink = sum;
    }

private:
    juce::AudioBuffer<float> buffer { channels, blockSize };
    int passes = 1;
    volatile float sink = 0.0f;
};

struct RunTimes
{
    std::vector<Clock::duration> plugin, reference;
};

/** The processor and the reference, fed from the demo loop, one timed block at a time.
    Every method but the constructor runs on the audio thread. */
class WorstCaseBench final
{
public:
    WorstCaseBench()
    {
        processor.setPlayConfigDetails (channels, channels, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        for (size_t p = 0; p < automated.size(); ++p)
            automated[p] = processor.parameters.getParameter (automatedIds[p]);
    }

    vellotrax::VellotraxAudioProcessor& getProcessor() noexcept { return processor; }
    [[nodiscard]] int referencePasses() const noexcept { return reference.getPasses(); }

    /** Sizes the reference so that its median is the plug-in's after a warm-up; returns
        that median and the reference's at the chosen size. The reference is measured
        interleaved, as in the runs, so that it finds the caches as it will there. */
    std::pair<double, double> calibrate()
    {
        std::vector<Clock::duration> times (warmUpBlocks);
        for (auto& time : times)
            time = timePluginBlock();
        const double pluginMedian = medianMicroseconds (times);

        // The reference's cost is a fixed part (clock, final sum) plus one per pass.
        constexpr int fewPasses = 16, manyPasses = 256;
        const double few = referenceMedian (fewPasses), many = referenceMedian (manyPasses);
        const double perPass = std::max (1.0e-6, (many - few) / (manyPasses - fewPasses));
        const double fixed = std::clamp (few - perPass * fewPasses, 0.0, 0.5 * pluginMedian);
        reference.setPasses ((int) std::lround ((pluginMedian - fixed) / perPass));

        // What the straight line missed, corrected against the median at the chosen size.
        double measured = referenceMedian (reference.getPasses());
        for (int correction = 0; correction < 3 && std::abs (measured / pluginMedian - 1.0) > 0.02; ++correction)
        {
            reference.setPasses ((int) std::lround (reference.getPasses() * (pluginMedian - fixed) / std::max (measured - fixed, 1.0e-3)));
            measured = referenceMedian (reference.getPasses());
        }
        return { pluginMedian, measured };
    }

    RunTimes run (int blocks)
    {
        RunTimes times { std::vector<Clock::duration> ((size_t) blocks), std::vector<Clock::duration> ((size_t) blocks) };
        for (size_t b = 0; b < (size_t) blocks; ++b)
        {
            times.plugin[b] = timePluginBlock();
            times.reference[b] = timeReferenceBlock();
        }
        return times;
    }

private:
    static constexpr std::array<const char*, 4> automatedIds { vellotrax::ParameterIds::drubb, vellotrax::ParameterIds::flek,
                                                               vellotrax::ParameterIds::squeeze, vellotrax::ParameterIds::tilt };

    // Triangle sweeps over the whole range, each in its own period, so that the four
    // meet in ever new combinations. A step of 1/period is above the parameters' 0.1 %
    // grid (in 200 for TILT), so every block really changes every value.
    static constexpr std::array<int, 4> sweepPeriods { 256, 331, 409, 499 };

    [[nodiscard]] float sweep (size_t parameter) const noexcept
    {
        const long period = sweepPeriods[parameter];
        const long phase = (automationStep + (long) parameter * 97) % (2 * period);
        return (float) (phase < period ? phase : 2 * period - phase) / (float) period;
    }

    /** The host's automation for this block, then the block itself. */
    Clock::duration timePluginBlock() noexcept
    {
        pluginInput.next (block);
        std::array<float, 4> values {};
        for (size_t p = 0; p < values.size(); ++p)
            values[p] = sweep (p);
        ++automationStep;

        const auto start = Clock::now();
        // As the framework's wrappers apply a host's automation: on the audio thread,
        // just before the block, with the listeners told.
        for (size_t p = 0; p < values.size(); ++p)
            automated[p]->setValueNotifyingHost (values[p]);
        processor.processBlock (block, midi);
        return Clock::now() - start;
    }

    Clock::duration timeReferenceBlock() noexcept
    {
        referenceInput.next (reference.input());
        const auto start = Clock::now();
        reference.process();
        return Clock::now() - start;
    }

    double referenceMedian (int passes)
    {
        reference.setPasses (passes);
        return medianMicroseconds (run (calibrationBlocks).reference);
    }

    /** The demo loop, block by block, round and round. */
    struct LoopReader
    {
        const juce::AudioBuffer<float>& loop;
        int position = 0;

        void next (juce::AudioBuffer<float>& destination) noexcept
        {
            if (position + blockSize > loop.getNumSamples())
                position = 0;
            for (int c = 0; c < channels; ++c)
                destination.copyFrom (c, 0, loop, c, position, blockSize);
            position += blockSize;
        }
    };

    vellotrax::VellotraxAudioProcessor processor;
    std::array<juce::AudioProcessorParameter*, 4> automated {};
    const juce::AudioBuffer<float> loop = vellotrax::makeDemoLoop (sampleRate, 120.0, 2);
    juce::AudioBuffer<float> block { channels, blockSize };
    juce::MidiBuffer midi;
    ReferenceWorkload reference;
    LoopReader pluginInput { loop }, referenceInput { loop };
    long automationStep = 0;
};

template <typename Work>
void onAudioThread (Work&& work)
{
    std::thread audio (std::forward<Work> (work));
    audio.join();
}

void print (const RunTimes& times)
{
    const auto plugin = Summary::of (times.plugin), reference = Summary::of (times.reference);
    std::printf ("%-12s %10s %10s %10s %10s   (us)\n", "", "median", "p99", "p99.9", "max");
    for (const auto& [name, s] : { std::pair { "plug-in", plugin }, { "reference", reference } })
        std::printf ("%-12s %10.2f %10.2f %10.2f %10.2f\n", name, s.median, s.p99, s.p999, s.max);
    std::printf ("ratio plug-in / reference: p99.9 %.2f, max %.2f\n\n", plugin.p999 / reference.p999, plugin.max / reference.max);
    std::fflush (stdout);
}

/** The same loop while this thread runs the message loop with the plug-in's window on
    the desktop, so that its timers and repaints run beside the audio thread, as in a host. */
RunTimes runBesideWindow (WorstCaseBench& bench, int blocks)
{
    auto& processor = bench.getProcessor();
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    editor->setVisible (true);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);

    RunTimes times;
    std::thread audio;
    auto* messages = juce::MessageManager::getInstance();
    // Audio starts once the window has shown and drawn itself, and ends the message
    // loop when done (the framework's timed dispatch loop is compiled out here).
    juce::Timer::callAfterDelay (250, [&]
    {
        audio = std::thread ([&]
        {
            times = bench.run (blocks);
            messages->stopDispatchLoop();
        });
    });
    messages->runDispatchLoop();
    audio.join();

    editor.reset(); // on the message thread, before the processor goes
    return times;
}

bool parse (int argc, char** argv, Options& options)
{
    for (int a = 1; a < argc; ++a)
    {
        const std::string_view arg (argv[a]);
        if (arg == "--blocks" && a + 1 < argc)
        {
            options.blocks = std::atoi (argv[++a]);
            if (options.blocks < 1)
                return false;
        }
        else if (arg == "--window")
            options.plain = false;
        else if (arg == "--no-window")
            options.window = false;
        else
            return false;
    }
    return options.plain || options.window;
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    if (! parse (argc, argv, options))
    {
        std::fprintf (stderr, "usage: %s [--blocks N] [--window | --no-window]\n", argv[0]);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce; // the parameter tree and the window need a message manager
    if (options.window && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        // Without one the window would not draw, and the run would measure nothing of it.
        std::fprintf (stderr, "the window run needs an X display: run under xvfb-run -a, or pass --no-window\n");
        return 1;
    }
    WorstCaseBench bench;

    std::pair<double, double> medians;
    onAudioThread ([&] { medians = bench.calibrate(); });
    std::printf ("reference: %d passes of multiply-add over %dx%d floats; median %.2f us against the plug-in's %.2f us "
                 "over %d warm-up blocks\n\n",
                 bench.referencePasses(), channels, blockSize, medians.second, medians.first, warmUpBlocks);

    const auto describe = [&] (const char* name, const char* window)
    {
        std::printf ("== %s run: %d blocks of %d samples, stereo, %.0f kHz, four parameters automated every block, "
                     "interleaved with the reference%s ==\n",
                     name, options.blocks, blockSize, sampleRate / 1000.0, window);
        std::fflush (stdout);
    };

    if (options.plain)
    {
        describe ("Plain", "");
        RunTimes times;
        onAudioThread ([&] { times = bench.run (options.blocks); });
        print (times);
    }

    if (options.window)
    {
        describe ("Window", "; the plug-in's window open, the message loop running");
        print (runBesideWindow (bench, options.blocks));
    }
    return 0;
}
