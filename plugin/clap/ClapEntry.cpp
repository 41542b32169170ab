// The CLAP entry point and factory: one plug-in, VELLOTRAX, whose id never changes.

#include "plugin/clap/ClapPlugin.h"

#include <clap/entry.h>
#include <clap/plugin-factory.h>

#include <cstring>

#ifndef VELLOTRAX_CLAP_ID
 #error "VELLOTRAX_CLAP_ID must name the plug-in's CLAP id"
#endif

namespace
{
// Null-terminated, as the descriptor's feature list requires.
const char* features[] { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_DISTORTION,
                         CLAP_PLUGIN_FEATURE_STEREO, CLAP_PLUGIN_FEATURE_MONO, nullptr };

// Fields follow the descriptor's declared order; the three empty strings fill its url, manual url
// and support url.
const clap_plugin_descriptor_t descriptor {
    CLAP_VERSION_INIT,
    VELLOTRAX_CLAP_ID,
    JucePlugin_Name,
    JucePlugin_Manufacturer,
    "",
    "",
    "",
    JucePlugin_VersionString,
    "Makes drums hit harder, crackle and breathe",
    features,
};

const clap_plugin_factory_t factory {
    [] (const clap_plugin_factory_t*) { return 1u; },
    [] (const clap_plugin_factory_t*, uint32_t index) { return index == 0 ? &descriptor : nullptr; },
    [] (const clap_plugin_factory_t*, const clap_host_t* host, const char* id) -> const clap_plugin_t*
    {
        // Creation needs a host, the exact id and a CLAP version reported as compatible; anything
        // else gets nullptr.
        if (host == nullptr || id == nullptr || std::strcmp (id, descriptor.id) != 0 || ! clap_version_is_compatible (host->clap_version))
            return nullptr;
        return (new vellotrax::clap::ClapPlugin (host, &descriptor))->plugin();
    },
};
} // namespace

// The exported symbol a host looks up: init always succeeds, deinit does nothing, and only the
// plug-in factory id gets an answer.
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry {
    CLAP_VERSION_INIT,
    [] (const char*) { return true; },
    [] {},
    [] (const char* id) -> const void* { return id != nullptr && std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr; },
};
