/*
 * Hosts a CLAP plug-in as a framework AudioPluginInstance, so the renderer can drive it like any
 * other processor. create builds a Host that answers the plug-in's queries, then creates the
 * module's first plug-in and initialises it; the constructor wraps each CLAP parameter. A
 * parameter change only marks the value. Changes turns the marked values into input events, which
 * prepareToPlay flushes before activating and processBlock sends with each block. Any refusal or
 * processing error is kept in problem, after which blocks are left untouched.
 */
#include "tools/render/ClapPluginInstance.h"

#include "plugin/clap/ClapExtensions.h"

#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <thread>

namespace vellotrax::render
{
// Given to the plug-in as its clap_host. host_data points back here, so the C callbacks can reach
// the thread-check table and the main thread.
struct ClapPluginInstance::Host
{
    std::shared_ptr<const ClapModule> module;
    // Recorded when create builds the Host, so the thread that creates the instance counts as the
    // main thread.
    const std::thread::id mainThread = std::this_thread::get_id();
    // is_main_thread and is_audio_thread: any thread other than the creator counts as an audio
    // thread.
    clap_host_thread_check_t threadCheck {
        [] (const clap_host_t* h) { return std::this_thread::get_id() == static_cast<const Host*> (h->host_data)->mainThread; },
        [] (const clap_host_t* h) { return std::this_thread::get_id() != static_cast<const Host*> (h->host_data)->mainThread; },
    };
    clap_host_t host { CLAP_VERSION_INIT, this, "vellotrax-render", "Korve", "", "1.0.0",
                       [] (const clap_host_t* h, const char* id) -> const void*
                       {
                           const auto* self = static_cast<const Host*> (h->host_data);
                           // Only the thread-check extension is offered, and every other query
                           // gets nullptr.
                           return std::strcmp (id, CLAP_EXT_THREAD_CHECK) == 0 ? &self->threadCheck : nullptr;
                       },
                       [] (const clap_host_t*) {}, [] (const clap_host_t*) {}, [] (const clap_host_t*) {} };
};

/** One of the plug-in's parameters, normalised as the framework's hosting shows them;
    a change waits for the next block. */
class ClapPluginInstance::Parameter final : public juce::HostedAudioProcessorParameter
{
public:
    Parameter (const clap_param_info_t& i, const clap_plugin_params_t& e, const clap_plugin_t* p)
        : info (i), params (e), plugin (p)
    {
        // If get_value fails, plain stays at the default, so the first value is the default's
        // normalised position.
        double plain = info.default_value;
        params.get_value (plugin, info.id, &plain);
        value = normalised (plain);
    }

    [[nodiscard]] clap_id id() const noexcept { return info.id; }

    /** The value to send, once, after a change. */
    [[nodiscard]] std::optional<double> takeChange() noexcept
    {
        // exchange reads and clears the flag in one step, so each change is reported once; several
        // setValue calls before a block send only the latest value.
        return changed.exchange (false) ? std::optional<double> (plainOf (value.load())) : std::nullopt;
    }

    float getValue() const override { return value; }
    void setValue (float newValue) override
    {
        // Only marks the change; the plug-in hears it at the next prepareToPlay or processBlock.
        value = newValue;
        changed = true;
    }
    float getDefaultValue() const override { return normalised (info.default_value); }
    juce::String getName (int maximumLength) const override { return juce::String (info.name).substring (0, maximumLength); }
    juce::String getLabel() const override { return {}; }
    juce::String getText (float normalisedValue, int maximumLength) const override
    {
        // Zero-filled, so the text stays terminated if value_to_text writes nothing.
        char text[256] {};
        params.value_to_text (plugin, info.id, plainOf (normalisedValue), text, sizeof text);
        return juce::String (text).substring (0, maximumLength);
    }
    float getValueForText (const juce::String& text) const override
    {
        double plain = info.default_value;
        params.text_to_value (plugin, info.id, text.toRawUTF8(), &plain);
        return normalised (plain);
    }
    bool isDiscrete() const override { return (info.flags & CLAP_PARAM_IS_STEPPED) != 0; }
    juce::String getParameterID() const override { return juce::String (info.id); }

private:
    [[nodiscard]] double plainOf (float normalisedValue) const
    {
        // A linear map: for a range of -100 to 100, normalised 0.25 gives -50.
        return info.min_value + (double) normalisedValue * (info.max_value - info.min_value);
    }
    [[nodiscard]] float normalised (double plain) const
    {
        // Plain 0 in -100 to 100 gives 0.5; an empty or inverted range maps every value to 0.
        return info.max_value > info.min_value ? (float) ((plain - info.min_value) / (info.max_value - info.min_value)) : 0.0f;
    }

