// The built LV2 bundle loaded through the framework's LV2 hosting, settings moved
// between the VST3 and the LV2 plug-in, and the factory presets' bundle beside it.

#include "host/BuiltBundle.h"
#include "host/HostedInstance.h"
#include "host/InProcess.h"
#include "tools/DemoLoop.h"
#include "tools/presets/PresetFiles.h"

#include <gtest/gtest.h>
#include <regex>

using namespace vellotrax;
using namespace vellotrax::test;

namespace
{
constexpr double rate = hostRate;
constexpr int blockSize = hostBlockSize;
constexpr double tempo = 133.0;
// The order in which values() and savedValues() report the parameters, and in which preset values
// are listed.
constexpr const char* parameterIds[] { "DRUBB", "FLEK", "SQUEEZE", "TILT" };

/** Both formats, kept alive while their instances are. */
struct Formats
{
    // Tests declare Formats before any instance, so the formats outlive the instances they load.
    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;

    std::unique_ptr<juce::AudioPluginInstance> loadVst3() { return loadPrepared (vst3, builtBundle().getFullPathName()); }
    std::unique_ptr<juce::AudioPluginInstance> loadLv2() { return loadPrepared (lv2, builtLv2Bundle().getFullPathName()); }
};

// Matches the name, cut to 100 characters, without regard to case. Returns null when no parameter
// has that name.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100).equalsIgnoreCase (name))
            return p;
    return nullptr;
}

/** Normalised values: the same for both formats, exact in either's units. */
struct Setting
{
    const char* id;
    float normalised;
};

// Ids with no matching parameter are skipped. Values are normalised 0..1.
void apply (juce::AudioPluginInstance& plugin, const std::vector<Setting>& settings)
{
    for (const auto& s : settings)
        if (auto* p = findParameter (plugin, s.id))
            p->setValueNotifyingHost (s.normalised);
}

// TILT maps 0..1 onto -100..100 and the others onto 0..100. For example, TILT 0.75 becomes 50 and
// FLEK 0.25 becomes 25.
std::vector<Change> inOwnUnits (const std::vector<Setting>& settings)
{
    std::vector<Change> changes;
    for (const auto& s : settings)
    {
        const bool bipolar = juce::String (s.id) == "TILT";
        changes.push_back ({ 0, s.id, bipolar ? s.normalised * 200.0f - 100.0f : s.normalised * 100.0f });
    }
    return changes;
}

juce::AudioBuffer<float> renderHosted (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float> audio)
{
    // The playhead reports a fixed 133 BPM. It is detached before it goes out of scope.
    FixedTempoPlayHead playHead (tempo);
    plugin.setPlayHead (&playHead);
    juce::MidiBuffer midi;
    // Only whole blocks are processed. A 1000-sample buffer gets one block, and its last 488
    // samples come back as input. loop() trims the loop so that no partial block is left.
    for (int start = 0; start + blockSize <= audio.getNumSamples(); start += blockSize)
    {
        // The view aliases the copy's first two channels, so processBlock writes into the buffer
        // that is returned.
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, blockSize);
        plugin.processBlock (view, midi);
    }
    plugin.setPlayHead (nullptr);
    return audio;
}

juce::AudioBuffer<float> loop()
{
    auto audio = makeDemoLoop (rate, tempo, 1);
    // Cuts the length to whole blocks. For example, 100000 samples becomes 99840, which is 195
    // blocks of 512.
    audio.setSize (2, audio.getNumSamples() / blockSize * blockSize, true);
    return audio;
}

std::vector<float> values (juce::AudioPluginInstance& plugin)
{
    std::vector<float> result;
    for (const auto* id : parameterIds)
    {
        const auto* p = findParameter (plugin, id);
        // -1 stands for a missing parameter. It lies outside 0..1, so it never matches a real
        // value.
        result.push_back (p != nullptr ? p->getValue() : -1.0f);
    }
    return result;
}

//==============================================================================
// Each format wraps the processor's own blob: the VST3 host state holds it at the
// start of the component's state, the LV2 state as its StateString property.

juce::MemoryBlock vst3ComponentState (const juce::MemoryBlock& hostState, std::unique_ptr<juce::XmlElement>& xml)
{
    // The parsed XML goes back through the out-parameter so that vst3StateWithBlob can write a new
    // component into it.
    xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock component;
    if (xml != nullptr)
        component.fromBase64Encoding (xml->getChildElementAllSubText ("IComponent", {}));
    return component;
}

