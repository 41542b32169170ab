/*
 * Maps each host call to the name the CLAP headers give it and to the thread it must arrive on, in
 * one constant table indexed by the HostCall value. ruleOf is a plain array lookup, so the table
 * must follow HostCall's order exactly. An enumerator inserted without its entry here shifts every
 * later name and thread onto the wrong call. The array has HostCall::count slots, so a missing
 * entry still compiles and leaves the trailing slots with a null name.
 */
#include "plugin/clap/ClapCalls.h"

#include <array>
#include <cstddef>

namespace vellotrax::clap
{
namespace
{
    using T = CallThread;

    // In the order of HostCall.
    constexpr std::array<CallRule, (std::size_t) HostCall::count> rules { {
        { "clap_plugin.init", T::main },
        { "clap_plugin.destroy", T::main },
        { "clap_plugin.activate", T::main },
        { "clap_plugin.deactivate", T::main },
        { "clap_plugin.start_processing", T::audio },
        { "clap_plugin.stop_processing", T::audio },
        { "clap_plugin.reset", T::audio },
        { "clap_plugin.process", T::audio },
        { "clap_plugin.on_main_thread", T::main },
        { "clap_plugin_params.count", T::main },
        { "clap_plugin_params.get_info", T::main },
        { "clap_plugin_params.get_value", T::main },
        { "clap_plugin_params.value_to_text", T::main },
        { "clap_plugin_params.text_to_value", T::main },
        { "clap_plugin_params.flush", T::audioIfActive },
        { "clap_plugin_state.save", T::main },
        { "clap_plugin_state.load", T::main },
        { "clap_plugin_latency.get", T::main },
        { "clap_plugin_tail.get", T::mainOrAudio },
        { "clap_plugin_audio_ports.count", T::main },
        { "clap_plugin_audio_ports.get", T::main },
        { "clap_plugin_audio_ports_config.count", T::main },
        { "clap_plugin_audio_ports_config.get", T::main },
        { "clap_plugin_audio_ports_config.select", T::main },
        { "clap_plugin_gui.is_api_supported", T::main },
        { "clap_plugin_gui.get_preferred_api", T::main },
        { "clap_plugin_gui.create", T::main },
        { "clap_plugin_gui.destroy", T::main },
        { "clap_plugin_gui.set_scale", T::main },
        { "clap_plugin_gui.get_size", T::main },
        { "clap_plugin_gui.can_resize", T::main },
        { "clap_plugin_gui.get_resize_hints", T::main },
        { "clap_plugin_gui.adjust_size", T::main },
        { "clap_plugin_gui.set_size", T::main },
        { "clap_plugin_gui.set_parent", T::main },
        { "clap_plugin_gui.set_transient", T::main },
        { "clap_plugin_gui.suggest_title", T::main },
        { "clap_plugin_gui.show", T::main },
        { "clap_plugin_gui.hide", T::main },
    } };
} // namespace

const CallRule& ruleOf (HostCall call) noexcept
{
    // No bounds check: call must be below HostCall::count, and passing count itself reads past the
    // end.
    return rules[(std::size_t) call];
}
} // namespace vellotrax::clap