    // info is a copy; params and plugin are not owned.
    const clap_param_info_t info;
    const clap_plugin_params_t& params;
    const clap_plugin_t* plugin;
    std::atomic<float> value { 0.0f };
    std::atomic<bool> changed { false };
};

/** The parameters changed since they were last sent, as the plug-in's input events. */
struct ClapPluginInstance::Changes
{
    // Taking each change clears its flag, so building a Changes consumes the pending changes;
    // every event has time 0, the start of the block.
    explicit Changes (const std::vector<Parameter*>& parameters)
    {
        for (auto* p : parameters)
        {
            if (const auto plain = p->takeChange())
            {
                clap_event_param_value_t e {};
                e.header = { sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
                e.param_id = p->id();
                e.note_id = -1;
                // Per the CLAP event rules, -1 in note, port, channel and key means the change
                // applies to all of them.
                e.port_index = e.channel = e.key = -1;
                e.value = *plain;
                values.push_back (e);
            }
        }
    }

    std::vector<clap_event_param_value_t> values;
    // ctx points at this Changes, so the list is valid only while this object stays where it is.
    clap_input_events_t list { this, [] (const clap_input_events_t* l) { return (uint32_t) static_cast<Changes*> (l->ctx)->values.size(); },
                               [] (const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t*
                               { return &static_cast<Changes*> (l->ctx)->values[i].header; } };
};

std::unique_ptr<ClapPluginInstance> ClapPluginInstance::create (std::shared_ptr<const ClapModule> module)
{
    // Only the factory's first plug-in, index 0, is used; a missing module, factory or plug-in
    // gives nullptr.
    if (module == nullptr || module->factory == nullptr || module->factory->get_plugin_count (module->factory) < 1)
        return {};
    const auto* descriptor = module->factory->get_plugin_descriptor (module->factory, 0);
    // Created on the heap before create_plugin, so &host->host keeps its address when the
    // unique_ptr moves into the instance.
    auto host = std::make_unique<Host>();
    host->module = module;
    const auto* plugin = descriptor != nullptr ? module->factory->create_plugin (module->factory, &host->host, descriptor->id) : nullptr;
    if (plugin == nullptr)
        return {};
    if (! plugin->init (plugin))
    {
        // A plug-in that fails init is destroyed here, because no instance will own it.
        plugin->destroy (plugin);
        return {};
    }
    return std::unique_ptr<ClapPluginInstance> (new ClapPluginInstance (std::move (host), plugin));
}

ClapPluginInstance::ClapPluginInstance (std::unique_ptr<Host> h, const clap_plugin_t* p)
    : AudioPluginInstance (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo())
                                            .withOutput ("Output", juce::AudioChannelSet::stereo())),
      host (std::move (h)), plugin (p)
{
    if (const auto* params = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS))
    {
        for (uint32_t i = 0; i < params->count (plugin); ++i)
        {
            clap_param_info_t info {};
            if (! params->get_info (plugin, i, &info))
                continue;
            auto parameter = std::make_unique<Parameter> (info, *params, plugin);
            // A raw pointer is kept beside the framework's ownership so Changes can walk the CLAP
            // parameters.
            clapParameters.push_back (parameter.get());
            addHostedParameter (std::move (parameter));
        }
    }
}

ClapPluginInstance::~ClapPluginInstance()
{
    releaseResources();
    plugin->destroy (plugin);
}

template <typename Extension>
const Extension* ClapPluginInstance::extension (const char* id) const
{
    return static_cast<const Extension*> (plugin->get_extension (plugin, id));
}

void ClapPluginInstance::fillInPluginDescription (juce::PluginDescription& description) const
{
    description.name = description.descriptiveName = plugin->desc->name;
    description.manufacturerName = plugin->desc->vendor;
    description.version = plugin->desc->version;
    description.pluginFormatName = "CLAP";
    description.fileOrIdentifier = plugin->desc->id;
    description.numInputChannels = getTotalNumInputChannels();
    description.numOutputChannels = getTotalNumOutputChannels();
}

const juce::String ClapPluginInstance::getName() const
{
    return plugin->desc->name;
}

bool ClapPluginInstance::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto in = layout.getMainInputChannelSet(), out = layout.getMainOutputChannelSet();
    return in == out && (in == juce::AudioChannelSet::stereo() || in == juce::AudioChannelSet::mono());
}

