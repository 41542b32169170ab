#pragma once

#include "host/BuiltBundle.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vellotrax::test
{
constexpr double hostRate = 48000.0;
constexpr int hostBlockSize = 512;

/** An instance of the built bundle, loaded and prepared through the framework's VST3 hosting. */
inline std::unique_ptr<juce::AudioPluginInstance> loadBundle()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, builtBundle().getFullPathName());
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
} // namespace vellotrax::test
