#include "tools/render/HostedRender.h"

namespace vellotrax::render
{
namespace
{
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
} // namespace

std::variant<std::unique_ptr<juce::AudioPluginInstance>, juce::String>
    loadPlugin (const juce::File& bundle, double sampleRate, int blockSize, int numChannels)
{
    if (! bundle.exists())
        return "no plug-in bundle at " + bundle.getFullPathName();

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
        return "cannot load a VST3 plug-in from " + bundle.getFullPathName();

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    if (plugin == nullptr)
        return "cannot create the plug-in from " + bundle.getFullPathName() + ": " + error;

    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! plugin->setBusesLayout (layout))
        return "the plug-in refuses " + set.getDescription() + " audio";

    return plugin;
}

void setKnobs (juce::AudioPluginInstance& plugin, const RenderOptions& options)
{
    const std::pair<float, float> knobs[] { { options.drubb, 0.0f }, { options.flek, 0.0f }, { options.squeeze, 0.0f },
                                            { options.tilt, -100.0f } };
    const auto& parameters = plugin.getParameters();
    for (size_t i = 0; i < std::size (knobs); ++i)
    {
        // The plug-in's own range: normalised exactly as its parameters do it.
        const juce::NormalisableRange<float> range (knobs[i].second, 100.0f, 0.1f);
        parameters[(int) i]->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (knobs[i].first)));
    }
}

juce::AudioBuffer<float> renderThrough (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                        int tailSamples, int blockSize, double bpm,
                                        const std::function<void (double)>& progress)
{
    const int channels = input.getNumChannels();
    const int latency = plugin.getLatencySamples();
    const int outputLength = input.getNumSamples() + tailSamples;
    const int total = outputLength + latency;

    TempoPlayHead playHead (bpm);
    plugin.setPlayHead (&playHead);

    juce::AudioBuffer<float> output (channels, outputLength);
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min (blockSize, total - start);
        block.setSize (channels, n, false, false, true);
        block.clear();
        const int available = juce::jlimit (0, n, input.getNumSamples() - start);
        for (int c = 0; c < channels && available > 0; ++c)
            block.copyFrom (c, 0, input, c, start, available);

        plugin.processBlock (block, midi);

        // Output sample t of the plug-in belongs to input sample t - latency.
        const int from = std::max (0, latency - start);
        const int to = std::min (n, outputLength + latency - start);
        for (int c = 0; c < channels && to > from; ++c)
            output.copyFrom (c, start + from - latency, block, c, from, to - from);

        if (progress)
            progress ((double) (start + n) / (double) total);
    }

    plugin.setPlayHead (nullptr);
    return output;
}
} // namespace vellotrax::render
