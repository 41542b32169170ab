// The audio-ports and audio-ports-config extensions: one main port each way, stereo or mono.

#include "plugin/clap/ClapPlugin.h"

namespace vellotrax::clap
{
namespace
{
    // One layout the host may choose: the same channel count and port type on both the main input
    // and the main output.
    struct PortConfig
    {
        clap_id id;
        const char* name;
        uint32_t channels;
        const char* portType;
    };

    // Each id equals its index here: get reads an entry by index, while select finds one by id.
    constexpr std::array<PortConfig, 2> portConfigs { {
        { 0, "Stereo", 2, CLAP_PORT_STEREO },
        { 1, "Mono", 1, CLAP_PORT_MONO },
    } };

    const PortConfig& configOf (uint32_t channels)
    {
        // Every count other than 1 maps to the stereo entry.
        return channels == 1 ? portConfigs[1] : portConfigs[0];
    }
} // namespace

// The lambdas fill clap_plugin_audio_ports_t's function pointers in its declared order.
const clap_plugin_audio_ports_t ClapPlugin::audioPortsExtension {
    [] (const clap_plugin_t* p, bool)
    {
        // One port in each direction, whatever isInput asks.
        return enter (p, HostCall::portsCount) != nullptr ? 1u : 0u;
    },
    [] (const clap_plugin_t* p, uint32_t index, bool isInput, clap_audio_port_info_t* info)
    {
        auto* self = enter (p, HostCall::portsInfo);
        if (self == nullptr || info == nullptr || index != 0)
            return false;
        *info = {};
        juce::String (isInput ? "Input" : "Output").copyToUTF8 (info->name, sizeof info->name);
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        // Input and output report the same channel count, the one select last chose.
        info->channel_count = self->numChannels;
        info->port_type = configOf (self->numChannels).portType;
        info->in_place_pair = 0;
        return true;
    },
};

const clap_plugin_audio_ports_config_t ClapPlugin::audioPortsConfigExtension {
    [] (const clap_plugin_t* p)
    {
        return enter (p, HostCall::portConfigsCount) != nullptr ? (uint32_t) portConfigs.size() : 0u;
    },
    [] (const clap_plugin_t* p, uint32_t index, clap_audio_ports_config_t* config)
    {
        // The index must be below the table's two entries; a refused call also returns false.
        if (enter (p, HostCall::portConfigsInfo) == nullptr || config == nullptr || index >= portConfigs.size())
            return false;
        const auto& c = portConfigs[index];
        *config = {};
        config->id = c.id;
        juce::String (c.name).copyToUTF8 (config->name, sizeof config->name);
        config->input_port_count = config->output_port_count = 1;
        config->has_main_input = config->has_main_output = true;
        config->main_input_channel_count = config->main_output_channel_count = c.channels;
        config->main_input_port_type = config->main_output_port_type = c.portType;
        return true;
    },
    [] (const clap_plugin_t* p, clap_id configId)
    {
        auto* self = enter (p, HostCall::portConfigsSelect);
        // The layout cannot change while the instance is active; an unknown id also returns false.
        if (self == nullptr || self->active)
            return false;
        for (const auto& c : portConfigs)
        {
            if (c.id == configId)
            {
                self->numChannels = c.channels;
                return true;
            }
        }
        return false;
    },
};
} // namespace vellotrax::clap
