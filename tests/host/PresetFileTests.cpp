// The factory .vstpreset files this build wrote, loaded into the built bundle
// through the framework's VST3 hosting, as a host's preset browser loads them.

#include "host/BuiltBundle.h"
#include "host/HostedInstance.h"
#include "host/LoadedModule.h"
#include "tools/presets/FactoryPresets.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

using namespace vellotrax;
using namespace vellotrax::test;

namespace
{
// Checks the factory .vstpreset files the build wrote against factoryPresets() and loads each one
// into the built bundle through JUCE's VST3 hosting. presetFile and contentOf find and read a
// preset's file, and loadPresetFile hands it to the plug-in's VST3 client. componentState and
// savedValues then read back what the component would save, so a load is judged by the resulting
// state and not only by its return value. setOtherValues runs before each load so that every value
// a preset sets differs from the one it replaces. headerSize is the 48 bytes a VST3 preset puts
// before its chunks: the "VST3" tag, a 4-byte version, a 32-character class ID and the 8-byte
// offset of the chunk list.
constexpr size_t headerSize = 48;

juce::File presetFile (const FactoryPreset& preset)
{
    return juce::File (VELLOTRAX_VST3_PRESETS_DIR).getChildFile (juce::String (preset.name) + ".vstpreset");
}

juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock content;
    // The result of loadFileAsData is not checked, so a file that can't be read comes back as an
    // empty block, and the size and header checks in the tests then fail on it.
    file.loadFileAsData (content);
    return content;
}

/** Hands a preset file to the plug-in as a host does; false when it is refused. */
bool loadPresetFile (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& file)
{
    // visitVST3Client is called only when the instance is hosted as a VST3, so for any other
    // format loaded stays false and the load counts as refused.
    struct Loader final : juce::ExtensionsVisitor
    {
        explicit Loader (const juce::MemoryBlock& f) : file (f) {}
        // The whole file, header and chunk list included, goes to setPreset, as a host's preset
        // browser would pass it.
        void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (file); }
        const juce::MemoryBlock& file;
        bool loaded = false;
    } loader (file);
    // getExtensions calls the visitor before it returns, so loaded holds the outcome by the next
    // line.
    plugin.getExtensions (loader);
    return loader.loaded;
}

/** The component's state as the wrapper saves it (our blob and the wrapper's suffix). */
juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    return vst3ComponentState (hostState);
}

/** The four real values the processor holds, read from the state it saves. */
std::vector<double> savedValues (juce::AudioPluginInstance& plugin)
{
    const auto component = componentState (plugin);
    std::vector<double> values;
    // A state that doesn't parse gives an empty vector, and a missing parameter child gives a
    // shorter one; either way the comparison with four expected values fails instead of crashing.
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize()))
        for (const char* id : { "DRUBB", "FLEK", "SQUEEZE", "TILT" })
            if (const auto* child = xml->getChildByAttribute ("id", id))
                values.push_back (child->getDoubleAttribute ("value"));
    return values;
}

std::vector<double> valuesOf (const FactoryPreset& preset)
{
    // Same order as savedValues reads them: DRUBB, FLEK, SQUEEZE, TILT.
    return { preset.drubb, preset.flek, preset.squeeze, preset.tilt };
}

/** Settings that no preset has, so that every value a preset sets shows. */
void setOtherValues (juce::AudioPluginInstance& plugin, bool bypassed)
{
    // Only the first four host parameters are set, all to the same normalized value; Bypass is set
    // on its own so each test can choose it.
    for (int i = 0; i < 4; ++i)
        plugin.getParameters()[i]->setValueNotifyingHost (0.773f);
    plugin.getBypassParameter()->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
}

juce::MemoryBlock chunk (const juce::MemoryBlock& file, size_t offsetField)
{
    const auto* bytes = static_cast<const char*> (file.getData());
    // Reads a chunk-list entry's two little-endian 64-bit fields, the offset at offsetField and
    // the size 8 bytes later, and copies that span of the file; the caller must know both lie
    // inside the file.
    const auto offset = (size_t) juce::ByteOrder::littleEndianInt64 (bytes + offsetField);
    const auto size = (size_t) juce::ByteOrder::littleEndianInt64 (bytes + offsetField + 8);
    return { bytes + offset, size };
}
} // namespace

TEST (PresetFiles, OneFilePerPresetAndNoOthers)
{
    // Only files directly in the folder count: the size check catches extra files that no preset
    // names, and the loop catches a missing one.
    const auto files = juce::File (VELLOTRAX_VST3_PRESETS_DIR).findChildFiles (juce::File::findFiles, false, "*.vstpreset");
    EXPECT_EQ ((size_t) files.size(), factoryPresets().size());
    for (const auto& preset : factoryPresets())
        EXPECT_TRUE (presetFile (preset).existsAsFile()) << preset.name;
}

