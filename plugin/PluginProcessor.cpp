#include "plugin/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "plugin/Parameters.h"

#include <cmath>

namespace vellotrax
{
namespace
{
    /** A "value" that reads as not-a-number counts as 0, like any text without a number. */
    void readNanValuesAsZero (juce::ValueTree& state)
    {
        static const juce::Identifier value ("value");
        for (auto child : state)
            if (child.hasProperty (value) && std::isnan (static_cast<double> (child[value])))
                child.setProperty (value, 0.0, nullptr);
    }
} // namespace

VellotraxAudioProcessor::VellotraxAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMS", createParameterLayout())
{
    snapDefaultsInParameterTree();

    drubbRaw = parameters.getRawParameterValue (ParameterIds::drubb);
    flekRaw = parameters.getRawParameterValue (ParameterIds::flek);
    squeezeRaw = parameters.getRawParameterValue (ParameterIds::squeeze);
    tiltRaw = parameters.getRawParameterValue (ParameterIds::tilt);
}

void VellotraxAudioProcessor::snapDefaultsInParameterTree()
{
    // The parameter tree starts each raw value from the default's normalised form
    // without snapping it back to the grid, so SQUEEZE would read, and save,
    // 30.0000019 until first moved. One change message snaps the raw values.
    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());

    writeParameterValuesIntoTree();
}

void VellotraxAudioProcessor::writeParameterValuesIntoTree()
{
    // The tree only rewrites a value that differs numerically from the parameter's,
    // so a restored text such as "3\xb5.0" (read as 3) would otherwise be saved back
    // as written, and read differently next time.
    static const juce::Identifier id ("id"), value ("value");
    for (auto child : parameters.state)
        if (const auto* raw = parameters.getRawParameterValue (child[id].toString()))
            child.setProperty (value, static_cast<double> (raw->load()), nullptr);
}

// The tree sets a parameter the state has no child for to its default: a state
// cut short, or one naming only some parameters, would reset the others.
void VellotraxAudioProcessor::addChildrenKeepingCurrentValues (juce::ValueTree& state) const
{
    static const juce::Identifier id ("id"), value ("value");
    for (auto* parameter : getParameters())
    {
        const auto paramId = dynamic_cast<const juce::RangedAudioParameter&> (*parameter).getParameterID();
        if (! state.getChildWithProperty (id, paramId).isValid())
            state.appendChild (juce::ValueTree ("PARAM", { { id, paramId }, { value, static_cast<double> (parameters.getRawParameterValue (paramId)->load()) } }),
                               nullptr);
    }
}

bool VellotraxAudioProcessor::isUsableSampleRate (double sampleRate) noexcept
{
    return std::isfinite (sampleRate) && sampleRate > 0.0 && sampleRate <= 16777216.0;
}

void VellotraxAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    if (isUsableSampleRate (sampleRate))
        lastUsableSampleRate = sampleRate;

    path.prepare (lastUsableSampleRate, samplesPerBlock);
    clearProcessingState();
    setLatencySamples (dsp::SignalPath::latencySamples);
    prepared = true;
}

void VellotraxAudioProcessor::clearProcessingState() noexcept
{
    path.reset (currentAmounts());
    bypassLine.reset();
}

void VellotraxAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    clearOutputsWithoutInput (buffer);

    const int numSamples = buffer.getNumSamples();
    const int numChannels = juce::jlimit (0, dsp::SignalPath::maxChannels,
                                          std::min (std::max (1, getTotalNumOutputChannels()), buffer.getNumChannels()));
    if (numSamples == 0 || numChannels == 0)
        return;

    // A host that skips prepareToPlay gets silence, not a crash.
    if (! prepared)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.clear (ch, 0, numSamples);
        return;
    }

    // Keeps the bypass line fed, so that switching bypass on stays aligned in time.
    bypassLine.write (buffer.getArrayOfReadPointers(), numChannels, numSamples);
    path.process (buffer.getArrayOfWritePointers(), numChannels, numSamples, hostTempo(), currentAmounts());
}

void VellotraxAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    clearOutputsWithoutInput (buffer);

    // Bypassed audio keeps the reported latency: the host compensates it either way.
    const int numChannels = std::min (buffer.getNumChannels(), dsp::SignalPath::maxChannels);
    bypassLine.process (buffer.getArrayOfReadPointers(), buffer.getArrayOfWritePointers(), numChannels, buffer.getNumSamples());
}

void VellotraxAudioProcessor::clearOutputsWithoutInput (juce::AudioBuffer<float>& buffer) const
{
    const int end = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());
    for (int ch = getTotalNumInputChannels(); ch < end; ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
}

double VellotraxAudioProcessor::hostTempo()
{
    if (auto* host = getPlayHead())
        if (const auto position = host->getPosition())
            if (const auto bpm = position->getBpm(); bpm && ! std::isnan (*bpm))
            {
                lastHostTempo = *bpm;
                return *bpm;
            }

    // LV2 hosts send the transport when it changes, and the framework's LV2 wrapper
    // forgets it after each block: the host's tempo holds until the next one arrives.
    if (wrapperType == wrapperType_LV2 && lastHostTempo)
        return *lastHostTempo;

    return dsp::TempoDelay::defaultBpm;
}

dsp::ParameterAmounts VellotraxAudioProcessor::currentAmounts() const noexcept
{
    // A host can send a NaN normalised value, which the parameter's clamp lets through.
    const auto amount = [] (const std::atomic<float>* raw)
    {
        const float value = raw->load (std::memory_order_relaxed);
        return (std::isnan (value) ? 0.0f : value) * 0.01f;
    };
    return { amount (drubbRaw), amount (flekRaw), amount (squeezeRaw), amount (tiltRaw) };
}

juce::AudioProcessorEditor* VellotraxAudioProcessor::createEditor()
{
    return new VellotraxAudioProcessorEditor (*this);
}

void VellotraxAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (const auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

bool VellotraxAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("PARAMS"))
        return false;

    auto state = juce::ValueTree::fromXml (*xml);
    readNanValuesAsZero (state);
    addChildrenKeepingCurrentValues (state);
    parameters.replaceState (state);
    writeParameterValuesIntoTree();
    return true;
}

bool VellotraxAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}
} // namespace vellotrax

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new vellotrax::VellotraxAudioProcessor();
}
