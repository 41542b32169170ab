// Damaged saved states handed to the built bundle as a host restores a project
// (IComponent::setState): none may crash it, change a setting it should not, or
// spoil its sound.

#include "HostileXml.h"
#include "StateText.h"
#include "TestHelpers.h"
#include "host/HostedInstance.h"
#include "host/LoadedModule.h"
#include "tools/DemoLoop.h"

#include <gtest/gtest.h>

using namespace vellotrax;
using namespace vellotrax::test;
using Steinberg::kResultTrue;

namespace
{
using Bytes = std::string;

const Bytes marker = "JUCEPrivateData";

/** The component's part of a host's saved state. */
Bytes componentState (const juce::MemoryBlock& hostState)
{
    const auto component = vst3ComponentState (hostState);
    return Bytes (static_cast<const char*> (component.getData()), component.getSize());
}

/** A host's saved state with other bytes as the component's part. */
juce::MemoryBlock withComponentState (const juce::MemoryBlock& hostState, const Bytes& component)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* element = xml->getChildByName ("IComponent");
    element->deleteAllTextElements();
    element->addTextElement (juce::MemoryBlock (component.data(), component.size()).toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

Bytes int64Bytes (int64_t value)
{
    juce::MemoryOutputStream out;
    out.writeInt64 (value); // little-endian, as the wrapper writes it
    return Bytes (static_cast<const char*> (out.getData()), out.getDataSize());
}

/** The wrapper's layout: our blob, eight zero bytes, its section, the section's length, the marker. */
struct Layout
{
    explicit Layout (const Bytes& state)
        : sectionLength ((size_t) juce::ByteOrder::littleEndianInt64 (state.data() + state.size() - marker.size() - 8)),
          blob (state.substr (0, state.size() - marker.size() - 16 - sectionLength)),
          suffix (state.substr (blob.size()))
    {
    }

    Bytes withLength (int64_t length) const { return blob + suffix.substr (0, suffix.size() - marker.size() - 8) + int64Bytes (length) + marker; }

    size_t sectionLength;
    Bytes blob, suffix;
};

struct DamagedSuffix
{
    const char* damage;
    Bytes bytes;
    bool restoresTheBlob;
};

/** A saved state with its suffix damaged in the ways a cut or shifted file damages it. */
std::vector<DamagedSuffix> damagedSuffixes (const Bytes& state)
{
    const Layout layout (state);
    const auto size = (int64_t) state.size();
    const auto length = (int64_t) layout.sectionLength;
    const auto blobSize = (int64_t) layout.blob.size();
    return {
        { "length huge", layout.withLength (std::numeric_limits<int64_t>::max()), false },
        { "length -1", layout.withLength (-1), false },
        { "length minus the state's size", layout.withLength (-size), false },
        { "length the state's size", layout.withLength (size), false },
        { "length one past what fits", layout.withLength (length + blobSize + 1), false },
        { "length reaching into our blob", layout.withLength (length + blobSize / 2), false },
        // Off by one still fits: the wrapper takes it, and our blob, one byte longer or shorter, is whole.
        { "length one more", layout.withLength (length + 1), true },
        { "length one less", layout.withLength (length - 1), true },
        { "the marker without a section", layout.blob + marker, false },
        { "the suffix alone", layout.suffix, false },
        { "a zero length and the marker alone", int64Bytes (0) + marker, false },
        { "the marker alone", marker, false },
    };
}

/** A private section of trees nested `depth` deep, one child each: five bytes a level
    in the framework's binary form (a type, no properties, one child). */
Bytes deeplyNestedSection (int depth)
{
    const Bytes level { 'a', '\0', '\0', '\1', '\1' }, leaf { 'a', '\0', '\0', '\0' };
    Bytes section;
    section.reserve ((size_t) depth * level.size() + leaf.size());
    for (int i = 0; i < depth; ++i)
        section += level;
    return section + leaf;
}

std::vector<float> settings (juce::AudioPluginInstance& plugin)
{
    std::vector<float> result;
    for (auto* p : plugin.getParameters())
        result.push_back (p->getValue());
    return result;
}

juce::MemoryBlock stateWith (juce::AudioPluginInstance& plugin, std::initializer_list<float> values)
{
    int i = 0;
    for (const float v : values)
        plugin.getParameters()[i++]->setValueNotifyingHost (v);
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state;
}

/** A state the user saved, and the settings in place when a damaged copy of it arrives. */
class DamagedState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (plugin, nullptr);
        saved = stateWith (*plugin, { 0.123f, 0.9f, 0.0f, 0.25f });
        savedSettings = settings (*plugin);
        current = stateWith (*plugin, { 0.6f, 0.05f, 0.75f, 0.5f });
        currentSettings = settings (*plugin);
        ASSERT_NE (savedSettings, currentSettings);
        state = componentState (saved);
        ASSERT_GT (state.size(), marker.size() + 16);
        ASSERT_EQ (state.substr (state.size() - marker.size()), marker);
    }

