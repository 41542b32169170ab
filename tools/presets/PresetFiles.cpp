/*
 * Builds the bytes of plug-in preset files from a factory preset. processorState runs a fresh
 * processor with the four knob values and saves its state. vst3ComponentState appends the suffix
 * that the VST3 wrapper adds. vstPresetFile wraps that result in a .vstpreset header and chunk
 * list under the class ID from vst3ComponentClassId. The LV2 writer uses processorState on its
 * own.
 */
#include "tools/presets/PresetFiles.h"

#include "plugin/PluginProcessor.h"

namespace vellotrax
{
juce::MemoryBlock processorState (const FactoryPreset& preset)
{
    VellotraxAudioProcessor processor;
    const std::pair<const char*, float> values[] { { "DRUBB", preset.drubb }, { "FLEK", preset.flek },
                                                   { "SQUEEZE", preset.squeeze }, { "TILT", preset.tilt } };
    for (const auto& [id, value] : values)
    {
        auto* parameter = processor.parameters.getParameter (id);
        // The preset values are in the parameter's own range (percent); convertTo0to1 maps them to
        // the normalised value that setValueNotifyingHost takes.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

juce::MemoryBlock vst3ComponentState (const juce::MemoryBlock& processorBlob)
{
    // The wrapper's layout: 8 zero bytes, its private tree, that tree's size, its marker.
    static constexpr const char* marker = "JUCEPrivateData";
    juce::MemoryOutputStream out;
    out.write (processorBlob.getData(), processorBlob.getSize());
    out.writeInt64 (0);
    // Marks where the tree begins, so the size written after it counts the tree's bytes only.
    const auto treeStart = out.getPosition();
    juce::ValueTree privateData (marker);
    privateData.setProperty ("Bypass", false, nullptr);
    privateData.writeToStream (out);
    // The tree's length, from treeStart to the end of writeToStream, written before the marker.
    out.writeInt64 (out.getPosition() - treeStart);
    out << marker;
    return out.getMemoryBlock();
}

juce::String vst3ComponentClassId (const char* manufacturerCode, const char* pluginCode)
{
    // The framework's wrapper puts its own two words before the two codes.
    const auto code = [] (const char* fourCharacters)
    { return juce::String::toHexString (fourCharacters, 4, 0).toUpperCase(); };
    return "ABCDEF019182FAEB" + code (manufacturerCode) + code (pluginCode);
}

juce::MemoryBlock vstPresetFile (const juce::String& classId, const juce::MemoryBlock& componentState)
{
    constexpr int formatVersion = 1;
    // The magic, the version, the 32-character class ID and the 64-bit offset of the chunk list
    // take 48 bytes before the component data.
    constexpr juce::int64 headerSize = 4 + 4 + 32 + 8;
    jassert (classId.length() == 32);

    // Little-endian throughout, as the format's reference reader expects on every platform.
    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (formatVersion);
    out.write (classId.toRawUTF8(), 32);
    const auto componentSize = (juce::int64) componentState.getSize();
    out.writeInt64 (headerSize + componentSize); // where the chunk list starts
    out.write (componentState.getData(), componentState.getSize());
    out.write ("List", 4);
    out.writeInt (1);
    out.write ("Comp", 4);
    // The single chunk entry: ID "Comp", offset 48 right after the header, and the component's
    // size.
    out.writeInt64 (headerSize);
    out.writeInt64 (componentSize);
    return out.getMemoryBlock();
}
} // namespace vellotrax
