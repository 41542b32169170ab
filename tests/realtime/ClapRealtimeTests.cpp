// The built CLAP module in a host of the tests' own: process, reset and flush on its
// audio thread run as real-time code while the host does a session's work around them.

#include "clap/ClapInstance.h"
#include "host/HostWindow.h"
#include "realtime/Session.h"

#include <gtest/gtest.h>

using namespace vellotrax;
using namespace vellotrax::test;
using namespace vellotrax::test::realtime;

namespace
{
// One CLAP parameter as the host uses it: its id, its value range, and whether its flags mark it
// as the bypass, so events can be built without asking the plug-in again.
struct Parameter
{
    clap_id id;
    double min, max;
    bool bypass;
};

std::vector<Parameter> parametersOf (const ClapInstance& plugin)
{
    const auto* params = plugin.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    std::vector<Parameter> result;
    // Indices whose get_info fails are skipped rather than ending the list, so the result can hold
    // fewer entries than count.
    for (uint32_t i = 0; i < params->count (plugin.plugin); ++i)
    {
        clap_param_info_t info {};
        if (params->get_info (plugin.plugin, i, &info))
            result.push_back ({ info.id, info.min_value, info.max_value, (info.flags & CLAP_PARAM_IS_BYPASS) != 0 });
    }
    return result;
}

/** The host's events for a block: every parameter at its start and again halfway, the bypass at its start. */
std::vector<ClapValue> eventsFor (const std::vector<Parameter>& parameters, size_t block, uint32_t length)
{
    std::vector<ClapValue> events;
    for (const bool secondHalf : { false, true })
    {
        for (size_t p = 0; p < parameters.size(); ++p)
        {
            const auto& parameter = parameters[p];
            // The bypass gets a single event at offset 0, on or off for the whole block; every
            // other parameter gets two.
            if (parameter.bypass)
            {
                if (! secondHalf)
                    events.push_back ({ parameter.id, bypassedAt (block) ? 1.0 : 0.0, 0 });
                continue;
            }
            // The automation value is scaled into the parameter's range: with min -100, max 100
            // and automation 0.25, the value is -100 + 0.25 × 200 = -50.
            const auto value = parameter.min + automation (block, p, secondHalf) * (parameter.max - parameter.min);
            // With a length of 0, as for presets, length / 2 is 0, so both halves land at offset
            // 0.
            events.push_back ({ parameter.id, value, secondHalf ? length / 2 : 0 });
        }
    }
    return events;
}

/** States the host keeps, as a preset list would: saved after setting each on the main thread. */
std::vector<std::string> presetsOf (ClapInstance& plugin, const std::vector<Parameter>& parameters)
{
    std::vector<std::string> presets;
    for (size_t preset = 0; preset < 3; ++preset)
    {
        // Blocks 1, 41 and 81 give three different settings; a failed save is kept as an empty
        // string.
        plugin.flush (eventsFor (parameters, preset * 40 + 1, 0));
        presets.push_back (plugin.save().value_or (std::string()));
    }
    return presets;
}
} // namespace

TEST (RealtimeClap, ASessionPlaysWithNothingBlockingOnTheAudioThread)
{
    const ClapModule module (VELLOTRAX_CLAP_BINARY);
    ASSERT_NE (module.factory, nullptr);
    const HostWindow hostWindow (1200, 1000);

    for (const uint32_t channels : { 2u, 1u })
    {
        SCOPED_TRACE (channels == 2 ? "stereo" : "mono");
        ClapInstance plugin (module, HostOffers { true, true, true });
        ASSERT_TRUE (plugin.valid());
        const auto parameters = parametersOf (plugin);
        const auto presets = presetsOf (plugin, parameters);

        // The window open in the host's, its knobs following the automation.
        const auto* gui = plugin.extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
        clap_window_t window { CLAP_WINDOW_API_X11, {} };
        window.x11 = hostWindow.id();
        ASSERT_TRUE (gui->create (plugin.plugin, CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE (gui->set_parent (plugin.plugin, &window) && gui->show (plugin.plugin));

        const auto* configs = plugin.extension<clap_plugin_audio_ports_config_t> (CLAP_EXT_AUDIO_PORTS_CONFIG);
        // Configuration 0 is selected for the stereo pass and 1 for the mono pass, before
        // activation.
        ASSERT_TRUE (configs->select (plugin.plugin, channels == 2 ? 0 : 1));
        // Activation allows blocks of 1 to maxBlock frames at 48 kHz.
        ASSERT_TRUE (plugin.plugin->activate (plugin.plugin, 48000.0, 1, maxBlock));

        const auto lengths = blockLengths();
        size_t loads = 0, played = 0;
        playWhile ([&]
        {
            plugin.audioThread = std::this_thread::get_id();
            plugin.plugin->start_processing (plugin.plugin);
            const auto* params = plugin.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
            for (size_t block = 0; block < lengths.size(); ++block)
            {
                std::vector<float> audio ((size_t) lengths[block] * channels, 0.25f);
                if (plugin.process (audio, channels, eventsFor (parameters, block, lengths[block]), tempoAt (block)) == CLAP_PROCESS_CONTINUE)
                    ++played;
                // Blocks 499, 999 and so on also reset the plug-in and flush its parameters with
                // no events, mid-session, on the audio thread.
                if (block % 500 == 499)
                {
                    plugin.plugin->reset (plugin.plugin);
                    params->flush (plugin.plugin, nullptr, nullptr);
                }
            }
            plugin.plugin->stop_processing (plugin.plugin);
        },
        [&]
        {
            // The presets are loaded in turn on the main thread while audio plays: loads 0, 1, 2,
            // 3 pick presets 0, 1, 2, 0.
            EXPECT_TRUE (plugin.load (presets[loads++ % presets.size()]));
            EXPECT_TRUE (plugin.save().has_value());
        });

        // Every block must have returned CLAP_PROCESS_CONTINUE.
        EXPECT_EQ (played, lengths.size());
        EXPECT_GT (loads, 0u);
        // The plug-in is deactivated only after playWhile has returned and before its window is
        // destroyed.
        plugin.plugin->deactivate (plugin.plugin);
        gui->destroy (plugin.plugin);
    }
}
