// The built CLAP plug-in as a CLAP host sees it, through the tests' own host (no framework
// on the host's side), and against the built VST3 wherever the two must agree.

#include "TestHelpers.h"
#include "clap/ClapInstance.h"
#include "host/HostWindow.h"
#include "host/HostedInstance.h"
#include "tools/DemoLoop.h"

#include <gtest/gtest.h>

#include <clap/ext/gui.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <thread>

using namespace vellotrax;
using namespace vellotrax::test;

namespace
{
// One module for the whole test binary: the function-local static loads the built .clap on the
// first call and keeps it until exit, so every instance in every test comes from the same loaded
// library, and the loading is done once even if threads call in.
const ClapModule& builtClap()
{
    static const ClapModule module (VELLOTRAX_CLAP_BINARY);
    return module;
}

/** The VST3 parameter id of a parameter id text: its hash, bit 31 cleared. */
clap_id vst3Id (const char* id)
{
    // A base-31 polynomial over the id's bytes, taken unsigned: "A" gives 65, "AB" gives 31 * 65 +
    // 66 = 2081. Unsigned arithmetic wraps for long ids, and the mask keeps the result within 31
    // bits.
    uint32_t h = 0;
    for (const char* c = id; *c != 0; ++c)
        h = 31u * h + (uint32_t) (unsigned char) *c;
    return h & 0x7fffffffu;
}

// Bypass sits after the four knobs, at parameter index 4.
constexpr clap_id bypassId = 0x62797073; // 'byps', as the VST3 wrapper names its Bypass

// What each knob is expected to report: its id text, its display name, its plain range and its
// default.
struct Knob
{
    const char* id;
    const char* name;
    double min, max, defaultValue;
};
// In parameter-index order. Index i here is CLAP parameter i and the VST3's getParameters()[i],
// and knobValues and valuesOf both rely on that order.
constexpr Knob knobs[] { { "DRUBB", "Drubb", 0.0, 100.0, 35.0 }, { "FLEK", "Flek", 0.0, 100.0, 20.0 },
                         { "SQUEEZE", "Squeeze", 0.0, 100.0, 30.0 }, { "TILT", "Tilt", -100.0, 100.0, 0.0 } };

// The four knobs' plain values through the params extension, in knob order. An id the plug-in does
// not answer for reads as -1, because get_value then leaves v as it was.
std::vector<double> knobValues (const ClapInstance& plugin)
{
    std::vector<double> values;
    for (const auto& k : knobs)
        values.push_back (plugin.value (vst3Id (k.id)));
    return values;
}

// Pairs the i-th value with the i-th knob, at sample 0. Fewer values change only the first knobs
// ({ 77.0 } sets DRUBB alone), and at most four values may be given.
std::vector<ClapValue> valuesOf (std::initializer_list<double> plain)
{
    std::vector<ClapValue> changes;
    size_t i = 0;
    for (const double v : plain)
        changes.push_back ({ vst3Id (knobs[i++].id), v });
    return changes;
}

/** The audio in planar order, as the CLAP host hands it over. */
std::vector<float> planar (const juce::AudioBuffer<float>& audio, int channels)
{
    // Channel 0's samples first, then channel 1's, as ClapInstance::process lays its buffer out.
    std::vector<float> samples;
    for (int c = 0; c < channels; ++c)
        samples.insert (samples.end(), audio.getReadPointer (c), audio.getReadPointer (c) + audio.getNumSamples());
    return samples;
}
} // namespace

TEST (ClapPlugin, OffersOnePluginUnderItsLastingIdWithItsFeatures)
{
    const auto& module = builtClap();
    ASSERT_NE (module.factory, nullptr);
    EXPECT_TRUE (clap_version_is_compatible (module.entry->clap_version));
    ASSERT_EQ (module.factory->get_plugin_count (module.factory), 1u);
    // Index 1 lies past the only plug-in, so no descriptor comes back.
    EXPECT_EQ (module.factory->get_plugin_descriptor (module.factory, 1), nullptr);

    const auto* d = module.factory->get_plugin_descriptor (module.factory, 0);
    ASSERT_NE (d, nullptr);
    EXPECT_STREQ (d->id, "korve.vellotrax");
    EXPECT_STREQ (d->name, "VELLOTRAX");
    EXPECT_STREQ (d->vendor, "Korve");
    EXPECT_STREQ (d->version, "1.0.0");
    std::vector<std::string> features;
    for (auto** f = d->features; *f != nullptr; ++f)
        features.emplace_back (*f);
    EXPECT_EQ (features, (std::vector<std::string> { "audio-effect", "distortion", "stereo", "mono" }));

    // An id other than the plug-in's own makes no instance, and ClapInstance reports it as
    // invalid.
    EXPECT_FALSE (ClapInstance (module, {}, "korve.other").valid());
    // Creation with a null host is refused even under the right id.
    EXPECT_EQ (module.factory->create_plugin (module.factory, nullptr, d->id), nullptr);
    EXPECT_EQ (module.entry->get_factory ("clap.other-factory"), nullptr);
}

