#pragma once

#include "host/BuiltBundle.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vellotrax::test
{
constexpr double hostRate = 48000.0;
constexpr int hostBlockSize = 512;

/** The plug-in in that bundle (or of that LV2 URI), loaded through the framework's
    hosting of that format and prepared for stereo. */
inline std::unique_ptr<juce::AudioPluginInstance> loadPrepared (juce::AudioPluginFormat& format, const juce::String& bundleOrUri)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundleOrUri);
    if (types.isEmpty())
        return {};
    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], hostRate, hostBlockSize, error);
    if (instance != nullptr)
    {
        instance->setPlayConfigDetails (2, 2, hostRate, hostBlockSize);
        instance->prepareToPlay (hostRate, hostBlockSize);
    }
    return instance;
}

/** The component's part of the state the framework's VST3 hosting saves: what a VST3 host
    keeps of the plug-in (its settings blob, then the wrapper's own section). */
inline juce::MemoryBlock vst3ComponentState (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        component.fromBase64Encoding (xml->getChildElementAllSubText ("IComponent", {}));
    return component;
}

/** An instance of the built VST3 bundle, loaded and prepared through the framework's VST3 hosting. */
inline std::unique_ptr<juce::AudioPluginInstance> loadBundle()
{
    juce::VST3PluginFormat format;
    return loadPrepared (format, builtBundle().getFullPathName());
}
} // namespace vellotrax::test
