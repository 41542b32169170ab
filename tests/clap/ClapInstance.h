#pragma once

// A CLAP host of the tests' own, with no framework on its side: it loads a built .clap
// with dlopen, as hosts do, and drives one instance of its plug-in through the C API.

#include "plugin/clap/ClapExtensions.h"
#include "tools/clap/ClapModule.h"

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/plugin-factory.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vellotrax::test
{
/** A value change at a sample of the next block. */
struct ClapValue
{
    clap_id id;
    double value;
    uint32_t time = 0;
};

/** One instance of the module's plug-in, and the host around it. By default the host
    offers no extension at all, as the most minimal host does. */
class ClapInstance
{
public:
    /** Offering the params extension, it counts the plug-in's calls of it; offering the
        thread-check extension, the thread that makes it is the main thread and any other
        the audio thread. */
    explicit ClapInstance (const ClapModule& module, const char* id = "korve.vellotrax", bool withParams = false,
                           bool withThreadCheck = false)
        : offersParams (withParams), offersThreadCheck (withThreadCheck)
    {
        host.host_data = this;
        host.get_extension = [] (const clap_host_t* h, const char* name) -> const void*
        {
            auto& self = *static_cast<ClapInstance*> (h->host_data);
            if (self.offersThreadCheck && std::strcmp (name, CLAP_EXT_THREAD_CHECK) == 0)
                return &self.threadCheck;
            return self.offersParams && std::strcmp (name, CLAP_EXT_PARAMS) == 0 ? &self.hostParams : nullptr;
        };
        host.request_restart = host.request_process = host.request_callback = [] (const clap_host_t*) {};
        if (module.factory != nullptr)
            plugin = module.factory->create_plugin (module.factory, &host, id);
        if (plugin != nullptr && ! plugin->init (plugin))
        {
            plugin->destroy (plugin);
            plugin = nullptr;
        }
    }

    ~ClapInstance()
    {
        if (plugin != nullptr)
            plugin->destroy (plugin);
    }

    ClapInstance (const ClapInstance&) = delete;
    ClapInstance& operator= (const ClapInstance&) = delete;

    [[nodiscard]] bool valid() const { return plugin != nullptr; }

    template <typename Extension>
    [[nodiscard]] const Extension* extension (const char* id) const
    {
        return static_cast<const Extension*> (plugin->get_extension (plugin, id));
    }

    bool activate (double rate, uint32_t minFrames, uint32_t maxFrames)
    {
        return plugin->activate (plugin, rate, minFrames, maxFrames) && plugin->start_processing (plugin);
    }

    void deactivate()
    {
        plugin->stop_processing (plugin);
        plugin->deactivate (plugin);
    }

    /** Processes planar audio (channel after channel) in place, with these changes. */
    clap_process_status process (std::vector<float>& audio, uint32_t channels, const std::vector<ClapValue>& changes = {},
                                 std::optional<double> tempo = 120.0)
    {
        const auto frames = (uint32_t) (audio.size() / channels);
        std::vector<float*> pointers;
        for (uint32_t c = 0; c < channels; ++c)
            pointers.push_back (audio.data() + c * frames);
        clap_audio_buffer_t in {}, out {};
        in.data32 = out.data32 = pointers.data();
        in.channel_count = out.channel_count = channels;

        clap_event_transport_t transport {};
        transport.header = { sizeof transport, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0 };
        transport.flags = tempo ? (uint32_t) CLAP_TRANSPORT_HAS_TEMPO : 0u;
        transport.tempo = tempo.value_or (0.0);

        Events events (changes);
        OutputEvents output;
        clap_process_t data {};
        data.frames_count = frames;
        data.transport = &transport;
        data.audio_inputs = &in;
        data.audio_outputs = &out;
        data.audio_inputs_count = data.audio_outputs_count = 1;
        data.in_events = &events.list;
        data.out_events = &output.list;
        return plugin->process (plugin, &data);
    }

    /** The host's parameter changes applied while not processing; what the plug-in sends back. */
    std::vector<clap_event_param_value_t> flush (const std::vector<ClapValue>& changes = {})
    {
        Events events (changes);
        OutputEvents output;
        extension<clap_plugin_params_t> (CLAP_EXT_PARAMS)->flush (plugin, &events.list, &output.list);
        return output.events;
    }

    [[nodiscard]] double value (clap_id id) const
    {
        double v = -1.0;
        extension<clap_plugin_params_t> (CLAP_EXT_PARAMS)->get_value (plugin, id, &v);
        return v;
    }

    /** The saved state, taken `chunk` bytes a call at most. */
    [[nodiscard]] std::optional<std::string> save (size_t chunk = 1 << 20) const
    {
        struct Sink
        {
            std::string bytes;
            size_t chunk;
        } sink { {}, chunk };
        clap_ostream_t stream { &sink, [] (const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t
                                {
                                    auto& to = *static_cast<Sink*> (s->ctx);
                                    const auto n = std::min<uint64_t> (size, to.chunk);
                                    to.bytes.append (static_cast<const char*> (buffer), n);
                                    return (int64_t) n;
                                } };
        if (! extension<clap_plugin_state_t> (CLAP_EXT_STATE)->save (plugin, &stream))
            return std::nullopt;
        return sink.bytes;
    }

    /** Loads a state, given `chunk` bytes a call at most. */
    bool load (const std::string& bytes, size_t chunk = 1 << 20)
    {
        struct Source
        {
            const std::string& bytes;
            size_t at, chunk;
        } source { bytes, 0, chunk };
        clap_istream_t stream { &source, [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t
                                {
                                    auto& from = *static_cast<Source*> (s->ctx);
                                    const auto n = std::min<uint64_t> ({ size, from.chunk, from.bytes.size() - from.at });
                                    std::memcpy (buffer, from.bytes.data() + from.at, n);
                                    from.at += n;
                                    return (int64_t) n;
                                } };
        return extension<clap_plugin_state_t> (CLAP_EXT_STATE)->load (plugin, &stream);
    }

    clap_host_t host { CLAP_VERSION_INIT, nullptr, "vellotrax-tests", "Korve", "", "1", nullptr, nullptr, nullptr, nullptr };
    const clap_plugin_t* plugin = nullptr;
    const bool offersParams, offersThreadCheck;
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<int> flushRequests { 0 }, valueRescans { 0 };

private:
    clap_host_params_t hostParams {
        [] (const clap_host_t* h, clap_param_rescan_flags flags)
        {
            if ((flags & CLAP_PARAM_RESCAN_VALUES) != 0)
                ++static_cast<ClapInstance*> (h->host_data)->valueRescans;
        },
        [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
        [] (const clap_host_t* h) { ++static_cast<ClapInstance*> (h->host_data)->flushRequests; },
    };

    clap_host_thread_check_t threadCheck {
        [] (const clap_host_t* h) { return std::this_thread::get_id() == static_cast<ClapInstance*> (h->host_data)->mainThread; },
        [] (const clap_host_t* h) { return std::this_thread::get_id() != static_cast<ClapInstance*> (h->host_data)->mainThread; },
    };

    /** The host's input events: parameter values. */
    struct Events
    {
        explicit Events (const std::vector<ClapValue>& changes)
        {
            for (const auto& c : changes)
            {
                clap_event_param_value_t e {};
                e.header = { sizeof e, c.time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
                e.param_id = c.id;
                e.note_id = -1;
                e.port_index = e.channel = e.key = -1;
                e.value = c.value;
                values.push_back (e);
            }
            list.ctx = this;
            list.size = [] (const clap_input_events_t* l) { return (uint32_t) static_cast<Events*> (l->ctx)->values.size(); };
            list.get = [] (const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t*
            {
                auto& v = static_cast<Events*> (l->ctx)->values;
                return i < v.size() ? &v[i].header : nullptr;
            };
        }

        std::vector<clap_event_param_value_t> values;
        clap_input_events_t list {};
    };

    /** What the plug-in sends: values and gestures, each kept in a value event's shape. */
    struct OutputEvents
    {
        OutputEvents()
        {
            list.ctx = this;
            list.try_push = [] (const clap_output_events_t* l, const clap_event_header_t* e)
            {
                clap_event_param_value_t kept {};
                std::memcpy (&kept, e, std::min<size_t> (e->size, sizeof kept));
                static_cast<OutputEvents*> (l->ctx)->events.push_back (kept);
                return true;
            };
        }

        std::vector<clap_event_param_value_t> events;
        clap_output_events_t list {};
    };
};
} // namespace vellotrax::test