// Each CLAP parameter is checked against the hosted VST3's parameter of the same index.
TEST (ClapPlugin, ListsTheVst3ParametersWithTheirIdsRangesAndTexts)
{
    ClapInstance plugin (builtClap());
    ASSERT_TRUE (plugin.valid());
    const auto vst3 = loadBundle();
    ASSERT_NE (vst3, nullptr);

    const auto* params = plugin.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    ASSERT_NE (params, nullptr);
    // Four knobs, then Bypass.
    ASSERT_EQ (params->count (plugin.plugin), 5u);
    for (uint32_t i = 0; i < 4; ++i)
    {
        const auto& k = knobs[i];
        SCOPED_TRACE (k.id);
        clap_param_info_t info {};
        ASSERT_TRUE (params->get_info (plugin.plugin, i, &info));
        EXPECT_EQ (info.id, vst3Id (k.id));
        EXPECT_STREQ (info.name, k.name);
        EXPECT_EQ (info.min_value, k.min);
        EXPECT_EQ (info.max_value, k.max);
        EXPECT_EQ (info.default_value, k.defaultValue);
        // Automatable only, so none of the knobs is stepped or a bypass.
        EXPECT_EQ (info.flags, (uint32_t) CLAP_PARAM_IS_AUTOMATABLE);
        EXPECT_EQ (plugin.value (info.id), k.defaultValue);

        // The VST3's text for each value, and its reading of each text.
        auto* vst3Param = vst3->getParameters()[(int) i];
        // 12.3 lies inside every knob's range, including TILT's -100 to 100.
        for (const double plain : { k.min, k.defaultValue, 12.3, k.max })
        {
            char text[64] {};
            ASSERT_TRUE (params->value_to_text (plugin.plugin, info.id, plain, text, sizeof text));
            // The VST3 speaks in normalised values, (plain - min) / (max - min). TILT at 12.3 is
            // (12.3 + 100) / 200 = 0.5615, and both formats must show the same text for it.
            EXPECT_EQ (juce::String (text), vst3Param->getText ((float) ((plain - k.min) / (k.max - k.min)), 64)) << plain;
        }
        // Out-of-range and non-numeric texts too: whatever each format makes of them, the two must
        // agree.
        for (const char* text : { "50", "-20", "1e9", "12.34", "loud" })
        {
            double plain = -1.0;
            ASSERT_TRUE (params->text_to_value (plugin.plugin, info.id, text, &plain));
            // Compared as float, the VST3's own precision for normalised values.
            EXPECT_EQ ((float) ((plain - k.min) / (k.max - k.min)), vst3Param->getValueForText (text)) << text;
        }
    }

    clap_param_info_t bypass {};
    ASSERT_TRUE (params->get_info (plugin.plugin, 4, &bypass));
    EXPECT_EQ (bypass.id, bypassId);
    EXPECT_STREQ (bypass.name, "Bypass");
    EXPECT_EQ (bypass.flags, (uint32_t) (CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_STEPPED));
    // Index 5 is one past Bypass.
    EXPECT_FALSE (params->get_info (plugin.plugin, 5, &bypass));
}

TEST (ClapPlugin, StateRoundTripsInAnyChunksWithItsBypass)
{
    ClapInstance saved (builtClap());
    ASSERT_TRUE (saved.valid());
    auto changes = valuesOf ({ 12.3, 99.0, 0.0, -77.7 });
    changes.push_back ({ bypassId, 1.0 });
    // Flush applies the changes while the instance is not processing, as a host does before
    // activation.
    saved.flush (changes);
    const auto whole = saved.save();
    ASSERT_TRUE (whole.has_value());
    // With one byte a call, the sink takes only part of each write, so the plug-in must keep
    // writing until everything is out. The bytes must match the single-call save exactly.
    EXPECT_EQ (saved.save (1), whole);
    EXPECT_EQ (saved.save (7), whole);

    // The last chunk size hands the whole state over in one read.
    for (const size_t chunk : { (size_t) 1, (size_t) 7, whole->size() })
    {
        ClapInstance restored (builtClap());
        ASSERT_TRUE (restored.load (*whole, chunk));
        // The values come back at float precision: 12.3 reads as 12.3f and -77.7 as -77.7f, while
        // 99 and 0 are exact in float.
        EXPECT_EQ (knobValues (restored), (std::vector<double> { 12.3f, 99.0, 0.0, -77.7f })) << chunk << " bytes a call";
        EXPECT_EQ (restored.value (bypassId), 1.0);
    }
}

namespace
{
// A copy of the block's bytes as a string, so states can be compared byte for byte with the
// CLAP's.
std::string bytesOf (const juce::MemoryBlock& block)
{
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

/** The VST3's component state after these changes, as a host saves it with a project. */
std::string vst3ComponentStateAfter (juce::AudioPluginInstance& vst3, std::initializer_list<float> normalised, bool bypassed)
{
    // Sets only the first normalised.size() parameters; the rest keep their values.
    int i = 0;
    for (const float value : normalised)
        vst3.getParameters()[i++]->setValueNotifyingHost (value);
    vst3.getBypassParameter()->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
    juce::AudioBuffer<float> block (2, 64); // the component hears of the changes in a block
    block.clear();
    juce::MidiBuffer midi;
    vst3.processBlock (block, midi);

    juce::MemoryBlock hostState;
    vst3.getStateInformation (hostState);
    // Only the component part of the host's VST3 state, which is what the CLAP's state is compared
    // with.
    return bytesOf (vst3ComponentState (hostState));
}

/** A project's VST3 state holding these component bytes. */
juce::MemoryBlock vst3HostStateWith (const std::string& component)
{
    // The component bytes go in base64 under an IComponent child of a VST3PluginState element.
    // copyXmlToBinary then turns that element into a block for the hosted VST3's
    // setStateInformation.
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (juce::MemoryBlock (component.data(), component.size()).toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (state, hostState);
    return hostState;
}
} // namespace

TEST (ClapPlugin, StateIsTheVst3ComponentStateAndMovesBothWaysWithTheBypass)
{
    const auto vst3 = loadBundle();
    ASSERT_NE (vst3, nullptr);
    for (const bool bypassed : { true, false })
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "active");
        // Normalised 0.1 to 0.4 give plain 10, 20 and 30, and TILT -100 + 0.4 * 200 = -20, as
        // expected below.
        const auto fromVst3 = vst3ComponentStateAfter (*vst3, { 0.1f, 0.2f, 0.3f, 0.4f }, bypassed);

        ClapInstance clap (builtClap());
        ASSERT_TRUE (clap.load (fromVst3));
        EXPECT_EQ (knobValues (clap), (std::vector<double> { 10.0, 20.0, 30.0, -20.0 }));
        EXPECT_EQ (clap.value (bypassId), bypassed ? 1.0 : 0.0);
        // The CLAP saves back exactly the bytes it loaded from the VST3.
        EXPECT_EQ (clap.save(), fromVst3) << "byte for byte";

        // And back: another CLAP state, read by the VST3 as its own.
        auto changes = valuesOf ({ 50.0, 60.0, 70.0, 80.0 });
        changes.push_back ({ bypassId, bypassed ? 0.0 : 1.0 });
        clap.flush (changes);
        const auto fromClap = clap.save();
        ASSERT_TRUE (fromClap.has_value());
        vst3->setStateInformation (vst3HostStateWith (*fromClap).getData(), (int) vst3HostStateWith (*fromClap).getSize());
        EXPECT_EQ (vst3->getBypassParameter()->getValue(), bypassed ? 0.0f : 1.0f);
        EXPECT_EQ (vst3->getParameters()[3]->getValue(), 0.9f);
        // The VST3, set to the same values and saving its own state, produces exactly the CLAP's
        // bytes.
        EXPECT_EQ (vst3ComponentStateAfter (*vst3, { 0.5f, 0.6f, 0.7f, 0.9f }, ! bypassed), *fromClap);
    }
}

