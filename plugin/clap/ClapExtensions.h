/*
 * Declares, with C linkage, the id strings, structs and function-pointer tables of the
 * audio-ports-config, tail and log extensions, so the plug-in can fill and read them. Hosts match
 * extensions by these exact strings, and both sides read the structs by field position.
 */
#pragma once

// Three CLAP extensions that the CLAP 1.1.1 headers in Debian's dpf-source leave out,
// declared here from the CLAP headers at version 1.1.1 (ext/audio-ports-config.h,
// ext/tail.h and ext/log.h there): the same ids, layouts and calls.

#include <clap/host.h>
#include <clap/plugin.h>
#include <clap/string-sizes.h>

extern "C"
{
static CLAP_CONSTEXPR const char CLAP_EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";

// Field order and types fix the layout the host reads, so no field may be reordered or retyped.
typedef struct clap_audio_ports_config
{
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t input_port_count;
    uint32_t output_port_count;
    bool has_main_input;
    uint32_t main_input_channel_count;
    const char* main_input_port_type;
    bool has_main_output;
    uint32_t main_output_channel_count;
    const char* main_output_port_type;
} clap_audio_ports_config_t;

typedef struct clap_plugin_audio_ports_config
{
    uint32_t (CLAP_ABI* count) (const clap_plugin_t* plugin);
    bool (CLAP_ABI* get) (const clap_plugin_t* plugin, uint32_t index, clap_audio_ports_config_t* config);
    bool (CLAP_ABI* select) (const clap_plugin_t* plugin, clap_id config_id);
} clap_plugin_audio_ports_config_t;

static CLAP_CONSTEXPR const char CLAP_EXT_TAIL[] = "clap.tail";

typedef struct clap_plugin_tail
{
    uint32_t (CLAP_ABI* get) (const clap_plugin_t* plugin);
} clap_plugin_tail_t;

static CLAP_CONSTEXPR const char CLAP_EXT_LOG[] = "clap.log";

// The severity values passed to the host's log call, carried as clap_log_severity.
enum
{
    CLAP_LOG_DEBUG = 0,
    CLAP_LOG_INFO = 1,
    CLAP_LOG_WARNING = 2,
    CLAP_LOG_ERROR = 3,
    CLAP_LOG_FATAL = 4,
    CLAP_LOG_HOST_MISBEHAVING = 5,
    CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};
typedef int32_t clap_log_severity;

typedef struct clap_host_log
{
    void (CLAP_ABI* log) (const clap_host_t* host, clap_log_severity severity, const char* msg);
} clap_host_log_t;
}
