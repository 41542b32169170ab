/*
 * Runs every render the command line asks for and reports on each. renderAll turns the options
 * into jobs, opens the bundle once, checks each job's destinations, and hands the runnable jobs to
 * a JobRunner. The runner makes a fresh instance on the calling thread and renders it on a pool of
 * at most two threads. Each render moves setup and release onto the message thread through
 * onMessageThread, so the calling thread pumps messages whenever it waits. Reporter serialises the
 * printed paths, the errors and one shared progress bar under a mutex.
 */
#include "tools/render/RenderJobs.h"

#include "tools/DemoLoop.h"
#include "tools/render/AudioFiles.h"
#include "tools/render/HostedRender.h"
#include "tools/render/Plot.h"

#include <condition_variable>
#include <juce_events/juce_events.h>
#include <unistd.h>

namespace juce::detail
{
// The framework's message pump (no header declares it); see waitPumpingMessages.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace vellotrax::render
{
namespace
{
    // These set the rate and length of the generated demo loop, used when a job has no input file.
    constexpr double demoSampleRate = 48000.0;
    constexpr int demoBars = 4;
    // This caps the pool's threads; with fewer jobs there are fewer threads.
    constexpr int parallelJobs = 2;

    /** Prints outputs and failures, one line each, and the one progress line of all jobs. */
    class Reporter final
    {
    public:
        // There is one progress fraction per job, indexed as in the job list.
        explicit Reporter (size_t jobs) : fractions (jobs, 0.0) {}

        ~Reporter() { clearProgress(); }

        // Pool threads and renderAll both call this. The bar appears only on a terminal and only
        // 400 ms after construction, so quick runs print none. It shows the mean of all fractions:
        // jobs at 0.5 and 1.0 give 30 of 40 marks and 75%.
        void progress (size_t job, double fraction)
        {
            const std::scoped_lock lock (mutex);
            fractions[job] = fraction;
            if (! isatty (STDERR_FILENO) || juce::Time::getMillisecondCounter() - started < 400)
                return;
            double sum = 0.0;
            for (double f : fractions)
                sum += f;
            const double all = sum / (double) fractions.size();
            const int filled = (int) (all * 40.0);
            std::fprintf (stderr, "\r[%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                          std::string ((size_t) (40 - filled), ' ').c_str(), (int) (all * 100.0));
            shown = true;
        }

        // The bar is wiped before the path is printed so the path does not land after it; the next
        // progress call redraws the bar.
        void wrote (const juce::File& file)
        {
            const std::scoped_lock lock (mutex);
            clearProgress();
            std::printf ("%s\n", file.getFullPathName().toRawUTF8());
            std::fflush (stdout);
        }

        void failed (const juce::String& message)
        {
            const std::scoped_lock lock (mutex);
            clearProgress();
            std::fprintf (stderr, "vellotrax-render: %s\n", message.toRawUTF8());
            anyFailed = true;
        }

        [[nodiscard]] bool hasFailures() const
        {
            const std::scoped_lock lock (mutex);
            return anyFailed;
        }

    private:
        // Callers hold the mutex. Sixty spaces cover the 47-character bar, and the carriage
        // returns put the cursor back at the start of the line.
        void clearProgress()
        {
            if (shown)
                std::fprintf (stderr, "\r%60s\r", "");
            shown = false;
        }

        mutable std::mutex mutex;
        std::vector<double> fractions;
        juce::uint32 started = juce::Time::getMillisecondCounter();
        bool shown = false, anyFailed = false;
    };

    // Without an output folder there is one job, with no input when the demo is asked for. With a
    // folder, each batch input gets its own output in it and no plot.
    std::vector<Job> jobsFor (const RenderOptions& options)
    {
        if (! options.outputFolder)
            return { Job { options.demo ? std::nullopt : std::optional (options.input), options.output, options.plot } };

        std::vector<Job> jobs;
        for (const auto& input : options.batchInputs)
            jobs.push_back ({ input, batchOutputFor (input, *options.outputFolder), std::nullopt });
        return jobs;
    }

    /** Why a job's files cannot be written where asked; checked before any rendering. */
    std::optional<juce::String> destinationProblem (const Job& job, const RenderOptions& options, const std::vector<Job>& all)
    {
        // The audio output and, if there is one, the plot file get the same checks.
        for (const auto& file : { std::optional (job.output), job.plot })
        {
            if (! file)
                continue;
            const auto folder = file->getParentDirectory();
            if (! folder.isDirectory() || ! folder.hasWriteAccess())
                return "cannot write to the folder " + folder.getFullPathName();
            if (file->isDirectory())
                return file->getFullPathName() + " is a folder";
            const auto isInput = [&] (const Job& j) { return j.input && *j.input == *file; };
            // A destination may match neither any job's input nor any batch input, so no render
            // overwrites an input.
            if (std::any_of (all.begin(), all.end(), isInput) || options.batchInputs.contains (*file))
                return "refusing to overwrite the input " + file->getFullPathName();
        }
        const auto sameOutput = [&] (const Job& j) { return j.output == job.output; };
        // job must be an element of all, since its index is taken from its address. Only a later
        // job whose output matches an earlier one is refused: if jobs 0 and 2 share an output, job
        // 0 renders and job 2 fails.
        if (std::find_if (all.begin(), all.end(), sameOutput) != all.begin() + (&job - all.data()))
            return "two inputs would both write " + job.output.getFullPathName();
        return std::nullopt;
    }

    juce::String describe (const RenderOptions& o, const Job& job, double sampleRate, int channels)
    {
        return juce::String::formatted ("DRUBB %g %%   FLEK %g %%   SQUEEZE %g %%   TILT %g %%   |   %g bpm, blocks of %d, ",
                                        o.drubb, o.flek, o.squeeze, o.tilt, o.bpm, o.blockSize)
             + juce::String (sampleRate / 1000.0, 1) + " kHz " + (channels == 1 ? "mono" : "stereo") + "   |   "
             + (job.input ? job.input->getFileName() : juce::String ("demo drum loop"));
    }

    /** Waits on the message thread until `done`, delivering its messages meanwhile:
        the hosted plug-in's preparation locks the message thread from the pool. */
    void waitPumpingMessages (std::unique_lock<std::mutex>& lock, std::condition_variable& changed, const std::function<bool()>& done)
    {
        // The lock is dropped while a message is dispatched so pool threads can update running and
        // finished meanwhile. With the queue empty, the wait returns within 1 ms to poll again, or
        // sooner once notified and done holds.
        while (! done())
        {
            lock.unlock();
            const bool delivered = juce::detail::dispatchNextMessageOnSystemQueue (true);
            lock.lock();
            if (! delivered)
                changed.wait_for (lock, std::chrono::milliseconds (1), done);
        }
    }

    /** Runs `task` on the message thread and waits for it: VST3 wants a plug-in set up
        there, and the framework hands parameter changes made there to it at once. */
    void onMessageThread (const std::function<void()>& task)
    {
        // callFunctionOnMessageThread blocks until the task has run. From a pool thread it
        // therefore waits for the message thread to pump, which waitPumpingMessages does.
        juce::MessageManager::getInstance()->callFunctionOnMessageThread (
            [] (void* t) -> void* { (*static_cast<const std::function<void()>*> (t))(); return nullptr; },
            const_cast<std::function<void()>*> (&task));
    }

    /** Renders one job with a fresh instance; returns why it failed, if it did. */
    std::optional<juce::String> render (const Job& job, const RenderOptions& options, juce::AudioPluginInstance& plugin,
                                        const std::function<void (double)>& progress)
    {
        // The demo loop is made at demoSampleRate with demoBars bars at the requested tempo.
        auto read = job.input ? readAudioFile (*job.input)
                              : std::variant<Source, juce::String> (Source { makeDemoLoop (demoSampleRate, options.bpm, demoBars), demoSampleRate });
        if (auto* error = std::get_if<juce::String> (&read))
            return *error;
        const auto& [input, sampleRate] = std::get<Source> (read);

        std::optional<juce::String> unprepared;
        double tail = 0.0;
        onMessageThread ([&]
        {
            // Knobs, preparation and the tail query run together in one trip to the message
            // thread.
            setKnobs (plugin, options);
            unprepared = prepareFor (plugin, sampleRate, options.blockSize, input.getNumChannels());
            // An explicit tail wins; otherwise the plug-in's own tail is used, clamped to 0..60 s.
            // A 1.5 s tail at 48 kHz becomes 72000 silent samples.
            tail = options.tailSeconds.value_or (juce::jlimit (0.0, 60.0, plugin.getTailLengthSeconds()));
        });
        if (unprepared)
            return unprepared;
        const auto rendered = renderThrough (plugin, input, (int) std::lround (tail * sampleRate), options.blockSize, options.bpm, progress);
        // Resources are released even when rendering failed, before the failure is returned.
        onMessageThread ([&] { plugin.releaseResources(); });
        if (const auto* failure = std::get_if<juce::String> (&rendered))
            return *failure;
        const auto& output = std::get<juce::AudioBuffer<float>> (rendered);

        // All files are encoded in memory first, so an encoding or drawing failure returns before
        // writeAll touches any file.
        std::vector<std::pair<juce::File, juce::MemoryBlock>> files;
        auto wav = encodeAudio (job.output, output, sampleRate, options.floatOutput);
        if (! wav)
            return "cannot encode " + job.output.getFullPathName();
        files.emplace_back (job.output, std::move (*wav));
        if (job.plot)
        {
            juce::MemoryOutputStream png;
            const auto image = Plot::draw (input, output, sampleRate, describe (options, job, sampleRate, input.getNumChannels()));
            if (! juce::PNGImageFormat().writeImageToStream (image, png))
                return "cannot draw " + job.plot->getFullPathName();
            files.emplace_back (*job.plot, png.getMemoryBlock());
        }
        if (const auto failed = writeAll (files))
            return "cannot write " + failed->getFullPathName();
        return std::nullopt;
    }

    /** Runs jobs on two threads, each with a fresh instance. Instances are made and
        destroyed on the message thread, which delivers messages while it waits. */
    class JobRunner final
    {
    public:
        // The pool has the smaller of two and the job count, so a single job uses one thread.
        JobRunner (const std::vector<Job>& allJobs, const RenderOptions& renderOptions, const PluginFactory& pluginFactory,
                   Reporter& jobReporter)
            : jobs (allJobs), options (renderOptions), factory (pluginFactory), reporter (jobReporter),
              instances (allJobs.size()), pool (std::min (parallelJobs, (int) allJobs.size()))
        {
        }

        // Waiting here keeps pool threads from outliving the references and reporter they use.
        ~JobRunner() { waitForAll(); }

        /** Starts job `i` once a thread is free; false if no instance could be made. */
        bool start (size_t i)
        {
            // This blocks, pumping messages, until a pool thread is free; the same wait also
            // destroys the instances of jobs that have finished.
            waitUntil ([this] { return running < pool.getNumThreads(); });
            auto created = factory.create();
            if (auto* error = std::get_if<juce::String> (&created))
                return reporter.failed (*error), false;

            // The slot is filled before the job is queued, so run always finds its instance.
            instances[i] = std::move (std::get<std::unique_ptr<juce::AudioPluginInstance>> (created));
            {
                const std::scoped_lock lock (mutex);
                ++running;
            }
            pool.addJob ([this, i] { run (i); });
            return true;
        }

        void waitForAll()
        {
            waitUntil ([this] { return running == 0; });
        }

    private:
        // Runs on a pool thread. The instance stays in place, and a later waitUntil on the waiting
        // thread destroys it.
        void run (size_t i)
        {
            std::optional<juce::String> failure;
            try
            {
                failure = render (jobs[i], options, *instances[i], [this, i] (double f) { reporter.progress (i, f); });
            }
            catch (const std::bad_alloc&)
            {
                // An allocation failure becomes this job's failure; no other exception is caught
                // here.
                failure = "not enough memory to render " + jobs[i].output.getFullPathName();
            }
            if (failure)
                reporter.failed (*failure);
            // Paths are printed only when the whole job succeeded.
            for (const auto& written : { std::optional (jobs[i].output), jobs[i].plot })
                if (written && ! failure)
                    reporter.wrote (*written);
            // This fills the job's share of the bar whether it succeeded or not.
            reporter.progress (i, 1.0);

            // These updates and the notify happen under the lock that waitPumpingMessages holds
            // while it checks done, so a waiter cannot miss the change.
            const std::scoped_lock lock (mutex);
            finished.push_back (i);
            --running;
            changed.notify_all();
        }

        void waitUntil (const std::function<bool()>& done)
        {
            std::unique_lock lock (mutex);
            waitPumpingMessages (lock, changed, done);
            // The finished list is taken under the lock, but the instances are reset after
            // unlocking, so pool threads that finish meanwhile are not held up by a plug-in's
            // destruction.
            const auto ended = std::exchange (finished, {});
            lock.unlock();
            for (auto index : ended)
                instances[index].reset();
        }

        const std::vector<Job>& jobs;
        const RenderOptions& options;
        const PluginFactory& factory;
        Reporter& reporter;
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
        std::mutex mutex;
        std::condition_variable changed;
        int running = 0;
        std::vector<size_t> finished;
        // Declared last, the pool is destroyed first, after the destructor's wait, while the
        // members its jobs use still exist.
        juce::ThreadPool pool;
    };
} // namespace

juce::File batchOutputFor (const juce::File& input, const juce::File& folder)
{
    const auto named = folder.getChildFile (input.getFileName());
    // A name that isWritableAudioFile rejects keeps its base name with a .wav extension, so
    // take.xyz becomes take.wav in the folder.
    return isWritableAudioFile (named) ? named : named.withFileExtension ("wav");
}

int renderAll (const RenderOptions& options)
{
    const auto jobs = jobsFor (options);
    // The reporter is declared before the runner, so it outlives it.
    Reporter reporter (jobs.size());

    // The bundle is opened once, and every job's instance comes from this one factory.
    auto opened = PluginFactory::open (options.plugin);
    if (auto* error = std::get_if<juce::String> (&opened))
        return reporter.failed (*error), 1;

    JobRunner runner (jobs, options, std::get<PluginFactory> (opened), reporter);
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        // A job with a bad destination is reported and counted as complete, and the other jobs
        // still run.
        if (const auto problem = destinationProblem (jobs[i], options, jobs))
        {
            reporter.failed (*problem);
            reporter.progress (i, 1.0);
        }
        else if (! runner.start (i))
        {
            // No instance could be made, so no later job starts; the jobs already running still
            // finish in waitForAll.
            break;
        }
    }
    runner.waitForAll();
    // The exit status is 1 when any job or check failed.
    return reporter.hasFailures() ? 1 : 0;
}
} // namespace vellotrax::render