TEST (ClapPlugin, RefusesDamagedAndEmptyStatesAndKeepsItsSettings)
{
    ClapInstance plugin (builtClap());
    ASSERT_TRUE (plugin.valid());
    // Values away from the defaults, so a load that stopped half way would show in knobValues.
    plugin.flush (valuesOf ({ 1.0, 2.0, 3.0, 4.0 }));
    const auto good = *plugin.save();
    const auto before = knobValues (plugin);

    const auto cut = [&] (size_t n) { return good.substr (0, n); };
    std::string lyingLength = good;
    // A byte 16 from the end of the good state.
    lyingLength[good.size() - 16] = '\x7f'; // the private data's length, beyond the state
    std::string otherPrivateData = good;
    otherPrivateData[otherPrivateData.find ("JUCEPrivateData") + 14] = 'b'; // the tree's type, not its end mark
    // The empty state, a short made-up header cut off inside its tree, the first 20 bytes, the
    // lying length, the changed type, and the good state's last 23 bytes behind zeros of the full
    // length.
    const std::string refused[] { "", std::string ("VC2!\x10\0\0\0<PARAMS", 15), cut (20), lyingLength, otherPrivateData,
                                  std::string (good.size() - 23, '\0') + good.substr (good.size() - 23) };
    for (const auto& state : refused)
    {
        EXPECT_FALSE (plugin.load (state)) << state.size() << " bytes";
        EXPECT_EQ (knobValues (plugin), before);
        // Bypass was never set, so any load that reached it would show.
        EXPECT_EQ (plugin.value (bypassId), 0.0);
    }
    // After every refusal, the good state still loads.
    EXPECT_TRUE (plugin.load (good));
}

TEST (ClapPlugin, ReportsItsLatencyWheneverAskedAndItsTail)
{
    ClapInstance plugin (builtClap());
    ASSERT_TRUE (plugin.valid());
    const auto* latency = plugin.extension<clap_plugin_latency_t> (CLAP_EXT_LATENCY);
    // The latency is 48 samples before activation and at both rates. It is a count of samples, not
    // a time.
    EXPECT_EQ (latency->get (plugin.plugin), 48u) << "before activation, as hosts read it to plan the delay";
    for (const double rate : { 44100.0, 96000.0 })
    {
        ASSERT_TRUE (plugin.activate (rate, 1, 512));
        EXPECT_EQ (latency->get (plugin.plugin), 48u) << rate;
        // Three seconds of tail at each rate: 132300 samples at 44100 Hz.
        EXPECT_EQ (plugin.extension<clap_plugin_tail_t> (CLAP_EXT_TAIL)->get (plugin.plugin), (uint32_t) (3 * rate));
        plugin.deactivate();
    }
}

