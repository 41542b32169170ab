// The state extension. The state is the VST3's component state byte for byte: the
// processor's state, then the framework's private data (the Bypass), so that a project
// moves between the two formats either way with its bypass.

#include "plugin/clap/ClapPlugin.h"

#include <cstring>
#include <optional>

namespace vellotrax::clap
{
namespace
{
    // A saved state is a few hundred bytes: a stream that goes on past this is not one.
    constexpr uint64_t maxStateBytes = 1 << 24;

    constexpr const char* privateDataMark = "JUCEPrivateData";
    const auto markSize = std::strlen (privateDataMark);

    /** What the framework's VST3 wrapper writes after the processor's state. */
    void appendPrivateData (juce::MemoryBlock& state, bool bypassed)
    {
        juce::MemoryOutputStream extra;
        extra.writeInt64 (0);
        juce::ValueTree privateData (privateDataMark);
        privateData.setProperty ("Bypass", juce::var (bypassed), nullptr);
        privateData.writeToStream (extra);
        extra.writeInt64 ((juce::int64) (extra.getDataSize() - sizeof (juce::int64)));
        extra << privateDataMark;
        state.append (extra.getData(), extra.getDataSize());
    }

    struct ComponentState
    {
        juce::MemoryBlock processorState;
        std::optional<bool> bypassed; // none in a state written without the private data
    };

    /** Reads the state as the framework's VST3 wrapper reads it; nothing when it is damaged. */
    std::optional<ComponentState> readComponentState (const juce::MemoryBlock& state)
    {
        const auto* bytes = static_cast<const char*> (state.getData());
        auto size = (uint64_t) state.getSize();
        ComponentState result;

        if (size >= markSize + sizeof (uint64_t) && std::memcmp (bytes + size - markSize, privateDataMark, markSize) == 0)
        {
            uint64_t privateSize = 0;
            std::memcpy (&privateSize, bytes + size - markSize - sizeof (uint64_t), sizeof privateSize);
            privateSize = juce::ByteOrder::swapIfBigEndian (privateSize);

            const auto suffixSize = (uint64_t) (markSize + 2 * sizeof (uint64_t));
            if (size < suffixSize || privateSize > size - suffixSize)
                return std::nullopt;

            size -= privateSize + markSize + sizeof (uint64_t);
            if (privateSize > 0)
            {
                const auto privateData = juce::ValueTree::readFromData (bytes + size, (size_t) privateSize);
                if (! privateData.hasType (privateDataMark))
                    return std::nullopt;
                result.bypassed = (bool) privateData.getProperty ("Bypass", false);
            }
            size -= sizeof (uint64_t);
        }

        if (size == 0)
            return std::nullopt;
        result.processorState.replaceAll (bytes, (size_t) size);
        return result;
    }

    std::optional<juce::MemoryBlock> readWhole (const clap_istream_t& stream)
    {
        juce::MemoryOutputStream state;
        std::array<char, 4096> chunk;
        for (;;)
        {
            const auto n = stream.read (&stream, chunk.data(), chunk.size());
            if (n < 0 || state.getDataSize() + (uint64_t) n > maxStateBytes)
                return std::nullopt;
            if (n == 0)
                return state.getMemoryBlock();
            state.write (chunk.data(), (size_t) n);
        }
    }
} // namespace

const clap_plugin_state_t ClapPlugin::stateExtension {
    [] (const clap_plugin_t* p, const clap_ostream_t* stream)
    {
        auto* self = enter (p, HostCall::stateSave);
        return self != nullptr && stream != nullptr && stream->write != nullptr && self->saveState (*stream);
    },
    [] (const clap_plugin_t* p, const clap_istream_t* stream)
    {
        auto* self = enter (p, HostCall::stateLoad);
        return self != nullptr && stream != nullptr && stream->read != nullptr && self->loadState (*stream);
    },
};

bool ClapPlugin::saveState (const clap_ostream_t& stream)
{
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    appendPrivateData (state, parameters->isBypassed());

    const auto* bytes = static_cast<const char*> (state.getData());
    for (uint64_t written = 0; written < state.getSize();)
    {
        const auto n = stream.write (&stream, bytes + written, state.getSize() - written);
        if (n <= 0)
            return false;
        written += (uint64_t) n;
    }
    return true;
}

bool ClapPlugin::loadState (const clap_istream_t& stream)
{
    const auto bytes = readWhole (stream);
    const auto state = bytes ? readComponentState (*bytes) : std::nullopt;
    if (! state)
        return false;

    // The host's own values, loaded as it asked: nothing to send back, no rescan (the
    // host reads what it loaded). The framework's timers never run beside it.
    const juce::MessageManagerLock lock;
    const ClapParameters::ScopedHostChange fromHost;
    if (! processor->restoreState (state->processorState.getData(), (int) state->processorState.getSize()))
        return false;
    if (state->bypassed)
        parameters->setBypassed (*state->bypassed);
    return true;
}
} // namespace vellotrax::clap