TEST (PresetFiles, EachLoadsIntoTheBundleAndSetsExactlyItsFourValues)
{
    const auto plugin = loadBundle();
    ASSERT_NE (plugin, nullptr);
    for (const auto& preset : factoryPresets())
    {
        SCOPED_TRACE (preset.name);
        // Bypass on and all four knobs at a value no preset uses, so a preset that leaves any of
        // them alone fails below.
        setOtherValues (*plugin, true);
        const auto file = contentOf (presetFile (preset));
        ASSERT_TRUE (loadPresetFile (*plugin, file));
        // The wrapper's part of the state, as the bundle saves it, holds Bypass off.
        EXPECT_EQ (plugin->getBypassParameter()->getValue(), 0.0f);

        const auto expected = valuesOf (preset);
        // Exact comparison: the saved state must hold the preset's numbers unchanged.
        EXPECT_EQ (savedValues (*plugin), expected);
        // The parameters' text is compared with each value rounded to a whole number, so here the
        // host-side view is checked only to the nearest integer.
        for (int i = 0; i < 4; ++i) // what the host's own parameter objects show
            EXPECT_EQ (plugin->getParameters()[i]->getCurrentValueAsText(), juce::String (juce::roundToInt (expected[(size_t) i])));

        // The chunk list names one chunk, "Comp", right after the header: what the bundle itself saves.
        const auto* bytes = static_cast<const char*> (file.getData());
        // The last 8 bytes of the header give where the chunk list starts.
        const auto listOffset = (size_t) juce::ByteOrder::littleEndianInt64 (bytes + 40);
        // A list with one entry is 8 bytes ("List" and a 32-bit count) plus 20 for the entry
        // (4-byte ID, 8-byte offset, 8-byte size), and it must end the file.
        ASSERT_EQ (file.getSize(), listOffset + 8 + 20);
        EXPECT_EQ (std::string (bytes + listOffset, 4), "List");
        EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + listOffset + 4), 1);
        EXPECT_EQ (std::string (bytes + listOffset + 8, 4), "Comp");
        EXPECT_EQ (juce::ByteOrder::littleEndianInt64 (bytes + listOffset + 12), (juce::int64) headerSize);
        // The entry's offset field lies 12 bytes into the list and its size 8 bytes later; the
        // bytes they point to must equal what the bundle saves right now.
        EXPECT_EQ (chunk (file, listOffset + 12), componentState (*plugin));
    }
}

TEST (PresetFiles, NameTheProcessorsClassId)
{
    LoadedModule module;
    ASSERT_NE (module.factory, nullptr);
    Steinberg::PClassInfo info {};
    // Class 0 of the factory must be the processor, which the category check confirms before its
    // ID is used.
    ASSERT_EQ (module.factory->getClassInfo (0, &info), Steinberg::kResultOk);
    ASSERT_STREQ (info.category, "Audio Module Class");
    // The 16-byte class ID as 32 uppercase hex digits with no separators, the form the preset
    // header holds from byte 8 to byte 39.
    const auto processorId = juce::String::toHexString (info.cid, 16, 0).toUpperCase();

    for (const auto& preset : factoryPresets())
    {
        const auto file = contentOf (presetFile (preset));
        // Checked first, so a short file fails here instead of having its header read past its
        // end.
        ASSERT_GE (file.getSize(), headerSize) << preset.name;
        const auto* bytes = static_cast<const char*> (file.getData());
        EXPECT_EQ (std::string (bytes, 4), "VST3") << preset.name;
        EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), 1) << preset.name;
        EXPECT_EQ (juce::String (bytes + 8, 32), processorId) << preset.name;
    }
}

TEST (PresetFiles, ADamagedFileChangesNoSetting)
{
    const auto good = contentOf (presetFile (factoryPresets().front()));
    // The single-entry list ends the file, so it starts 28 bytes (8 + 20) before the end.
    const auto listOffset = good.getSize() - 28;
    struct Damage
    {
        const char* what;
        std::function<void (juce::MemoryBlock&)> apply;
        bool readerRefuses; // otherwise the wrapper passes it on and our state restore ignores it
    };
    // poke overwrites bytes at offset with the text, without its terminating zero; cut truncates
    // the file to the given size.
    const auto poke = [] (size_t offset, const char* text)
    { return [=] (juce::MemoryBlock& f) { f.copyFrom (text, (int) offset, std::strlen (text)); }; };
    const auto cut = [] (size_t size) { return [=] (juce::MemoryBlock& f) { f.setSize (size); }; };
    // The class-ID case rewrites the last of the 32 ID characters, the offset case the two lowest
    // bytes of the chunk-list offset, the cut-XML case the lowest byte of the component chunk's
    // size at listOffset + 20, and the broken-XML case one character 40 bytes past the first 8
    // bytes of the component state.
    const Damage damages[] {
        { "empty", cut (0), true },
        { "cut inside the header", cut (20), true },
        { "cut before the chunk list", cut (listOffset), true },
        { "cut inside the chunk list", cut (good.getSize() - 5), true },
        { "another format's header", poke (0, "VST2"), true },
        { "another plug-in's class ID", poke (8 + 31, "9"), true },
        { "chunk list offset past the end", poke (40, "\x7f\x7f"), true },
        { "no component chunk", poke (listOffset + 8, "Cont"), true },
        { "component state with a wrong magic", poke (headerSize, "VC3!"), false },
        { "component state cut inside the XML", poke (listOffset + 20, "\x64"), false },
        { "component state with broken XML", poke (headerSize + 8 + 40, "<"), false },
    };

    const auto plugin = loadBundle();
    ASSERT_NE (plugin, nullptr);
    // Bypass off, the value a passed-on preset's wrapper part restores, so the comparison below
    // judges whether the processor's own values changed.
    setOtherValues (*plugin, false);
    const auto before = componentState (*plugin);
    ASSERT_FALSE (before.isEmpty());

    for (const auto& damage : damages)
    {
        SCOPED_TRACE (damage.what);
        // Each damage starts from a fresh copy of the good file, so damages never combine.
        auto file = good;
        damage.apply (file);
        EXPECT_EQ (loadPresetFile (*plugin, file), ! damage.readerRefuses);
        // Refused or passed on, the saved state must stay byte for byte what it was before any
        // damaged load.
        EXPECT_EQ (componentState (*plugin), before);
    }
}