TEST (ClapPlugin, SoundsExactlyLikeTheVst3InStereoAndMono)
{
    for (const int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels == 2 ? "stereo" : "mono");
        ClapInstance clap (builtClap());
        ASSERT_TRUE (clap.valid());
        const auto* configs = clap.extension<clap_plugin_audio_ports_config_t> (CLAP_EXT_AUDIO_PORTS_CONFIG);
        // Configuration 0 is taken as stereo and 1 as mono.
        ASSERT_TRUE (configs->select (clap.plugin, channels == 2 ? 0 : 1));
        ASSERT_TRUE (clap.activate (hostRate, 1, hostBlockSize));

        const auto vst3 = loadBundle();
        ASSERT_NE (vst3, nullptr);
        const auto set = channels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
        // The VST3 is released before its layout changes, then prepared again at the host's rate
        // and block size.
        vst3->releaseResources();
        ASSERT_TRUE (vst3->setBusesLayout ({ { set }, { set } }));
        vst3->prepareToPlay (hostRate, hostBlockSize);
        // The VST3's play head and the CLAP's transport (133.0 passed to process) give both the
        // same tempo.
        FixedTempoPlayHead playHead (133.0);
        vst3->setPlayHead (&playHead);

        auto audio = makeDemoLoop (hostRate, 133.0, 2);
        juce::MidiBuffer midi;
        std::vector<float> clapOutput;
        const int blocks = audio.getNumSamples() / hostBlockSize;
        for (int b = 0; b < blocks; ++b)
        {
            // Automation on the parameters' grid, as both formats carry it: every knob now and then, TILT each
            // block, at the block's start, where the VST3 applies a block's changes.
            const double plain[] { 10.0 * (b % 7), 25.0 * (b % 5), 50.0 * (b % 3), 4.0 * (b % 50) - 100.0 };
            std::vector<ClapValue> changes;
            for (int i = 0; i < 4; ++i)
            {
                changes.push_back ({ vst3Id (knobs[i].id), plain[i] });
                vst3->getParameters()[i]->setValueNotifyingHost ((float) ((plain[i] - knobs[i].min) / (knobs[i].max - knobs[i].min)));
            }
            // The block points into audio without copying. So the CLAP's planar copy must be taken
            // before the VST3 processes the block in place, or the CLAP would be fed the VST3's
            // output.
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), channels, b * hostBlockSize, hostBlockSize);
            auto samples = planar (block, channels);
            ASSERT_EQ (clap.process (samples, (uint32_t) channels, changes, 133.0), CLAP_PROCESS_CONTINUE);
            clapOutput.insert (clapOutput.end(), samples.begin(), samples.end());
            vst3->processBlock (block, midi);
        }

        // By now audio holds the VST3's output, read back in the same block and channel order as
        // clapOutput was built.
        std::vector<float> vst3Output;
        for (int b = 0; b < blocks; ++b)
        {
            const juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), channels, b * hostBlockSize, hostBlockSize);
            const auto samples = planar (block, channels);
            vst3Output.insert (vst3Output.end(), samples.begin(), samples.end());
        }
        EXPECT_EQ (clapOutput, vst3Output);
        // Not silence on both sides: the loop is audible through the effect.
        EXPECT_GT (*std::max_element (clapOutput.begin(), clapOutput.end()), 0.1f);
        clap.deactivate();
    }
}

TEST (ClapPlugin, ABlockLongerThanActivatedSoundsLikeItsPieces)
{
    // The demo loop in two channels, planar, processed below in blocks longer and shorter than
    // activated.
    const auto loop = planar (makeDemoLoop (hostRate, 120.0, 1), 2);
    const auto frames = (uint32_t) (loop.size() / 2);
    ClapInstance whole (builtClap()), pieces (builtClap());
    ASSERT_TRUE (whole.activate (hostRate, 1, 256));
    ASSERT_TRUE (pieces.activate (hostRate, 1, 256));

    auto wholeAudio = loop;
    // One call with the whole loop, far more frames than the 256 activated. The plug-in must split
    // it itself, so that it sounds like the 256-frame pieces below.
    ASSERT_EQ (whole.process (wholeAudio, 2), CLAP_PROCESS_CONTINUE);

    std::vector<float> piecesAudio (loop.size());
    for (uint32_t start = 0; start < frames; start += 256)
    {
        // The last piece is shorter when the loop is not a multiple of 256 frames.
        const auto n = std::min<uint32_t> (256, frames - start);
        std::vector<float> block;
        for (uint32_t c = 0; c < 2; ++c)
            block.insert (block.end(), loop.begin() + c * frames + start, loop.begin() + c * frames + start + n);
        ASSERT_EQ (pieces.process (block, 2), CLAP_PROCESS_CONTINUE);
        for (uint32_t c = 0; c < 2; ++c)
            std::copy_n (block.begin() + c * n, n, piecesAudio.begin() + c * frames + start);
    }
    EXPECT_EQ (wholeAudio, piecesAudio);
}

TEST (ClapPlugin, RefusesWhatAHostGetsWrongAndChangesNothing)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    ClapInstance plugin (builtClap());
    ASSERT_TRUE (plugin.valid());

    // Processing before activation, and activation with what cannot be run.
    std::vector<float> audio (2 * 64, 0.5f);
    // Not activated yet.
    EXPECT_EQ (plugin.process (audio, 2), CLAP_PROCESS_ERROR);
    // Zero, negative, NaN and infinite rates, a zero frame count, and a minimum above the maximum.
    const std::tuple<double, uint32_t, uint32_t> refused[] {
        { 0.0, 1, 512 }, { -48000.0, 1, 512 }, { nan, 1, 512 }, { inf, 1, 512 }, { 48000.0, 0, 0 }, { 48000.0, 513, 512 },
    };
    for (const auto& [rate, minFrames, maxFrames] : refused)
        EXPECT_FALSE (plugin.plugin->activate (plugin.plugin, rate, minFrames, maxFrames)) << rate << " " << minFrames << " " << maxFrames;

    // Activated once only; its port layout stays while active.
    ASSERT_TRUE (plugin.activate (48000.0, 1, 512));
    // Already active.
    EXPECT_FALSE (plugin.plugin->activate (plugin.plugin, 48000.0, 1, 512));
    const auto* configs = plugin.extension<clap_plugin_audio_ports_config_t> (CLAP_EXT_AUDIO_PORTS_CONFIG);
    // The mono configuration cannot be selected while active.
    EXPECT_FALSE (configs->select (plugin.plugin, 1));

    // Unknown ids, values that are not finite or outside the range, times beyond the block.
    const auto before = knobValues (plugin);
    const auto drubb = vst3Id ("DRUBB");
    // An unknown id, NaN and infinity, values just outside DRUBB's 0 to 100, and a change at
    // sample 65 of a 64-frame block.
    EXPECT_EQ (plugin.process (audio, 2, { { 12345, 50.0 }, { drubb, nan }, { drubb, inf }, { drubb, -0.1 },
                                           { drubb, 100.1 }, { drubb, 50.0, 65 } }),
               CLAP_PROCESS_CONTINUE);
    EXPECT_EQ (knobValues (plugin), before);

    // Audio the plug-in was not set up for.
    std::vector<float> mono (64, 0.5f);
    // One channel while activated for the default stereo layout.
    EXPECT_EQ (plugin.process (mono, 1), CLAP_PROCESS_ERROR);

    // A stream that fails part way.
    clap_istream_t failing { nullptr, [] (const clap_istream_t*, void*, uint64_t) -> int64_t { return -1; } };
    EXPECT_FALSE (plugin.extension<clap_plugin_state_t> (CLAP_EXT_STATE)->load (plugin.plugin, &failing));
    EXPECT_EQ (knobValues (plugin), before);
    // Destroyed while still active, as some hosts do: it deactivates first.
}

