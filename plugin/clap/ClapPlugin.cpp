// The framework's Linux message thread needs its X declarations.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "plugin/clap/ClapPlugin.h"

#include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vellotrax::clap
{
namespace
{
    // A saved state is a few hundred bytes: a stream that goes on past this is not one.
    constexpr uint64_t maxStateBytes = 1 << 24;
} // namespace

//==============================================================================
/** The host's transport for the block, moved on to the start of each piece of a long one. */
class ClapPlugin::PlayHead final : public juce::AudioPlayHead
{
public:
    void set (const clap_event_transport_t* transport, double rate, uint32_t offset)
    {
        position = {};
        if (transport == nullptr)
            return;

        PositionInfo info;
        const auto flags = transport->flags;
        const auto tempo = (flags & CLAP_TRANSPORT_HAS_TEMPO) != 0 ? std::optional<double> (transport->tempo) : std::nullopt;
        if (tempo)
            info.setBpm (*tempo);
        info.setIsPlaying ((flags & CLAP_TRANSPORT_IS_PLAYING) != 0);
        info.setIsRecording ((flags & CLAP_TRANSPORT_IS_RECORDING) != 0);
        info.setIsLooping ((flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0);

        const auto elapsedSeconds = (double) offset / rate;
        if ((flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) != 0)
        {
            const auto seconds = (double) transport->song_pos_seconds / (double) CLAP_SECTIME_FACTOR + elapsedSeconds;
            info.setTimeInSeconds (seconds);
            info.setTimeInSamples ((int64_t) std::llround (seconds * rate));
        }
        if ((flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0)
        {
            info.setPpqPosition ((double) transport->song_pos_beats / (double) CLAP_BEATTIME_FACTOR
                                 + (tempo ? elapsedSeconds * *tempo / 60.0 : 0.0));
            info.setPpqPositionOfLastBarStart ((double) transport->bar_start / (double) CLAP_BEATTIME_FACTOR);
            info.setBarCount (transport->bar_number);
        }
        if ((flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) != 0)
            info.setTimeSignature (TimeSignature { transport->tsig_num, transport->tsig_denom });

        position = info;
    }

    juce::Optional<PositionInfo> getPosition() const override { return position; }

private:
    juce::Optional<PositionInfo> position;
};

struct ClapPlugin::MessageThread
{
   #if JUCE_LINUX || JUCE_BSD
    juce::SharedResourcePointer<juce::detail::MessageThread> thread;
   #endif
};

//==============================================================================
const std::array<ClapPlugin::PortConfig, 2> ClapPlugin::portConfigs { {
    { 0, "Stereo", 2, CLAP_PORT_STEREO },
    { 1, "Mono", 1, CLAP_PORT_MONO },
} };

ClapPlugin& ClapPlugin::from (const clap_plugin_t* p)
{
    return *static_cast<ClapPlugin*> (p->plugin_data);
}

ClapPlugin::ClapPlugin (const clap_host_t* h, const clap_plugin_descriptor_t* descriptor)
    : host (h), messageThread (std::make_unique<MessageThread>()), playHead (std::make_unique<PlayHead>())
{
    clapPlugin.desc = descriptor;
    clapPlugin.plugin_data = this;
    clapPlugin.init = [] (const clap_plugin_t* p) { return from (p).init(); };
    clapPlugin.destroy = [] (const clap_plugin_t* p)
    {
        auto& self = from (p);
        if (self.active) // a host that destroys an active instance still gets a clean end
            self.deactivate();
        delete &self;
    };
    clapPlugin.activate = [] (const clap_plugin_t* p, double rate, uint32_t minFrames, uint32_t maxFrames)
    { return from (p).activate (rate, minFrames, maxFrames); };
    clapPlugin.deactivate = [] (const clap_plugin_t* p) { from (p).deactivate(); };
    clapPlugin.start_processing = [] (const clap_plugin_t* p) { return from (p).startProcessing(); };
    clapPlugin.stop_processing = [] (const clap_plugin_t* p) { from (p).stopProcessing(); };
    clapPlugin.reset = [] (const clap_plugin_t* p) { from (p).reset(); };
    clapPlugin.process = [] (const clap_plugin_t* p, const clap_process_t* data)
    { return data != nullptr ? from (p).process (*data) : CLAP_PROCESS_ERROR; };
    clapPlugin.get_extension = [] (const clap_plugin_t* p, const char* id) { return id != nullptr ? from (p).extension (id) : nullptr; };
    clapPlugin.on_main_thread = [] (const clap_plugin_t*) {};
}

ClapPlugin::~ClapPlugin()
{
    if (processor != nullptr)
        processor->removeListener (this);
}

bool ClapPlugin::init()
{
    if (processor != nullptr)
        return false;

    if (host->get_extension != nullptr)
    {
        hostParams = static_cast<const clap_host_params_t*> (host->get_extension (host, CLAP_EXT_PARAMS));
        hostThreadCheck = static_cast<const clap_host_thread_check_t*> (host->get_extension (host, CLAP_EXT_THREAD_CHECK));
        if (hostThreadCheck != nullptr && (hostThreadCheck->is_main_thread == nullptr || hostThreadCheck->is_audio_thread == nullptr))
            hostThreadCheck = nullptr;
        if (hostParams != nullptr && hostParams->request_flush == nullptr)
            hostParams = nullptr;
    }

    processor.reset (createPluginFilter());
    parameters = std::make_unique<ClapParameters> (*processor);
    window = std::make_unique<ClapEditor> (*processor, host);
    processor->addListener (this);
    noMidi.ensureSize (1);
    return true;
}

bool ClapPlugin::isMainThread() const
{
    return hostThreadCheck == nullptr || hostThreadCheck->is_main_thread (host);
}

bool ClapPlugin::isAudioThread() const
{
    return hostThreadCheck == nullptr || hostThreadCheck->is_audio_thread (host);
}

//==============================================================================
bool ClapPlugin::activate (double rate, uint32_t minFrames, uint32_t maxFrames)
{
    if (processor == nullptr || active || ! isMainThread())
        return false;
    if (! std::isfinite (rate) || rate <= 0.0 || maxFrames < 1 || minFrames > maxFrames)
        return false;

    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor->setBusesLayout (layout))
        return false;

    sampleRate = rate;
    preparedBlock = std::min (maxFrames, maxPreparedBlock);
    processor->setRateAndBufferSizeDetails (rate, (int) preparedBlock);
    processor->setPlayHead (playHead.get());
    processor->prepareToPlay (rate, (int) preparedBlock);
    active = true;
    return true;
}

void ClapPlugin::deactivate()
{
    if (! active || ! isMainThread())
        return;
    processing = false;
    processor->releaseResources();
    active = false;
}

bool ClapPlugin::startProcessing()
{
    if (! active || ! isAudioThread())
        return false;
    processing = true;
    return true;
}

void ClapPlugin::stopProcessing()
{
    if (isAudioThread())
        processing = false;
}

void ClapPlugin::reset()
{
    if (active && isAudioThread())
        processor->reset();
}

//==============================================================================
clap_process_status ClapPlugin::process (const clap_process_t& data)
{
    // A host that skips start_processing is served all the same; one that never activated is not.
    if (! active || ! isAudioThread())
        return CLAP_PROCESS_ERROR;

    applyEvents (data.in_events, data.frames_count);
    sendEditorChanges (data.out_events);

    if (data.audio_inputs_count < 1 || data.audio_outputs_count < 1 || data.audio_inputs == nullptr
        || data.audio_outputs == nullptr)
        return CLAP_PROCESS_ERROR;

    const auto& in = data.audio_inputs[0];
    const auto& out = data.audio_outputs[0];
    if (in.channel_count != numChannels || out.channel_count != numChannels || in.data32 == nullptr || out.data32 == nullptr)
        return CLAP_PROCESS_ERROR;

    for (uint32_t c = 0; c < numChannels; ++c)
    {
        if (in.data32[c] == nullptr || out.data32[c] == nullptr)
            return CLAP_PROCESS_ERROR;
        if (in.data32[c] != out.data32[c])
            std::copy_n (in.data32[c], data.frames_count, out.data32[c]);
    }

    processInPieces (out.data32, data.frames_count, data.transport);
    return CLAP_PROCESS_CONTINUE;
}

void ClapPlugin::processInPieces (float* const* channels, uint32_t frames, const clap_event_transport_t* transport)
{
    for (uint32_t offset = 0; offset < frames;)
    {
        const auto length = std::min (preparedBlock, frames - offset);
        std::array<float*, 2> piece {};
        for (uint32_t c = 0; c < numChannels; ++c)
            piece[c] = channels[c] + offset;

        playHead->set (transport, sampleRate, offset);
        juce::AudioBuffer<float> buffer (piece.data(), (int) numChannels, (int) length);
        if (parameters->isBypassed())
            processor->processBlockBypassed (buffer, noMidi);
        else
            processor->processBlock (buffer, noMidi);
        offset += length;
    }
}

void ClapPlugin::applyEvents (const clap_input_events_t* events, uint32_t frames)
{
    if (events == nullptr || events->size == nullptr || events->get == nullptr)
        return;

    // Every change takes effect for the whole block, as the VST3 wrapper applies them.
    const auto count = events->size (events);
    for (uint32_t i = 0; i < count; ++i)
    {
        const auto* header = events->get (events, i);
        if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID || header->type != CLAP_EVENT_PARAM_VALUE
            || header->size < sizeof (clap_event_param_value_t) || header->time > frames)
            continue;
        parameters->apply (*reinterpret_cast<const clap_event_param_value_t*> (header));
    }
}

//==============================================================================
void ClapPlugin::queueEditorChange (uint16_t type, int parameterIndex, double value)
{
    if (ClapParameters::isApplyingHostValue() || parameters == nullptr)
        return;

    const auto id = parameters->idOfIndex (parameterIndex);
    double plain = value;
    if (type == CLAP_EVENT_PARAM_VALUE && ! parameters->value (id, plain))
        return;

    {
        const juce::AbstractFifo::ScopedWrite write (editorFifo, 1);
        if (write.blockSize1 + write.blockSize2 == 0)
            return; // the host has not taken what is queued; this change waits for its next one
        editorChanges[(size_t) (write.blockSize1 > 0 ? write.startIndex1 : write.startIndex2)] = { type, id, plain };
    }

    // The editor's changes come on the framework's message thread, never the audio thread.
    if (hostParams != nullptr && juce::MessageManager::existsAndIsCurrentThread())
        hostParams->request_flush (host);
}

void ClapPlugin::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float)
{
    queueEditorChange (CLAP_EVENT_PARAM_VALUE, index, 0.0);
}