size_t blobSize (const juce::MemoryBlock& component)
{
    // Reads a little-endian 32-bit count at byte 4 and adds 9, so a count of 100 gives 109. A
    // component of 8 bytes or fewer gives 0.
    return component.getSize() > 8 ? (size_t) juce::ByteOrder::littleEndianInt (component.begin() + 4) + 9 : 0;
}

juce::MemoryBlock blobInVst3State (const juce::MemoryBlock& hostState)
{
    std::unique_ptr<juce::XmlElement> xml;
    const auto component = vst3ComponentState (hostState, xml);
    // std::min keeps the copy inside the component when the count claims more bytes than are
    // there.
    return { component.getData(), std::min (blobSize (component), component.getSize()) };
}

juce::MemoryBlock vst3StateWithBlob (const juce::MemoryBlock& hostState, const juce::MemoryBlock& blob)
{
    std::unique_ptr<juce::XmlElement> xml;
    const auto component = vst3ComponentState (hostState, xml);
    juce::MemoryBlock replaced (blob);
    // The new blob goes first, followed by the wrapper's section unchanged. For example, a
    // 150-byte component with a 109-byte blob keeps its last 41 bytes.
    replaced.append (component.begin() + blobSize (component), component.getSize() - blobSize (component));
    xml->getChildByName ("IComponent")->deleteAllTextElements();
    xml->getChildByName ("IComponent")->addTextElement (replaced.toBase64Encoding());
    juce::MemoryBlock result;
    // Wraps the XML back into the binary form that setStateInformation reads.
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

/** Where the quoted StateString value sits in an LV2 state's text. */
std::smatch findStateString (const std::string& text)
{
    std::smatch match;
    // Captures the text inside the quotes after "StateString>" and any whitespace. The match is
    // empty when the state has no such property.
    std::regex_search (text, match, std::regex (R"re(StateString>\s+"([^"]*)")re"));
    return match;
}

juce::MemoryBlock blobInLv2State (const juce::MemoryBlock& hostState)
{
    const auto text = hostState.toString().toStdString();
    juce::MemoryBlock blob;
    // A state with no StateString gives an empty blob.
    if (const auto match = findStateString (text); ! match.empty())
        blob.fromBase64Encoding (juce::String (match[1].str()));
    return blob;
}

juce::MemoryBlock lv2StateWithBlob (const juce::MemoryBlock& hostState, const juce::MemoryBlock& blob)
{
    auto text = hostState.toString().toStdString();
    if (const auto match = findStateString (text); ! match.empty())
        text.replace ((size_t) match.position (1), (size_t) match.length (1), blob.toBase64Encoding().toStdString());
    return { text.data(), text.size() };
}

//==============================================================================
// Presets as an LV2 host finds them: every bundle in the folders on its search path.

std::unique_ptr<juce::AudioPluginInstance> loadLv2BesidePresets (juce::LV2PluginFormat& format, const juce::File& presetsBundle)
{
    juce::FileSearchPath path;
    // The LV2 host finds bundles by scanning folders, so both the plug-in bundle's folder and the
    // presets' folder go on the path before loading by URI.
    path.add (builtLv2Bundle().getParentDirectory());
    path.add (presetsBundle.getParentDirectory());
    format.searchPathsForPlugins (path, false, false);
    return loadPrepared (format, lv2Uri);
}

/** The program that is the preset of that name, or -1. */
int programNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        if (plugin.getProgramName (i) == name)
            return i;
    return -1;
}

/** The processor's own state, as the plug-in saves it now. */
juce::MemoryBlock savedBlob (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    // For an LV2 instance only, since its saved state is read as LV2 state text.
    return blobInLv2State (state);
}

/** The four values in the processor's own state, as the plug-in saves it now. */
std::vector<double> savedValues (juce::AudioPluginInstance& plugin)
{
    const auto blob = savedBlob (plugin);
    std::vector<double> values;
    // Values are looked up by each child's id attribute. A missing child is skipped, so the vector
    // can be shorter than four and then equals no expected list.
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize()))
        for (const auto* id : parameterIds)
            if (const auto* child = xml->getChildByAttribute ("id", id))
                values.push_back (child->getDoubleAttribute ("value"));
    return values;
}

/** A bundle of presets for the plug-in, one per label, each with that state. */
struct PresetBundle
{
    explicit PresetBundle (const std::vector<std::pair<juce::String, juce::String>>& labelsAndStates)
    {
        // Spaces in a label become hyphens in the subject URN, so "half a state" becomes
        // <urn:vellotrax-test:preset:half-a-state>. rdfs:label keeps the spaces, and that is what
        // programNamed matches. Each state string is inserted as given inside [ ].
        juce::String text;
        for (const auto& [label, state] : labelsAndStates)
            text << "<urn:vellotrax-test:preset:" << label.replaceCharacter (' ', '-') << ">\n"
                 << "    a <http://lv2plug.in/ns/ext/presets#Preset> ;\n"
                 << "    <http://lv2plug.in/ns/lv2core#appliesTo> <" << lv2Uri << "> ;\n"
                 << "    <http://www.w3.org/2000/01/rdf-schema#label> \"" << label << "\" ;\n"
                 << "    <http://lv2plug.in/ns/ext/state#state> [ " << state << " ] .\n\n";
        // Creating the bundle folder also creates the temporary folder above it, which the
        // destructor deletes with everything in it.
        bundle.createDirectory();
        bundle.getChildFile ("manifest.ttl").replaceWithText (text);
    }
    ~PresetBundle() { folder.deleteRecursively(); }

    // Members are initialised before the constructor body runs, so bundle is already set there.
    const juce::File folder = juce::File::createTempFile ("presets");
    const juce::File bundle = folder.getChildFile ("presets.lv2");
};

/** Settings that no preset has, sent to the plug-in as a host sends them: with a block. */
void setOtherValues (juce::AudioPluginInstance& plugin)
{
    // The same value for all four must differ from every preset, which the preset test asserts.
    // The block that follows is what carries the changes to the plug-in.
    apply (plugin, { { "DRUBB", 0.773f }, { "FLEK", 0.773f }, { "SQUEEZE", 0.773f }, { "TILT", 0.773f } });
    renderHosted (plugin, juce::AudioBuffer<float> (2, blockSize));
}
} // namespace