namespace
{
enum class On
{
    main,
    audio,
    other // a thread the host calls neither, as the framework's own
};

/** Runs `call` on the thread the host names. */
void runOn (ClapInstance& plugin, On thread, const std::function<void()>& call)
{
    // The test's own thread is the one that made the instance, which the host takes for its main
    // thread.
    if (thread == On::main)
        call();
    else if (thread == On::audio)
        plugin.onAudioThread (call);
    else
        std::thread (call).join();
}

/** An instance of a host that tells its threads apart and keeps a log, activated (and processing) or not. */
struct ThreadedHost
{
    // Offers the thread-check and log extensions only: no params and no gui. Activation runs on
    // the main thread, and start_processing on the marked audio thread.
    explicit ThreadedHost (bool activated, bool processing = false) : plugin (builtClap(), HostOffers { false, true, false, true })
    {
        if (activated)
        {
            EXPECT_TRUE (plugin.plugin->activate (plugin.plugin, 48000.0, 1, 512));
        }
        if (processing)
            plugin.onAudioThread ([this] { EXPECT_TRUE (plugin.plugin->start_processing (plugin.plugin)); });
    }

    // Whatever the constructor did: stop_processing on the audio thread first, then deactivate on
    // the main thread.
    ~ThreadedHost()
    {
        plugin.onAudioThread ([this] { plugin.plugin->stop_processing (plugin.plugin); });
        plugin.plugin->deactivate (plugin.plugin);
    }

    ClapInstance plugin;
};
} // namespace

TEST (ClapPlugin, TakesEachCallOnlyOnItsThreadAndLogsWhatItRefuses)
{
    struct Case
    {
        const char* what;
        bool activated, processing;
        On thread;
        bool taken;
    };
    // Flush is taken only on the main thread while inactive, or on the audio thread while active,
    // whether processing or not.
    const Case cases[] {
        { "flush while inactive, on the main thread", false, false, On::main, true },
        { "flush while inactive, on the audio thread", false, false, On::audio, false },
        { "flush while active, on the audio thread, not processing", true, false, On::audio, true },
        { "flush while active, on the audio thread, processing", true, true, On::audio, true },
        { "flush while active, on the main thread", true, false, On::main, false },
        { "flush on a thread that is neither", false, false, On::other, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ThreadedHost host (c.activated, c.processing);
        auto& plugin = host.plugin;
        // Changes DRUBB alone, to 77.
        runOn (plugin, c.thread, [&] { plugin.flush (valuesOf ({ 77.0 })); });
        // 35 is DRUBB's default, left by a refusal.
        EXPECT_EQ (plugin.value (vst3Id ("DRUBB")), c.taken ? 77.0 : 35.0);
        // Each refusal logs once, except on the audio thread, where nothing is logged. A taken
        // flush logs nothing.
        EXPECT_EQ (plugin.count ("log"), c.taken ? 0 : (c.thread == On::audio ? 0 : 1)) << "logged, but never from the audio thread";
    }

    // The calls of the plug-in's life on the wrong thread: refused, and nothing left half done.
    ThreadedHost host (false);
    auto& plugin = host.plugin;
    bool result = true;
    runOn (plugin, On::other, [&] { result = plugin.plugin->activate (plugin.plugin, 48000.0, 1, 512); });
    EXPECT_FALSE (result) << "activation belongs to the main thread";
    ASSERT_TRUE (plugin.plugin->activate (plugin.plugin, 48000.0, 1, 512));

    std::vector<float> audio (2 * 64, 0.5f);
    // The test's thread is the main thread, and the host's thread check says it is not the audio
    // thread.
    EXPECT_EQ (plugin.process (audio, 2), CLAP_PROCESS_ERROR) << "processing belongs to the audio thread";
    clap_process_status status = CLAP_PROCESS_ERROR;
    plugin.onAudioThread ([&] { status = plugin.process (audio, 2); });
    EXPECT_EQ (status, CLAP_PROCESS_CONTINUE);

    // Set beforehand, so that no value afterwards shows save ran and returned nothing.
    std::optional<std::string> saved = std::string ("untouched");
    plugin.onAudioThread ([&] { saved = plugin.save(); });
    EXPECT_FALSE (saved.has_value()) << "the state belongs to the main thread";
    EXPECT_TRUE (plugin.save().has_value());

    // A deactivate refused on the wrong thread leaves the host taking the instance for
    // inactive: its next activation still goes through.
    runOn (plugin, On::other, [&] { plugin.plugin->deactivate (plugin.plugin); });
    EXPECT_TRUE (plugin.plugin->activate (plugin.plugin, 44100.0, 1, 256));
    EXPECT_FALSE (plugin.plugin->activate (plugin.plugin, 44100.0, 1, 256)) << "active already";
    // The refused activate and deactivate on the other thread, and the refused process on the main
    // thread, each leave a log.
    EXPECT_GE (plugin.count ("log"), 3);
    ASSERT_FALSE (plugin.logged.empty());
    // The first refusal since the fresh host, so its message comes first.
    EXPECT_EQ (plugin.logged.front(), "clap_plugin.activate called on the wrong thread: refused");
}

TEST (ClapPlugin, ResetBetweenStopAndStartSoundsLikeANewActivation)
{
    // A loud hit at the block's end, then silence: what the lookahead still holds of the
    // hit, and what rings on, is what a reset must clear.
    std::vector<float> hit (2 * 2048, 0.0f);
    // Alternating ±0.9 over samples 1900 to 2047 of each channel, the last 148 of the 2048-frame
    // block.
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t i = 1900; i < 2048; ++i)
            hit[c * 2048 + i] = (i % 2 == 0) ? 0.9f : -0.9f;
    const std::vector<float> silence (2 * 512, 0.0f);

    // A new instance each time, activated for 2048 frames. It takes the hit, runs `between`, and
    // returns the 512 silent frames processed after it.
    const auto afterTheHit = [&] (const std::function<void (ClapInstance&)>& between)
    {
        ClapInstance plugin (builtClap());
        EXPECT_TRUE (plugin.activate (48000.0, 1, 2048));
        auto audio = hit;
        plugin.process (audio, 2);
        between (plugin);
        audio = silence;
        plugin.process (audio, 2);
        return audio;
    };

    const auto reset = afterTheHit ([] (ClapInstance& p)
    {
        p.plugin->stop_processing (p.plugin);
        p.plugin->reset (p.plugin);
        p.plugin->start_processing (p.plugin);
    });
    const auto reactivated = afterTheHit ([] (ClapInstance& p)
    {
        p.deactivate();
        EXPECT_TRUE (p.activate (48000.0, 1, 2048));
    });
    // Nothing in between. Inside this test the name hides the runOn function.
    const auto runOn = afterTheHit ([] (ClapInstance&) {});

    // A reset must match a full deactivate and activate sample for sample.
    EXPECT_EQ (reset, reactivated);
    EXPECT_EQ (*std::max_element (reset.begin(), reset.end()), 0.0f) << "nothing of the hit plays again";
    EXPECT_GT (*std::max_element (runOn.begin(), runOn.end()), 0.1f) << "the hit does ring on without a reset";
}

