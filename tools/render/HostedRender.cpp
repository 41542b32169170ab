/*
 * Hosts a VELLOTRAX bundle and drives it offline. PluginFactory::open chooses between a CLAP
 * module and the framework's VST3 format by file extension, and create makes an instance and uses
 * findParameter to check that all four knob ids exist. The caller then runs setKnobs and
 * prepareFor, and then renderThrough, which feeds the input block by block under a fixed-tempo
 * play head and strips the reported latency. A CLAP instance's refusals are read back through
 * failureOf after preparing and after every block.
 */
#include "tools/render/HostedRender.h"

#include "tools/render/ClapPluginInstance.h"

namespace vellotrax::render
{
namespace
{
    // Play head handed to the plug-in for one render: it reports only a tempo and a playing
    // transport, with no time or bar position.
    class TempoPlayHead final : public juce::AudioPlayHead
    {
    public:
        explicit TempoPlayHead (double tempo) : bpm (tempo) {}

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (bpm);
            info.setIsPlaying (true);
            return info;
        }

    private:
        double bpm;
    };

    // create checks these ids and setKnobs sets them, pairing them by index with drubb, flek,
    // squeeze and tilt, so the order matters.
    const char* const knobIds[] { "DRUBB", "FLEK", "SQUEEZE", "TILT" };

    /** The parameter a host sees for one of VELLOTRAX's parameter IDs: VST3 and CLAP know
        it by the 31-based hash of the ID, top bit cleared. */
    /** What a hosted CLAP plug-in refused, once it has; the framework's VST3 hosting tells nothing. */
    std::optional<juce::String> failureOf (const juce::AudioPluginInstance& plugin)
    {
        // Only a ClapPluginInstance records a refusal; any other instance always yields nullopt
        // here.
        if (const auto* clap = dynamic_cast<const ClapPluginInstance*> (&plugin))
            return clap->failure();
        return std::nullopt;
    }

    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const char* id)
    {
        // Unsigned arithmetic wraps modulo 2^32. For "AB", 31*65+66 = 2081, so the text looked for
        // is "2081". Only a HostedAudioProcessorParameter can match, and null comes back when none
        // carries that id.
        uint32_t hash = 0;
        for (const char* c = id; *c != 0; ++c)
            hash = 31u * hash + (uint32_t) (unsigned char) *c;
        const juce::String vst3Id (hash & 0x7fffffffu);

        for (auto* parameter : plugin.getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter); hosted != nullptr && hosted->getParameterID() == vst3Id)
                return parameter;
        return nullptr;
    }
} // namespace

std::variant<PluginFactory, juce::String> PluginFactory::open (const juce::File& bundle)
{
    if (! bundle.exists())
        return "no plug-in bundle at " + bundle.getFullPathName();

    // The factory keeps the shared module, so each instance made later keeps it loaded.
    if (bundle.hasFileExtension ("clap"))
    {
        PluginFactory factory;
        factory.bundle = bundle;
        factory.clapModule = std::make_shared<const ClapModule> (bundle.getFullPathName().toStdString());
        if (factory.clapModule->factory == nullptr)
            return "cannot load a CLAP plug-in from " + bundle.getFullPathName();
        return factory;
    }

    // Any other existing path is taken as VST3, and only the first type the bundle declares is
    // used.
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
        return "cannot load a VST3 plug-in from " + bundle.getFullPathName();

    PluginFactory factory;
    factory.bundle = bundle;
    factory.description = *types[0];
    return factory;
}

std::variant<std::unique_ptr<juce::AudioPluginInstance>, juce::String> PluginFactory::create() const
{
    juce::String error;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    // The VST3 rate and block size given here are only a start; prepareFor sets the real ones
    // before rendering.
    if (clapModule != nullptr)
        plugin = ClapPluginInstance::create (clapModule);
    else
        plugin = juce::VST3PluginFormat().createInstanceFromDescription (description, 44100.0, 512, error);
    if (plugin == nullptr)
        return "cannot create the plug-in from " + bundle.getFullPathName() + (error.isEmpty() ? "" : ": " + error);

    // The first missing id names the refusal. setKnobs relies on all four being found.
    for (const auto* id : knobIds)
        if (findParameter (*plugin, id) == nullptr)
            return bundle.getFullPathName() + " is not VELLOTRAX: it has no " + id + " parameter";
    return plugin;
}

