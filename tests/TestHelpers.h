#pragma once

#include "plugin/PluginProcessor.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace juce::detail
{
// The framework's own message pump (no header declares it); tests drive it directly
// instead of running a modal loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace vellotrax::test
{
/** A play head that reports a fixed tempo, or no tempo at all. */
class FixedTempoPlayHead final : public juce::AudioPlayHead
{
public:
    explicit FixedTempoPlayHead (std::optional<double> tempo) : bpm (tempo) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        return info;
    }

    std::optional<double> bpm;
};

inline juce::RangedAudioParameter& parameter (VellotraxAudioProcessor& p, const char* id)
{
    return *p.parameters.getParameter (id);
}

/** Sets a parameter to a value in its own units, as a host would. */
inline void setParameter (VellotraxAudioProcessor& p, const char* id, float value)
{
    auto& param = parameter (p, id);
    param.setValueNotifyingHost (param.convertTo0to1 (value));
}

inline float parameterValue (VellotraxAudioProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

/** Points the user's configuration folder (XDG_CONFIG_HOME) at an empty folder of its
    own while it lives; the editor's size choice is kept there. */
class ScopedConfigFolder
{
public:
    ScopedConfigFolder()
    {
        if (const char* value = std::getenv ("XDG_CONFIG_HOME"))
            previous = value;
        folder.createDirectory();
        setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedConfigFolder()
    {
        if (previous)
            setenv ("XDG_CONFIG_HOME", previous->c_str(), 1);
        else
            unsetenv ("XDG_CONFIG_HOME");
        folder.deleteRecursively();
    }

    juce::File sizeSettings() const { return folder.getChildFile ("VELLOTRAX").getChildFile ("editor.settings"); }

    void writeSizeSettings (const juce::String& text) const
    {
        sizeSettings().getParentDirectory().createDirectory();
        sizeSettings().replaceWithText (text);
    }

    /** A settings file as the editor writes it, naming this size. */
    static juce::String sizeSettingsText (const juce::String& percent)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"sizePercent\" val=\""
             + percent + "\"/>\n</PROPERTIES>\n";
    }

private:
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vellotrax-config", {});
    std::optional<std::string> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedConfigFolder)
};

/** Delivers every message waiting on the message thread. */
inline void deliverPendingMessages()
{
    while (juce::detail::dispatchNextMessageOnSystemQueue (true)) {}
}

/** Bit-for-bit equality of two buffers over their common shape. */
inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}
} // namespace vellotrax::test