void ClapPlugin::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    queueEditorChange (CLAP_EVENT_PARAM_GESTURE_BEGIN, index, 0.0);
}

void ClapPlugin::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    queueEditorChange (CLAP_EVENT_PARAM_GESTURE_END, index, 0.0);
}

void ClapPlugin::sendEditorChanges (const clap_output_events_t* events)
{
    if (events == nullptr || events->try_push == nullptr)
        return;

    while (editorFifo.getNumReady() > 0)
    {
        const juce::AbstractFifo::ScopedRead read (editorFifo, 1);
        const auto& change = editorChanges[(size_t) (read.blockSize1 > 0 ? read.startIndex1 : read.startIndex2)];

        if (change.type == CLAP_EVENT_PARAM_VALUE)
        {
            clap_event_param_value_t event {};
            event.header = { sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            event.param_id = change.id;
            event.note_id = -1;
            event.port_index = event.channel = event.key = -1;
            event.value = change.value;
            events->try_push (events, &event.header);
        }
        else
        {
            clap_event_param_gesture_t event {};
            event.header = { sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, change.type, 0 };
            event.param_id = change.id;
            events->try_push (events, &event.header);
        }
    }
}

void ClapPlugin::flush (const clap_input_events_t* in, const clap_output_events_t* out)
{
    if (processor == nullptr || (active && processing ? ! isAudioThread() : ! isMainThread()))
        return;
    applyEvents (in, std::numeric_limits<uint32_t>::max());
    sendEditorChanges (out);
}

//==============================================================================
bool ClapPlugin::saveState (const clap_ostream_t* stream)
{
    if (processor == nullptr || stream == nullptr || stream->write == nullptr || ! isMainThread())
        return false;

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    const auto* bytes = static_cast<const char*> (state.getData());
    for (uint64_t written = 0; written < state.getSize();)
    {
        const auto n = stream->write (stream, bytes + written, state.getSize() - written);
        if (n <= 0)
            return false;
        written += (uint64_t) n;
    }
    return true;
}

bool ClapPlugin::loadState (const clap_istream_t* stream)
{
    if (processor == nullptr || stream == nullptr || stream->read == nullptr || ! isMainThread())
        return false;

    juce::MemoryOutputStream state;
    std::array<char, 4096> chunk;
    for (;;)
    {
        const auto n = stream->read (stream, chunk.data(), chunk.size());
        if (n < 0 || state.getDataSize() + (uint64_t) n > maxStateBytes)
            return false;
        if (n == 0)
            break;
        state.write (chunk.data(), (size_t) n);
    }

    // A damaged state changes nothing: the processor refuses it whole. The values it sets
    // are the host's own, not edits to send back: the host reads them anew instead.
    {
        const ClapParameters::ScopedHostChange fromHost;
        processor->setStateInformation (state.getData(), (int) state.getDataSize());
    }
    if (hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (host, CLAP_PARAM_RESCAN_VALUES);
    return true;
}

//==============================================================================
bool ClapPlugin::portInfo (uint32_t index, bool isInput, clap_audio_port_info_t& info) const
{
    if (index != 0)
        return false;
    info = {};
    info.id = 0;
    juce::String (isInput ? "Input" : "Output").copyToUTF8 (info.name, sizeof info.name);
    info.flags = CLAP_AUDIO_PORT_IS_MAIN;
    info.channel_count = numChannels;
    info.port_type = numChannels == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
    info.in_place_pair = 0;
    return true;
}

bool ClapPlugin::portConfigInfo (uint32_t index, clap_audio_ports_config_t& config) const
{
    if (index >= portConfigs.size())
        return false;
    const auto& c = portConfigs[index];
    config = {};
    config.id = c.id;
    juce::String (c.name).copyToUTF8 (config.name, sizeof config.name);
    config.input_port_count = config.output_port_count = 1;
    config.has_main_input = config.has_main_output = true;
    config.main_input_channel_count = config.main_output_channel_count = c.channels;
    config.main_input_port_type = config.main_output_port_type = c.portType;
    return true;
}

bool ClapPlugin::selectPortConfig (clap_id id)
{
    if (active || ! isMainThread())
        return false;
    for (const auto& c : portConfigs)
    {
        if (c.id == id)
        {
            numChannels = c.channels;
            return true;
        }
    }
    return false;
}

//==============================================================================
const void* ClapPlugin::extension (const char* name) const
{
    static const clap_plugin_params_t params {
        [] (const clap_plugin_t* p) { return from (p).parameters != nullptr ? from (p).parameters->count() : 0u; },
        [] (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info)
        { return info != nullptr && from (p).parameters != nullptr && from (p).parameters->info (index, *info); },
        [] (const clap_plugin_t* p, clap_id param, double* value)
        { return value != nullptr && from (p).parameters != nullptr && from (p).parameters->value (param, *value); },
        [] (const clap_plugin_t* p, clap_id param, double value, char* text, uint32_t size)
        { return from (p).parameters != nullptr && from (p).parameters->toText (param, value, text, size); },
        [] (const clap_plugin_t* p, clap_id param, const char* text, double* value)
        { return value != nullptr && from (p).parameters != nullptr && from (p).parameters->fromText (param, text, *value); },
        [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) { from (p).flush (in, out); },
    };
    static const clap_plugin_state_t state {
        [] (const clap_plugin_t* p, const clap_ostream_t* stream) { return from (p).saveState (stream); },
        [] (const clap_plugin_t* p, const clap_istream_t* stream) { return from (p).loadState (stream); },
    };
    static const clap_plugin_latency_t latency {
        [] (const clap_plugin_t* p)
        { return from (p).processor != nullptr ? (uint32_t) std::max (0, from (p).processor->getLatencySamples()) : 0u; },
    };
    static const clap_plugin_tail_t tail {
        [] (const clap_plugin_t* p)
        {
            const auto& self = from (p);
            if (self.processor == nullptr)
                return 0u;
            const auto samples = std::ceil (self.processor->getTailLengthSeconds() * self.sampleRate);
            return (uint32_t) std::min (samples, (double) std::numeric_limits<int32_t>::max());
        },
    };
    static const clap_plugin_audio_ports_t audioPorts {
        [] (const clap_plugin_t*, bool) { return 1u; }, // one main port each way
        [] (const clap_plugin_t* p, uint32_t index, bool isInput, clap_audio_port_info_t* info)
        { return info != nullptr && from (p).portInfo (index, isInput, *info); },
    };
    static const clap_plugin_audio_ports_config_t audioPortsConfig {
        [] (const clap_plugin_t*) { return (uint32_t) portConfigs.size(); },
        [] (const clap_plugin_t* p, uint32_t index, clap_audio_ports_config_t* config)
        { return config != nullptr && from (p).portConfigInfo (index, *config); },
        [] (const clap_plugin_t* p, clap_id configId) { return from (p).selectPortConfig (configId); },
    };

    // The window: calls from the host's main thread only, once the instance is initialised.
    static const auto onMain = [] (const clap_plugin_t* p) -> ClapEditor*
    {
        auto& self = from (p);
        return self.window != nullptr && self.isMainThread() ? self.window.get() : nullptr;
    };
    static const clap_plugin_gui_t gui {
        [] (const clap_plugin_t*, const char* api, bool isFloating) { return ClapEditor::isApiSupported (api, isFloating); },
        [] (const clap_plugin_t*, const char** api, bool* isFloating)
        {
            if (api == nullptr || isFloating == nullptr)
                return false;
            *api = CLAP_WINDOW_API_X11;
            *isFloating = false;
            return true;
        },
        [] (const clap_plugin_t* p, const char* api, bool isFloating)
        { return ClapEditor::isApiSupported (api, isFloating) && onMain (p) != nullptr && onMain (p)->create(); },
        [] (const clap_plugin_t* p)
        {
            if (auto* w = onMain (p))
                w->destroy();
        },
        [] (const clap_plugin_t* p, double scale) { return onMain (p) != nullptr && onMain (p)->setScale (scale); },
        [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height)
        { return width != nullptr && height != nullptr && onMain (p) != nullptr && onMain (p)->size (*width, *height); },
        [] (const clap_plugin_t*) { return false; }, // sized by its own size menu, not by dragging
        [] (const clap_plugin_t*, clap_gui_resize_hints_t*) { return false; },
        [] (const clap_plugin_t*, uint32_t*, uint32_t*) { return false; },
        [] (const clap_plugin_t* p, uint32_t width, uint32_t height)
        {
            uint32_t w = 0, h = 0;
            return onMain (p) != nullptr && onMain (p)->size (w, h) && w == width && h == height;
        },
        [] (const clap_plugin_t* p, const clap_window_t* parent) { return onMain (p) != nullptr && onMain (p)->setParent (parent); },
        [] (const clap_plugin_t*, const clap_window_t*) { return false; }, // embedded only
        [] (const clap_plugin_t*, const char*) {},
        [] (const clap_plugin_t* p) { return onMain (p) != nullptr && onMain (p)->setVisible (true); },
        [] (const clap_plugin_t* p) { return onMain (p) != nullptr && onMain (p)->setVisible (false); },
    };

    const std::pair<const char*, const void*> extensions[] {
        { CLAP_EXT_GUI, &gui },
        { CLAP_EXT_PARAMS, &params },
        { CLAP_EXT_STATE, &state },
        { CLAP_EXT_LATENCY, &latency },
        { CLAP_EXT_TAIL, &tail },
        { CLAP_EXT_AUDIO_PORTS, &audioPorts },
        { CLAP_EXT_AUDIO_PORTS_CONFIG, &audioPortsConfig },
    };
    for (const auto& [extensionName, table] : extensions)
        if (std::strcmp (extensionName, name) == 0)
            return table;
    return nullptr;
}
} // namespace vellotrax::clap