TEST (HostedLv2, LoadsUnderItsUriWithLatency48)
{
    Formats formats;
    const auto plugin = formats.loadLv2();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "VELLOTRAX");
    EXPECT_EQ (plugin->getPluginDescription().fileOrIdentifier, lv2Uri);
    renderHosted (*plugin, juce::AudioBuffer<float> (2, blockSize)); // the latency port is read as it runs
    EXPECT_EQ (plugin->getLatencySamples(), 48);
    for (const auto* id : parameterIds)
        EXPECT_NE (findParameter (*plugin, id), nullptr) << id;
}

TEST (HostedLv2, SoundsExactlyLikeTheProcessorInProcess)
{
    const std::vector<Setting> cases[] {
        {},
        { { "FLEK", 0.75f } },
        { { "DRUBB", 1.0f }, { "FLEK", 0.25f }, { "SQUEEZE", 0.5f }, { "TILT", 0.0f } },
        { { "DRUBB", 0.0f }, { "FLEK", 1.0f }, { "SQUEEZE", 1.0f }, { "TILT", 0.75f } },
    };
    const auto input = loop();
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (i);
        // A fresh format and instance for each case, so no setting carries over from the one
        // before.
        Formats formats;
        const auto plugin = formats.loadLv2();
        ASSERT_NE (plugin, nullptr);
        apply (*plugin, cases[i]);
        const auto hosted = renderHosted (*plugin, input);
        // The reference renders the same input with the same settings, converted to the
        // processor's own units.
        EXPECT_TRUE (identical (hosted, renderInProcess (input, rate, blockSize, tempo, inOwnUnits (cases[i]))));
        EXPECT_EQ (plugin->getLatencySamples(), 48);
    }
}

TEST (HostedLv2, SettingsSavedInOneFormatRestoreInTheOther)
{
    const std::vector<Setting> settings { { "DRUBB", 0.25f }, { "FLEK", 0.5f }, { "SQUEEZE", 1.0f }, { "TILT", 0.25f } };
    const auto input = loop();

    Formats formats;
    for (const bool fromVst3 : { true, false })
    {
        SCOPED_TRACE (fromVst3 ? "VST3 to LV2" : "LV2 to VST3");
        auto source = fromVst3 ? formats.loadVst3() : formats.loadLv2();
        auto target = fromVst3 ? formats.loadLv2() : formats.loadVst3();
        ASSERT_NE (source, nullptr);
        ASSERT_NE (target, nullptr);
        apply (*source, settings);
        const auto sourceOut = renderHosted (*source, input); // the LV2 host sends parameter changes as it runs

        juce::MemoryBlock saved, targetState;
        source->getStateInformation (saved);
        target->getStateInformation (targetState);
        // Each format's wrapper must hold exactly the bytes the processor alone saves for these
        // settings, so both formats carry the same blob.
        const auto blob = fromVst3 ? blobInVst3State (saved) : blobInLv2State (saved);
        EXPECT_EQ (blob, stateInProcess (inOwnUnits (settings)));

        // The target's own saved state serves as the template: its wrapper stays and only the blob
        // is swapped.
        const auto converted = fromVst3 ? lv2StateWithBlob (targetState, blob) : vst3StateWithBlob (targetState, blob);
        target->setStateInformation (converted.getData(), (int) converted.getSize());

        const auto targetOut = renderHosted (*target, input);
        // Normalised values must match, and the audio must match sample for sample.
        EXPECT_EQ (values (*target), values (*source));
        EXPECT_TRUE (identical (targetOut, sourceOut));
    }
}