TEST (ClapPlugin, AChangeInsideABlockActsAtItsSampleAsBetweenBlocks)
{
    const auto loop = planar (makeDemoLoop (hostRate, 120.0, 1), 2);
    const auto frames = (uint32_t) (loop.size() / 2);
    // Only whole 4096-frame blocks of the loop are processed; any frames left over at its end are
    // not.
    constexpr uint32_t blockSize = 4096;
    const auto drubb = vst3Id ("DRUBB"), tilt = vst3Id ("TILT");

    struct Case
    {
        const char* what;
        std::vector<ClapValue> changes; // in each block, at these times
    };
    // The changes in each case are listed in time order, which the cutting below needs.
    const Case cases[] {
        { "one change", { { drubb, 90.0, 1000 } } },
        { "two at one time", { { drubb, 10.0, 1000 }, { tilt, 60.0, 1000 } } },
        { "at the first and last sample", { { drubb, 80.0, 0 }, { tilt, -50.0, blockSize - 1 } } },
        { "bypass in the middle", { { bypassId, 1.0, 300 }, { bypassId, 0.0, 2500 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ClapInstance whole (builtClap()), split (builtClap());
        ASSERT_TRUE (whole.activate (hostRate, 1, blockSize));
        ASSERT_TRUE (split.activate (hostRate, 1, blockSize));
        std::vector<float> wholeOut, splitOut;
        // Every block carries the same changes. From the second block on, the knob values are
        // already set, while bypass toggles each time.
        for (uint32_t start = 0; start + blockSize <= frames; start += blockSize)
        {
            const auto slice = [&] (uint32_t from, uint32_t to)
            {
                std::vector<float> block;
                for (uint32_t ch = 0; ch < 2; ++ch)
                    block.insert (block.end(), loop.begin() + ch * frames + start + from, loop.begin() + ch * frames + start + to);
                return block;
            };
            auto block = slice (0, blockSize);
            ASSERT_EQ (whole.process (block, 2, c.changes), CLAP_PROCESS_CONTINUE);
            wholeOut.insert (wholeOut.end(), block.begin(), block.end());

            // The same block cut where the changes fall, each change at the start of its piece.
            std::vector<uint32_t> cuts { 0 };
            for (const auto& change : c.changes)
                if (change.time != cuts.back())
                    cuts.push_back (change.time);
            cuts.push_back (blockSize);
            std::vector<std::vector<float>> pieces;
            for (size_t k = 0; k + 1 < cuts.size(); ++k)
            {
                std::vector<ClapValue> atStart;
                for (const auto& change : c.changes)
                    if (change.time == cuts[k])
                        atStart.push_back ({ change.id, change.value, 0 });
                pieces.push_back (slice (cuts[k], cuts[k + 1]));
                ASSERT_EQ (split.process (pieces.back(), 2, atStart), CLAP_PROCESS_CONTINUE);
            }
            // Per channel, every piece's samples of that channel in turn, which rebuilds the
            // block's planar layout to compare with wholeOut.
            for (uint32_t ch = 0; ch < 2; ++ch)
                for (const auto& piece : pieces)
                {
                    const auto n = (std::ptrdiff_t) (piece.size() / 2);
                    splitOut.insert (splitOut.end(), piece.begin() + ch * n, piece.begin() + (ch + 1) * n);
                }
        }
        EXPECT_EQ (wholeOut, splitOut);
    }
}

namespace
{
/** The plug-in's window shown in the host's, once it is there. */
std::optional<HostWindow::Child> showWindow (ClapInstance& plugin, const HostWindow& host)
{
    // An embedded X11 window under the host's window, at scale 1. Any step refused gives nothing.
    // Otherwise it waits up to ten seconds for the child to appear.
    const auto* gui = plugin.extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    clap_window_t window {};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = host.id();
    if (! gui->create (plugin.plugin, CLAP_WINDOW_API_X11, false) || ! gui->set_scale (plugin.plugin, 1.0)
        || ! gui->set_parent (plugin.plugin, &window) || ! gui->show (plugin.plugin))
        return std::nullopt;
    return host.waitForShownChild (std::chrono::seconds (10));
}
} // namespace

TEST (ClapPlugin, ItsWindowOpensInTheHostsWindowPaintedAndGoesAgain)
{
    using namespace std::chrono_literals;
    ClapInstance plugin (builtClap());
    ASSERT_TRUE (plugin.valid());
    const auto* gui = plugin.extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    ASSERT_NE (gui, nullptr);
    // A floating window is refused: the plug-in only embeds.
    EXPECT_FALSE (gui->is_api_supported (plugin.plugin, CLAP_WINDOW_API_X11, true)) << "embedded only";
    EXPECT_FALSE (gui->is_api_supported (plugin.plugin, CLAP_WINDOW_API_WIN32, false));
    // A NaN scale is refused.
    EXPECT_FALSE (gui->set_scale (plugin.plugin, std::numeric_limits<double>::quiet_NaN()));

    const HostWindow host (1200, 1000);
    ASSERT_TRUE (host.valid()) << "no X display: run under xvfb-run";
    const auto child = showWindow (plugin, host);
    ASSERT_TRUE (child.has_value());
    // A second create is refused while the first window exists.
    EXPECT_FALSE (gui->create (plugin.plugin, CLAP_WINDOW_API_X11, false)) << "one window at a time";

    // At the size it reports, one of those its size menu offers, and painted (not one plain colour).
    uint32_t width = 0, height = 0;
    ASSERT_TRUE (gui->get_size (plugin.plugin, &width, &height));
    EXPECT_EQ ((uint32_t) child->width, width);
    EXPECT_EQ ((uint32_t) child->height, height);
    // An aspect of 480 : 404, as in 480 x 404 or 600 x 505.
    EXPECT_EQ (width * 404u, height * 480u);
    EXPECT_GE (width, 480u);
    std::vector<uint32_t> pixels;
    // Painting comes after the window appears, so the pixels are polled for up to ten seconds
    // until more than 16 distinct values show.
    for (const auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;)
    {
        pixels = host.pixels (*child);
        if (std::set<uint32_t> (pixels.begin(), pixels.end()).size() > 16)
            break;
        std::this_thread::sleep_for (50ms);
    }
    ASSERT_GT (std::set<uint32_t> (pixels.begin(), pixels.end()).size(), 16u);

    juce::Image snapshot (juce::Image::RGB, child->width, child->height, false);
    for (int y = 0; y < child->height; ++y)
        for (int x = 0; x < child->width; ++x)
            snapshot.setPixelAt (x, y, juce::Colour ((juce::uint32) (0xff000000u | pixels[(size_t) (y * child->width + x)])));
    const auto file = juce::File (VELLOTRAX_SNAPSHOT_DIR).getChildFile ("clap-window.png");
    file.getParentDirectory().createDirectory();
    // Any older snapshot is deleted before writing, so a failed write leaves none behind.
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (snapshot, out));

    gui->destroy (plugin.plugin);
    EXPECT_TRUE (host.waitForNoChild (10s));
    // With the window destroyed, it has no size to report.
    EXPECT_FALSE (gui->get_size (plugin.plugin, &width, &height));
}

TEST (ClapPlugin, EditsInItsWindowReachTheHostAsGesturesAndValues)
{
    using namespace std::chrono_literals;
    // Offers params only, for the window's request_flush.
    ClapInstance plugin (builtClap(), HostOffers { true });
    ASSERT_TRUE (plugin.valid());
    const HostWindow host (1200, 1000);
    ASSERT_TRUE (host.valid()) << "no X display: run under xvfb-run";
    const auto child = showWindow (plugin, host);
    ASSERT_TRUE (child.has_value());

    // DRUBB's knob, dragged up: the window asks the host to take what it has to send.
    const auto drubb = vst3Id ("DRUBB");
    // The knob's place is given for the 480-wide window and scaled to the window's actual width.
    const double scale = child->width / 480.0;
    // A vertical drag of -60, that is, upwards.
    host.drag (*child, (int) (240 * scale), (int) (142 * scale), (int) (-60 * scale));
    for (const auto end = std::chrono::steady_clock::now() + 10s; plugin.count ("params.request_flush") == 0 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for (20ms);
    ASSERT_GT (plugin.count ("params.request_flush"), 0);
    std::this_thread::sleep_for (200ms); // the release, after the last move

    // With no changes of the host's, flush only collects what the plug-in queued: a gesture begin,
    // values, and a gesture end, all for DRUBB.
    const auto sent = plugin.flush();
    ASSERT_GE (sent.size(), 3u);
    EXPECT_EQ (sent.front().header.type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ (sent.back().header.type, CLAP_EVENT_PARAM_GESTURE_END);
    for (const auto& e : sent)
        EXPECT_EQ (e.param_id, drubb);
    // The value just before the gesture's end is the drag's last.
    const auto& last = sent[sent.size() - 2];
    EXPECT_EQ (last.header.type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_GT (last.value, 35.0);
    // The value sent is the one the plug-in now holds.
    EXPECT_EQ (last.value, plugin.value (drubb));

    // A state the host loads is the host's own: nothing goes back, not even a rescan, also
    // once the window has followed the loaded values.
    ClapInstance other (builtClap());
    other.flush (valuesOf ({ 50.0, 50.0, 50.0, 50.0 }));
    // Counted before the load, so any rescan or request_flush the load caused would show.
    const auto callsBefore = plugin.hostCalls().size();
    ASSERT_TRUE (plugin.load (*other.save()));
    // Time for the open window to follow the loaded values.
    std::this_thread::sleep_for (300ms);
    EXPECT_TRUE (plugin.flush().empty());
    EXPECT_EQ (plugin.hostCalls().size(), callsBefore);
    EXPECT_EQ (knobValues (plugin), (std::vector<double> { 50.0, 50.0, 50.0, 50.0 }));

    plugin.extension<clap_plugin_gui_t> (CLAP_EXT_GUI)->destroy (plugin.plugin);
}

TEST (ClapPlugin, ItsWindowTakesOnlyTheSizesItOffers)
{
    // Offers gui only.
    ClapInstance plugin (builtClap(), HostOffers { false, false, true });
    const HostWindow host (1200, 1000);
    ASSERT_TRUE (host.valid()) << "no X display: run under xvfb-run";
    ASSERT_TRUE (showWindow (plugin, host).has_value());
    const auto* gui = plugin.extension<clap_plugin_gui_t> (CLAP_EXT_GUI);

    EXPECT_FALSE (gui->can_resize (plugin.plugin)) << "sized by its own menu";
    clap_gui_resize_hints_t hints {};
    ASSERT_TRUE (gui->get_resize_hints (plugin.plugin, &hints));
    EXPECT_EQ (hints.aspect_ratio_width * 404u, hints.aspect_ratio_height * 480u);

    // A height of 1 and a width above the largest unscaled size.
    uint32_t width = 1000, height = 1;
    ASSERT_TRUE (gui->adjust_size (plugin.plugin, &width, &height));
    EXPECT_EQ (std::pair (width, height), std::pair (960u, 808u)) << "the offered size nearest to it";

    EXPECT_TRUE (gui->set_size (plugin.plugin, 600, 505));
    ASSERT_TRUE (gui->get_size (plugin.plugin, &width, &height));
    EXPECT_EQ (std::pair (width, height), std::pair (600u, 505u));
    // 601 x 505 is not one of the offered sizes.
    EXPECT_FALSE (gui->set_size (plugin.plugin, 601, 505));
    EXPECT_TRUE (gui->set_size (plugin.plugin, 480, 404));

    // The host's scale multiplies every offered size.
    ASSERT_TRUE (gui->set_scale (plugin.plugin, 2.0));
    ASSERT_TRUE (gui->get_size (plugin.plugin, &width, &height));
    EXPECT_EQ (std::pair (width, height), std::pair (960u, 808u));
    // At scale 2 the offered 600 x 505 becomes 1200 x 1010, and the unscaled size is refused.
    EXPECT_TRUE (gui->set_size (plugin.plugin, 1200, 1010));
    EXPECT_FALSE (gui->set_size (plugin.plugin, 600, 505));
    plugin.extension<clap_plugin_gui_t> (CLAP_EXT_GUI)->destroy (plugin.plugin);
}

TEST (ClapPlugin, ItsWindowAsksTheHostToFollowFromTheMainThreadAndGoesBackWhenRefused)
{
    using namespace std::chrono_literals;
    // The size chosen here is remembered: in a folder of this test's own.
    const juce::TemporaryFile config;
    ASSERT_TRUE (config.getFile().createDirectory());
    // The remembered size goes to this folder while the test runs, and the variable is removed at
    // the end.
    setenv ("XDG_CONFIG_HOME", config.getFile().getFullPathName().toRawUTF8(), 1);

    for (const bool accepted : { true, false })
    {
        SCOPED_TRACE (accepted ? "the host follows" : "the host refuses");
        // Deleted each pass, so every window opens with no remembered size, at 480 wide.
        config.getFile().deleteRecursively();
        // Thread check and gui offered, and the resize accepted or refused by the host as the pass
        // says.
        ClapInstance plugin (builtClap(), HostOffers { false, true, true, false, accepted });
        const HostWindow host (1200, 1000);
        ASSERT_TRUE (host.valid()) << "no X display: run under xvfb-run";
        const auto child = showWindow (plugin, host);
        ASSERT_TRUE (child.has_value());
        ASSERT_EQ (child->width, 480);

        // The size menu on the background, and its second size, 125 %.
        const auto withoutMenu = host.pixels (*child);
        // Clicks the background to open the menu.
        host.click (*child, 8, 60, true);
        ASSERT_TRUE (host.waitForRepaint (*child, withoutMenu, 10s)) << "no menu drawn";
        std::this_thread::sleep_for (300ms); // a menu takes no click in its first quarter second
        // The second entry, 38 pixels below where the menu opened.
        host.click (*child, 30, 60 + 38);
        // The resize waits for the host's callback. Answering it here, from the main thread, has
        // the request_resize made from on_main_thread.
        for (const auto end = std::chrono::steady_clock::now() + 10s; ! plugin.callbackRequested && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for (20ms);
        plugin.runCallbacks();

        // One size chosen, so one request to the host.
        ASSERT_EQ (plugin.count ("gui.request_resize"), 1);
        for (const auto& call : plugin.hostCalls())
        {
            if (call.name.rfind ("gui.", 0) == 0)
            {
                EXPECT_EQ (call.thread, ClapInstance::HostCallRecord::Thread::main) << call.name;
            }
        }

        uint32_t width = 0, height = 0;
        ASSERT_TRUE (plugin.extension<clap_plugin_gui_t> (CLAP_EXT_GUI)->get_size (plugin.plugin, &width, &height));
        // Accepted, the size is 125 % of 480, that is 600. Refused, it goes back to 480.
        EXPECT_EQ (width, accepted ? 600u : 480u) << "a refused size goes back to the host's";
        plugin.extension<clap_plugin_gui_t> (CLAP_EXT_GUI)->destroy (plugin.plugin);
    }
    unsetenv ("XDG_CONFIG_HOME");
}