    /** Restores the damaged bytes, then tells which settings resulted; the current ones come back after. */
    std::vector<float> restore (const Bytes& damaged)
    {
        const auto hostState = withComponentState (saved, damaged);
        plugin->setStateInformation (hostState.getData(), (int) hostState.getSize());
        const auto result = settings (*plugin);
        plugin->setStateInformation (current.getData(), (int) current.getSize());
        return result;
    }

    /** The instance sounds exactly like a fresh one given the current settings. */
    void expectSoundProcessing()
    {
        const auto reference = loadBundle();
        ASSERT_NE (reference, nullptr);
        reference->setStateInformation (current.getData(), (int) current.getSize());
        FixedTempoPlayHead playHead (120.0);
        plugin->setPlayHead (&playHead);
        reference->setPlayHead (&playHead);

        auto audio = makeDemoLoop (hostRate, 120.0, 1);
        auto expected = audio;
        juce::MidiBuffer midi;
        for (int start = 0; start + hostBlockSize <= audio.getNumSamples(); start += hostBlockSize)
        {
            juce::AudioBuffer<float> a (audio.getArrayOfWritePointers(), 2, start, hostBlockSize);
            juce::AudioBuffer<float> e (expected.getArrayOfWritePointers(), 2, start, hostBlockSize);
            plugin->processBlock (a, midi);
            reference->processBlock (e, midi);
        }
        EXPECT_TRUE (identical (audio, expected));
        EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.1f);
        plugin->setPlayHead (nullptr);
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin = loadBundle();
    juce::MemoryBlock saved, current;
    std::vector<float> savedSettings, currentSettings;
    Bytes state;
};
} // namespace

TEST_F (DamagedState, CutAtEveryLengthRestoresAllOrNothing)
{
    // A cut that keeps our blob whole restores it; a shorter one restores nothing,
    // or everything when only the closing tag is cut; never some settings alone.
    const Layout layout (state);
    for (size_t length = 0; length < state.size(); ++length)
    {
        SCOPED_TRACE ("cut to " + std::to_string (length) + " of " + std::to_string (state.size()) + " bytes");
        const auto result = restore (state.substr (0, length));
        const bool restores = length >= layout.blob.size() - 1 || result == savedSettings;
        ASSERT_EQ (result, restores ? savedSettings : currentSettings);
    }
    expectSoundProcessing();
}

TEST_F (DamagedState, SuffixesTakeOnlyWhatFits)
{
    for (const auto& row : damagedSuffixes (state))
        EXPECT_EQ (restore (row.bytes), row.restoresTheBlob ? savedSettings : currentSettings) << row.damage;

    EXPECT_EQ (restore (state), savedSettings) << "the intact state";
    expectSoundProcessing();
}

TEST_F (DamagedState, DeepPrivateSectionsAreRefusedAndOurSettingsStillRestore)
{
    // Once a stack overflow in the host (a million levels) or seconds on its message thread.
    const Layout layout (state);
    for (const int depth : { 1000, 10000, 100000, 1000000 })
    {
        const auto section = deeplyNestedSection (depth);
        const auto damaged = layout.blob + Bytes (8, '\0') + section + int64Bytes ((int64_t) section.size()) + marker;
        EXPECT_EQ (restore (damaged), savedSettings) << depth << " levels";
    }
    expectSoundProcessing();
}

TEST_F (DamagedState, HostileXmlIsRefusedAtOnce)
{
    // Each once held the host's message thread for seconds to hours, or read past its end.
    for (const auto& [what, xml] : hostileStates())
        EXPECT_EQ (restore (stateBlob (xml)), currentSettings) << what;
    expectSoundProcessing();
}

TEST_F (DamagedState, RawComponentKeepsItsStateWhenTheSuffixDoesNotFit)
{
    // The component's own interface, as a host restoring a preset file uses it.
    const LoadedModule module;
    ASSERT_NE (module.factory, nullptr);
    auto* component = module.createComponent();
    ASSERT_NE (component, nullptr);
    ByteStream intact (componentState (current));
    ASSERT_EQ (component->setState (&intact), kResultTrue);
    ByteStream before;
    ASSERT_EQ (component->getState (&before), kResultTrue);

    for (const auto& row : damagedSuffixes (state))
    {
        if (row.restoresTheBlob)
            continue;
        ByteStream damaged (row.bytes), after;
        component->setState (&damaged);
        ASSERT_EQ (component->getState (&after), kResultTrue);
        EXPECT_EQ (after.bytes, before.bytes) << row.damage;
    }
    component->release();
}