TEST (HostedLv2Presets, EachIsAProgramThatSetsExactlyItsFourValues)
{
    juce::LV2PluginFormat format;
    const auto plugin = loadLv2BesidePresets (format, juce::File (VELLOTRAX_LV2_PRESETS_BUNDLE));
    ASSERT_NE (plugin, nullptr);
    for (const auto& preset : factoryPresets())
    {
        SCOPED_TRACE (preset.name);
        const auto program = programNamed (*plugin, preset.name);
        ASSERT_GE (program, 0);
        const std::vector<double> expected { preset.drubb, preset.flek, preset.squeeze, preset.tilt };
        // Moving all four away first, and asserting that they differ, shows that the program
        // change below is what sets them.
        setOtherValues (*plugin);
        ASSERT_NE (savedValues (*plugin), expected);

        plugin->setCurrentProgram (program);
        renderHosted (*plugin, juce::AudioBuffer<float> (2, blockSize)); // the plug-in tells the host its new values
        EXPECT_EQ (savedValues (*plugin), expected);
        for (size_t i = 0; i < expected.size(); ++i) // what the host's own parameter objects show
            EXPECT_EQ (findParameter (*plugin, parameterIds[i])->getCurrentValueAsText(), juce::String (juce::roundToInt (expected[i])));
    }
}

TEST (HostedLv2Presets, ADamagedPresetChangesNoSetting)
{
    // Builds the StateString statement that goes inside a preset's state node.
    const auto stateString = [] (const juce::String& literal) { return "<" + juce::String (lv2Uri) + ":StateString> " + literal; };
    const auto goodBlob = processorState (factoryPresets().front());
    const juce::MemoryBlock cutBlob (goodBlob.getData(), goodBlob.getSize() / 2);
    // Each preset is damaged in one way: text that is not base64, an empty string, half a blob,
    // base64 made with Base64::toBase64 instead of MemoryBlock's own encoding, the wrong datatype,
    // no state property, or a program that does not exist.
    const std::vector<std::pair<juce::String, juce::String>> damages {
        { "not base64", stateString ("\"*not base64*\"") },
        { "empty", stateString ("\"\"") },
        { "half a state", stateString ("\"" + cutBlob.toBase64Encoding() + "\"") },
        { "plain base64", stateString ("\"" + juce::Base64::toBase64 (goodBlob.getData(), goodBlob.getSize()) + "\"") },
        // lilv hands a literal of any datatype but its own few as an atom:Literal, not the atom:String asked for.
        { "typed as a string", stateString ("\"" + goodBlob.toBase64Encoding() + "\"^^<http://www.w3.org/2001/XMLSchema#string>") },
        { "no state property", "<" + juce::String (lv2Uri) + ":Other> \"1\"" },
        { "a program there is not", "<" + juce::String (lv2Uri) + ":Program> \"5\"^^<http://www.w3.org/2001/XMLSchema#int>" },
    };
    const PresetBundle damaged (damages);

    juce::LV2PluginFormat format;
    const auto plugin = loadLv2BesidePresets (format, damaged.bundle);
    ASSERT_NE (plugin, nullptr);
    setOtherValues (*plugin);
    // Every damaged preset must leave the saved blob byte for byte as it is here.
    const auto before = savedBlob (*plugin);
    ASSERT_FALSE (before.isEmpty());

    // The presets are applied one after another on one instance. Since none may change anything,
    // each is compared with the same blob.
    for (const auto& [label, state] : damages)
    {
        SCOPED_TRACE (label);
        const auto program = programNamed (*plugin, label);
        ASSERT_GE (program, 0);
        plugin->setCurrentProgram (program);
        // A block lets any change the program made reach the state before it is read.
        renderHosted (*plugin, juce::AudioBuffer<float> (2, blockSize));
        EXPECT_EQ (savedBlob (*plugin), before);
    }
}