std::optional<juce::String> prepareFor (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize, int numChannels)
{
    plugin.releaseResources();
    // Input and output get the same set, and any count other than 1 asks for stereo.
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! plugin.setBusesLayout (layout))
        return "the plug-in refuses " + set.getDescription() + " audio";
    plugin.prepareToPlay (sampleRate, blockSize);
    // prepareToPlay returns nothing, so a CLAP activation refusal is read back here.
    return failureOf (plugin);
}

void setKnobs (juce::AudioPluginInstance& plugin, const RenderOptions& options)
{
    const float values[] { options.drubb, options.flek, options.squeeze, options.tilt };
    for (size_t i = 0; i < std::size (knobIds); ++i)
    {
        // The plug-in's own range: normalised exactly as its parameters do it.
        const juce::NormalisableRange<float> range (i == 3 ? -100.0f : 0.0f, 100.0f, 0.1f);
        // Values are clamped and rounded to 0.1 before normalising: FLEK 50 gives 0.5, TILT 50
        // gives (50+100)/200 = 0.75, and DRUBB 120 clamps to 100 and gives 1.0.
        findParameter (plugin, knobIds[i])->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (values[i])));
    }
}

std::variant<juce::AudioBuffer<float>, juce::String> renderThrough (juce::AudioPluginInstance& plugin,
                                                                    const juce::AudioBuffer<float>& input, int tailSamples,
                                                                    int blockSize, double bpm,
                                                                    const std::function<void (double)>& progress)
{
    const int channels = input.getNumChannels();
    const int latency = plugin.getLatencySamples();
    const int outputLength = input.getNumSamples() + tailSamples;
    // The plug-in runs latency extra samples so that the delayed end still comes out. With 1000
    // input samples, no tail and latency 64, 1064 samples are processed.
    const int total = outputLength + latency;

    TempoPlayHead playHead (bpm);
    // The play head lives in this stack frame, so each return below clears it first.
    plugin.setPlayHead (&playHead);

    juce::AudioBuffer<float> output (channels, outputLength);
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min (blockSize, total - start);
        // The last block may be shorter; with avoidReallocating set, setSize reuses the first
        // block's memory.
        block.setSize (channels, n, false, false, true);
        block.clear();
        // Past the end of the input the block stays silent. With 1000 input samples and blocks of
        // 512, the block at 512 gets 488 samples and the one at 1024 gets none.
        const int available = juce::jlimit (0, n, input.getNumSamples() - start);
        for (int c = 0; c < channels && available > 0; ++c)
            block.copyFrom (c, 0, input, c, start, available);

        plugin.processBlock (block, midi);
        // This is checked after every block, so a refusal ends the render at once instead of
        // yielding silence.
        if (auto failure = failureOf (plugin))
        {
            plugin.setPlayHead (nullptr);
            return *failure;
        }

        // Output sample t of the plug-in belongs to input sample t - latency.
        const int from = std::max (0, latency - start);
        // With latency 64 and blocks of 512, block 0 copies its samples 64..512 to output 0..448,
        // block 512 fills 448..960, and the 40-sample block at 1024 fills 960..1000.
        const int to = std::min (n, outputLength + latency - start);
        for (int c = 0; c < channels && to > from; ++c)
            output.copyFrom (c, start + from - latency, block, c, from, to - from);

        // Progress counts processed samples, latency included, and reaches 1.0 on the last block.
        if (progress)
            progress ((double) (start + n) / (double) total);
    }

    plugin.setPlayHead (nullptr);
    return output;
}
} // namespace vellotrax::render
