#pragma once

// A CLAP host of the tests' own, with no framework on its side: it loads a built .clap
// with dlopen, as hosts do, and drives one instance of its plug-in through the C API.

#include "plugin/clap/ClapExtensions.h"
#include "tools/clap/ClapModule.h"

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/plugin-factory.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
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

/** What the tests' host offers the plug-in. By default nothing, as the most minimal host. */
struct HostOffers
{
    bool params = false;
    // The thread that makes the instance is the main thread, one marked by onAudioThread()
    // the audio thread, and any other neither (as the framework's own thread is).
    bool threadCheck = false;
    bool gui = false, log = false;
    bool acceptsResize = true;
};

/** One instance of the module's plug-in, and the host around it, which records what the
    plug-in asks of it and on which thread. */
class ClapInstance
{
public:
    explicit ClapInstance (const ClapModule& module, HostOffers hostOffers = {}, const char* id = "korve.vellotrax")
        : offers (hostOffers)
    {
        host.host_data = this;
        host.get_extension = [] (const clap_host_t* h, const char* name) -> const void*
        {
            auto& self = *static_cast<ClapInstance*> (h->host_data);
            const std::pair<const char*, const void*> offered[] {
                { CLAP_EXT_THREAD_CHECK, self.offers.threadCheck ? &self.threadCheck : nullptr },
                { CLAP_EXT_PARAMS, self.offers.params ? &self.hostParams : nullptr },
                { CLAP_EXT_GUI, self.offers.gui ? &self.hostGui : nullptr },
                { CLAP_EXT_LOG, self.offers.log ? &self.hostLog : nullptr },
            };
            for (const auto& [offeredName, extension] : offered)
                if (std::strcmp (name, offeredName) == 0)
                    return extension;
            return nullptr;
        };
        host.request_restart = host.request_process = [] (const clap_host_t*) {};
        host.request_callback = [] (const clap_host_t* h)
        {
            auto& self = *static_cast<ClapInstance*> (h->host_data);
            self.record ("request_callback");
            self.callbackRequested = true;
        };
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

    /** Runs `call` on a thread of its own that the host takes for its audio thread. */
    template <typename Call>
    void onAudioThread (Call&& call)
    {
        std::thread thread ([&]
        {
            audioThread = std::this_thread::get_id();
            call();
            audioThread = std::thread::id();
        });
        thread.join();
    }

    /** Answers the plug-in's request_callback, as the host's main thread does. */
    void runCallbacks()
    {
        if (callbackRequested.exchange (false))
            plugin->on_main_thread (plugin);
    }

    /** A call the plug-in made into the host, and the thread it made it on. */
    struct HostCallRecord
    {
        std::string name;
        enum class Thread { main, audio, other } thread;
    };

    [[nodiscard]] std::vector<HostCallRecord> hostCalls() const
    {
        const std::lock_guard<std::mutex> lock (recordLock);
        return calls;
    }

    [[nodiscard]] int count (const std::string& name) const
    {
        const auto all = hostCalls();
        return (int) std::count_if (all.begin(), all.end(), [&] (const auto& c) { return c.name == name; });
    }

    clap_host_t host { CLAP_VERSION_INIT, nullptr, "vellotrax-tests", "Korve", "", "1", nullptr, nullptr, nullptr, nullptr };
    const clap_plugin_t* plugin = nullptr;
    HostOffers offers;
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<std::thread::id> audioThread {};
    std::atomic<bool> callbackRequested { false };
    std::vector<std::string> logged;

private:
    void record (const char* name)
    {
        const auto id = std::this_thread::get_id();
        using T = HostCallRecord::Thread;
        const std::lock_guard<std::mutex> lock (recordLock);
        calls.push_back ({ name, id == mainThread ? T::main : (id == audioThread.load() ? T::audio : T::other) });
    }

    mutable std::mutex recordLock;
    std::vector<HostCallRecord> calls;

    static ClapInstance& of (const clap_host_t* h) { return *static_cast<ClapInstance*> (h->host_data); }

    clap_host_params_t hostParams {
        [] (const clap_host_t* h, clap_param_rescan_flags) { of (h).record ("params.rescan"); },
        [] (const clap_host_t* h, clap_id, clap_param_clear_flags) { of (h).record ("params.clear"); },
        [] (const clap_host_t* h) { of (h).record ("params.request_flush"); },
    };

    clap_host_thread_check_t threadCheck {
        [] (const clap_host_t* h) { return std::this_thread::get_id() == of (h).mainThread; },
        [] (const clap_host_t* h) { return std::this_thread::get_id() == of (h).audioThread.load(); },
    };

    clap_host_gui_t hostGui {
        [] (const clap_host_t* h) { of (h).record ("gui.resize_hints_changed"); },
        [] (const clap_host_t* h, uint32_t, uint32_t)
        {
            of (h).record ("gui.request_resize");
            return of (h).offers.acceptsResize;
        },
        [] (const clap_host_t* h) { of (h).record ("gui.request_show"); return false; },
        [] (const clap_host_t* h) { of (h).record ("gui.request_hide"); return false; },
        [] (const clap_host_t* h, bool) { of (h).record ("gui.closed"); },
    };

    clap_host_log_t hostLog {
        [] (const clap_host_t* h, clap_log_severity, const char* message)
        {
            of (h).record ("log");
            const std::lock_guard<std::mutex> lock (of (h).recordLock);
            of (h).logged.emplace_back (message);
        },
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
            events.reserve (1024); // as a real host's list: nothing allocated on the audio thread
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