void ClapPluginInstance::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // Deactivates first, so calling prepareToPlay again re-activates with the new rate and block
    // size.
    releaseResources();
    setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);

    // The port configuration with as many channels as the buses have.
    const auto channels = (uint32_t) getTotalNumOutputChannels();
    if (const auto* configs = extension<clap_plugin_audio_ports_config_t> (CLAP_EXT_AUDIO_PORTS_CONFIG))
    {
        for (uint32_t i = 0; i < configs->count (plugin); ++i)
        {
            clap_audio_ports_config_t config {};
            // Each matching configuration is selected in turn, so the last one with that output
            // channel count stays selected.
            if (configs->get (plugin, i, &config) && config.main_output_channel_count == channels)
                configs->select (plugin, config.id);
        }
    }

    // Changes made before now are in place when the plug-in prepares, as with the framework's hosting.
    if (const auto* params = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS))
    {
        const Changes changes (clapParameters);
        clap_output_events_t output { nullptr, [] (const clap_output_events_t*, const clap_event_header_t*) { return true; } };
        params->flush (plugin, &changes.list, &output);
    }

    // The minimum frame count is 1 and the maximum is the block size but at least 1, so a zero
    // block size still activates.
    active = plugin->activate (plugin, sampleRate, 1, (uint32_t) std::max (1, maximumBlockSize));
    if (! active)
        problem = "the CLAP plug-in refused to activate at " + juce::String (sampleRate) + " Hz";
    if (const auto* latency = extension<clap_plugin_latency_t> (CLAP_EXT_LATENCY); latency != nullptr && active)
        setLatencySamples ((int) latency->get (plugin));
}

void ClapPluginInstance::releaseResources()
{
    if (! active)
        return;
    // On an audio thread, as processing started: the one that rendered has gone.
    if (processing)
        std::thread ([this] { plugin->stop_processing (plugin); }).join();
    processing = false;
    plugin->deactivate (plugin);
    active = false;
}

void ClapPluginInstance::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (! active || problem)
        return;
    // start_processing is called on the first block, on the thread that renders. A refusal is
    // recorded in problem, so it is never retried.
    if (! processing && ! (processing = plugin->start_processing (plugin)))
    {
        problem = juce::String ("the CLAP plug-in refused to start processing");
        return;
    }

    // The parameters changed since the last block, at its start.
    const Changes changes (clapParameters);
    clap_output_events_t output { nullptr, [] (const clap_output_events_t*, const clap_event_header_t*) { return true; } };

    clap_event_transport_t transport {};
    // Only the tempo and the playing flag are filled in; every other transport field and flag
    // stays zero.
    transport.header = { sizeof transport, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0 };
    if (auto* transportSource = getPlayHead())
    {
        if (const auto position = transportSource->getPosition())
        {
            if (const auto bpm = position->getBpm())
            {
                transport.flags |= CLAP_TRANSPORT_HAS_TEMPO;
                transport.tempo = *bpm;
            }
            if (position->getIsPlaying())
                transport.flags |= CLAP_TRANSPORT_IS_PLAYING;
        }
    }

    clap_audio_buffer_t audio {};
    audio.data32 = const_cast<float**> (buffer.getArrayOfWritePointers()); // written in place
    audio.channel_count = (uint32_t) buffer.getNumChannels();
    clap_process_t process {};
    process.frames_count = (uint32_t) buffer.getNumSamples();
    process.steady_time = steadyTime;
    process.transport = &transport;
    process.audio_inputs = &audio;
    process.audio_outputs = &audio;
    process.audio_inputs_count = process.audio_outputs_count = 1;
    process.in_events = &changes.list;
    process.out_events = &output;
    // After an error the buffer keeps whatever the plug-in left in it, and every later block is
    // skipped.
    if (plugin->process (plugin, &process) == CLAP_PROCESS_ERROR)
        problem = juce::String ("the CLAP plug-in failed to process a block");
    // Counts frames since the first block: 0, 512, 1024 for 512-frame blocks.
    steadyTime += process.frames_count;
}

double ClapPluginInstance::getTailLengthSeconds() const
{
    const auto* tail = extension<clap_plugin_tail_t> (CLAP_EXT_TAIL);
    // The tail is given in samples, so 48000 at 48 kHz is 1 s; without the extension or a sample
    // rate it is 0.
    return tail != nullptr && getSampleRate() > 0.0 ? (double) tail->get (plugin) / getSampleRate() : 0.0;
}

void ClapPluginInstance::getStateInformation (juce::MemoryBlock& destination)
{
    // reset empties destination before the stream appends to it; without a state extension it
    // stays empty.
    destination.reset();
    juce::MemoryOutputStream out (destination, false);
    clap_ostream_t stream { &out, [] (const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t
                            { return static_cast<juce::MemoryOutputStream*> (s->ctx)->write (data, (size_t) size) ? (int64_t) size : -1; } };
    if (const auto* state = extension<clap_plugin_state_t> (CLAP_EXT_STATE))
        state->save (plugin, &stream);
}

void ClapPluginInstance::setStateInformation (const void* data, int sizeInBytes)
{
    juce::MemoryInputStream in (data, (size_t) std::max (0, sizeInBytes), false);
    clap_istream_t stream { &in, [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t
                            { return static_cast<juce::MemoryInputStream*> (s->ctx)->read (buffer, (int) std::min<uint64_t> (size, 1 << 20)); } };
    const auto* state = extension<clap_plugin_state_t> (CLAP_EXT_STATE);
    // A missing state extension counts as a refusal, the same as a failed load.
    if (state == nullptr || ! state->load (plugin, &stream))
        problem = juce::String ("the CLAP plug-in refused the state");
}
} // namespace vellotrax::render
