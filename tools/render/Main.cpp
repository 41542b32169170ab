// vellotrax-render: renders audio through the built VELLOTRAX bundle, as a DAW would,
// so that the effect can be heard and seen without one. See --help.

#include "tools/DemoLoop.h"
#include "tools/render/HostedRender.h"
#include "tools/render/Plot.h"
#include "tools/render/RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>
#include <unistd.h>

namespace vellotrax::render
{
namespace
{
    constexpr double demoSampleRate = 48000.0;
    constexpr int demoBars = 4;

    /** A failure to report in one line; nothing has been written. */
    struct Failure
    {
        juce::String message;
    };

    struct Source
    {
        juce::AudioBuffer<float> audio;
        double sampleRate = demoSampleRate;
    };

    std::variant<Source, Failure> readInput (const RenderOptions& options)
    {
        if (options.demo)
            return Source { makeDemoLoop (demoSampleRate, options.bpm, demoBars), demoSampleRate };

        if (! options.input.existsAsFile())
            return Failure { "no such input file: " + options.input.getFullPathName() };

        juce::AudioFormatManager formats;
        formats.registerFormat (new juce::WavAudioFormat(), true);
        formats.registerFormat (new juce::AiffAudioFormat(), false);
        formats.registerFormat (new juce::FlacAudioFormat(), false);
        const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));
        if (reader == nullptr)
            return Failure { "cannot read " + options.input.getFullPathName() + " as WAV, AIFF or FLAC" };
        if (reader->numChannels < 1 || reader->numChannels > 2)
            return Failure { "only mono and stereo files are supported, not " + juce::String (reader->numChannels) + " channels" };
        if (reader->lengthInSamples > std::numeric_limits<int>::max() / 2)
            return Failure { "the input is too long" };

        Source source { juce::AudioBuffer<float> ((int) reader->numChannels, (int) reader->lengthInSamples), reader->sampleRate };
        if (! reader->read (&source.audio, 0, (int) reader->lengthInSamples, 0, true, true))
            return Failure { "cannot read the samples of " + options.input.getFullPathName() };
        return source;
    }

    std::optional<Failure> checkDestination (const juce::File& file, const RenderOptions& options)
    {
        const auto folder = file.getParentDirectory();
        if (! folder.isDirectory() || ! folder.hasWriteAccess())
            return Failure { "cannot write to the folder " + folder.getFullPathName() };
        if (! options.demo && file == options.input)
            return Failure { "refusing to overwrite the input " + file.getFullPathName() };
        if (file.isDirectory())
            return Failure { file.getFullPathName() + " is a folder" };
        return std::nullopt;
    }

    /** Shows progress on a terminal once a render takes longer than a moment. */
    class ProgressBar
    {
    public:
        void operator() (double fraction)
        {
            if (! isatty (STDERR_FILENO) || juce::Time::getMillisecondCounter() - started < 400)
                return;
            const int filled = (int) (fraction * 40.0);
            std::fprintf (stderr, "\r[%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                          std::string ((size_t) (40 - filled), ' ').c_str(), (int) (fraction * 100.0));
            shown = true;
        }

        ~ProgressBar()
        {
            if (shown)
                std::fprintf (stderr, "\n");
        }

    private:
        juce::uint32 started = juce::Time::getMillisecondCounter();
        bool shown = false;
    };

    bool writeWav (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate, bool asFloat)
    {
        juce::TemporaryFile temp (target);
        {
            std::unique_ptr<juce::OutputStream> out = temp.getFile().createOutputStream();
            if (out == nullptr)
                return false;
            const std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
                out.get(), sampleRate, (unsigned int) audio.getNumChannels(), asFloat ? 32 : 24, {}, 0));
            if (writer == nullptr)
                return false;
            out.release(); // the writer owns the stream now
            if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
                return false;
        }
        return temp.overwriteTargetFileWithTemporary();
    }

    bool writePng (const juce::File& target, const juce::Image& image)
    {
        juce::TemporaryFile temp (target);
        {
            juce::FileOutputStream out (temp.getFile());
            if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
                return false;
        }
        return temp.overwriteTargetFileWithTemporary();
    }

    juce::String describe (const RenderOptions& o, double sampleRate, int channels)
    {
        return juce::String::formatted ("DRUBB %g %%   FLEK %g %%   SQUEEZE %g %%   TILT %g %%   |   %g bpm, blocks of %d, ",
                                        o.drubb, o.flek, o.squeeze, o.tilt, o.bpm, o.blockSize)
             + juce::String (sampleRate / 1000.0, 1) + " kHz " + (channels == 1 ? "mono" : "stereo") + "   |   "
             + (o.demo ? juce::String ("demo drum loop") : o.input.getFileName());
    }

    int run (const RenderOptions& options)
    {
        auto source = readInput (options);
        if (auto* failure = std::get_if<Failure> (&source))
            return std::fprintf (stderr, "vellotrax-render: %s\n", failure->message.toRawUTF8()), 1;
        auto& [input, sampleRate] = std::get<Source> (source);

        for (const auto& file : { std::optional (options.output), options.plot })
            if (file)
                if (const auto failure = checkDestination (*file, options))
                    return std::fprintf (stderr, "vellotrax-render: %s\n", failure->message.toRawUTF8()), 1;

        auto loaded = loadPlugin (options.plugin, sampleRate, options.blockSize, input.getNumChannels());
        if (auto* error = std::get_if<juce::String> (&loaded))
            return std::fprintf (stderr, "vellotrax-render: %s\n", error->toRawUTF8()), 1;
        auto& plugin = *std::get<std::unique_ptr<juce::AudioPluginInstance>> (loaded);

        setKnobs (plugin, options);
        plugin.prepareToPlay (sampleRate, options.blockSize);
        const double tail = options.tailSeconds.value_or (juce::jlimit (0.0, 60.0, plugin.getTailLengthSeconds()));
        juce::AudioBuffer<float> output;
        {
            ProgressBar progress;
            output = renderThrough (plugin, input, (int) std::lround (tail * sampleRate), options.blockSize,
                                    options.bpm, std::ref (progress));
        }
        plugin.releaseResources();

        if (! writeWav (options.output, output, sampleRate, options.floatOutput))
            return std::fprintf (stderr, "vellotrax-render: cannot write %s\n", options.output.getFullPathName().toRawUTF8()), 1;
        std::printf ("%s\n", options.output.getFullPathName().toRawUTF8());

        if (options.plot)
        {
            const auto image = Plot::draw (input, output, sampleRate, describe (options, sampleRate, input.getNumChannels()));
            if (! writePng (*options.plot, image))
                return std::fprintf (stderr, "vellotrax-render: cannot write %s\n", options.plot->getFullPathName().toRawUTF8()), 1;
            std::printf ("%s\n", options.plot->getFullPathName().toRawUTF8());
        }
        return 0;
    }
} // namespace
} // namespace vellotrax::render

int main (int argc, char* argv[])
{
    using namespace vellotrax::render;
    const juce::ScopedJuceInitialiser_GUI juce; // VST3 hosting needs a message thread

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = parseCommandLine (args, juce::File (VELLOTRAX_DEFAULT_BUNDLE));
    if (std::holds_alternative<UsageRequest> (parsed))
        return std::printf ("%s", usageText().toRawUTF8()), 0;
    if (const auto* error = std::get_if<UsageError> (&parsed))
        return std::fprintf (stderr, "vellotrax-render: %s\n", error->message.toRawUTF8()), 2;
    return run (std::get<RenderOptions> (parsed));
}
