// The framework's Linux message thread needs its X declarations.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "plugin/clap/ClapPlugin.h"

#include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace vellotrax::clap
{
struct ClapPlugin::MessageThread
{
   #if JUCE_LINUX || JUCE_BSD
    juce::SharedResourcePointer<juce::detail::MessageThread> thread;
   #endif
};

ClapPlugin::ClapPlugin (const clap_host_t* h, const clap_plugin_descriptor_t* descriptor)
    : host (h), messageThread (std::make_unique<MessageThread>()), playHead (std::make_unique<ClapPlayHead>())
{
    clapPlugin.desc = descriptor;
    clapPlugin.plugin_data = this;
    clapPlugin.init = [] (const clap_plugin_t* p)
    {
        auto* self = enter (p, HostCall::init);
        return self != nullptr && self->init();
    };
    clapPlugin.destroy = [] (const clap_plugin_t* p)
    {
        // Never refused: the host lets go of the instance whatever thread it is on.
        if (p != nullptr)
            static_cast<ClapPlugin*> (p->plugin_data)->destroy();
    };
    clapPlugin.activate = [] (const clap_plugin_t* p, double rate, uint32_t minFrames, uint32_t maxFrames)
    {
        auto* self = enter (p, HostCall::activate);
        return self != nullptr && self->activate (rate, minFrames, maxFrames);
    };
    clapPlugin.deactivate = [] (const clap_plugin_t* p)
    {
        if (auto* self = enter (p, HostCall::deactivate))
            self->deactivate();
        else if (p != nullptr)
            static_cast<ClapPlugin*> (p->plugin_data)->deactivationRefused = true;
    };
    clapPlugin.start_processing = [] (const clap_plugin_t* p)
    {
        auto* self = enter (p, HostCall::startProcessing);
        return self != nullptr && self->active && (self->processing = true);
    };
    clapPlugin.stop_processing = [] (const clap_plugin_t* p)
    {
        if (auto* self = enter (p, HostCall::stopProcessing))
            self->processing = false;
    };
    // What the host calls on its audio thread runs as real-time code (JUCE_REALTIME_ENTRY).
    clapPlugin.reset = [] (const clap_plugin_t* p) JUCE_REALTIME_ENTRY
    {
        if (auto* self = enter (p, HostCall::reset))
            self->reset();
    };
    clapPlugin.process = [] (const clap_plugin_t* p, const clap_process_t* data) JUCE_REALTIME_ENTRY
    {
        auto* self = enter (p, HostCall::process);
        return self != nullptr && data != nullptr ? self->process (*data) : CLAP_PROCESS_ERROR;
    };
    clapPlugin.get_extension = [] (const clap_plugin_t* p, const char* id)
    { return p != nullptr && id != nullptr ? static_cast<const ClapPlugin*> (p->plugin_data)->extension (id) : nullptr; };
    clapPlugin.on_main_thread = [] (const clap_plugin_t* p)
    {
        if (auto* self = enter (p, HostCall::onMainThread); self != nullptr && self->window != nullptr)
            self->window->onMainThread();
    };
}

ClapPlugin::~ClapPlugin() = default;

//==============================================================================
ClapPlugin* ClapPlugin::enter (const clap_plugin_t* p, HostCall call) noexcept
{
    if (p == nullptr || p->plugin_data == nullptr)
        return nullptr;

    auto* self = static_cast<ClapPlugin*> (p->plugin_data);
    if (call != HostCall::init && self->processor == nullptr)
        return nullptr; // not initialised, or its init failed

    if (self->isOn (ruleOf (call).thread))
    {
        if (call == HostCall::init)
            self->mainThread = std::this_thread::get_id();
        return self;
    }

    self->logRefusal (call);
    return nullptr;
}

bool ClapPlugin::isOn (CallThread thread) const noexcept
{
    // Without the host's word on its threads, every call is taken where it comes.
    if (hostThreadCheck == nullptr)
        return true;

    // The thread init came on is the main thread, whatever the host says later: a host may
    // answer by what its engine is doing rather than by thread (Qtractor's says "audio"
    // to every thread while its engine is inside a cycle), and a refused save loses settings.
    const auto onMain = std::this_thread::get_id() == mainThread || hostThreadCheck->is_main_thread (host);
    const auto onAudio = hostThreadCheck->is_audio_thread (host);
    switch (thread)
    {
        case CallThread::main: return onMain;
        case CallThread::audio: return onAudio;
        case CallThread::audioIfActive: return active ? onAudio : onMain;
        case CallThread::mainOrAudio: return onMain || onAudio;
    }
    return false;
}

void ClapPlugin::logRefusal (HostCall call) const noexcept
{
    // Never from the audio thread, which must not wait on the host's log.
    if (hostLog == nullptr || isOn (CallThread::audio))
        return;

    char message[160];
    std::snprintf (message, sizeof message, "%s called on the wrong thread: refused", ruleOf (call).name);
    hostLog->log (host, CLAP_LOG_HOST_MISBEHAVING, message);
}

//==============================================================================
bool ClapPlugin::init()
{
    if (processor != nullptr)
        return false;

    if (host->get_extension != nullptr)
    {
        const auto hostExtension = [this] (const char* id) { return host->get_extension (host, id); };
        hostParams = static_cast<const clap_host_params_t*> (hostExtension (CLAP_EXT_PARAMS));
        hostThreadCheck = static_cast<const clap_host_thread_check_t*> (hostExtension (CLAP_EXT_THREAD_CHECK));
        hostLog = static_cast<const clap_host_log_t*> (hostExtension (CLAP_EXT_LOG));
        if (hostThreadCheck != nullptr && (hostThreadCheck->is_main_thread == nullptr || hostThreadCheck->is_audio_thread == nullptr))
            hostThreadCheck = nullptr;
        if (hostParams != nullptr && hostParams->request_flush == nullptr)
            hostParams = nullptr;
        if (hostLog != nullptr && hostLog->log == nullptr)
            hostLog = nullptr;
    }

    processor = std::make_unique<VellotraxAudioProcessor>();
    parameters = std::make_unique<ClapParameters> (*processor);
    outgoing = std::make_unique<OutgoingChanges> (processor->getParameters().size());
    window = std::make_unique<ClapEditor> (*processor, host);
    processor->addListener (this);
    noMidi.ensureSize (1);
    return true;
}

void ClapPlugin::destroy()
{
    if (processor != nullptr && active) // a host that destroys an active instance still gets a clean end
        deactivate();

    if (window != nullptr)
        window->destroy(); // under the framework's lock of its own, which does not nest

    {
        // As the framework's own wrappers do: its timers never run beside the teardown.
        const juce::MessageManagerLock lock;
        window.reset();
        if (processor != nullptr)
            processor->removeListener (this);
        parameters.reset();
        processor.reset();
    }
    delete this; // the message thread, when this was the last instance: outside its lock
}

bool ClapPlugin::activate (double rate, uint32_t minFrames, uint32_t maxFrames)
{
    // A host whose deactivate was refused on the wrong thread takes the instance for inactive.
    if (active && deactivationRefused)
        deactivate();
    if (active || ! std::isfinite (rate) || rate <= 0.0 || maxFrames < 1 || minFrames > maxFrames)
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
    deactivationRefused = false;
    if (! active)
        return;
    processing = false;
    processor->releaseResources();
    active = false;
}

void ClapPlugin::reset() noexcept
{
    // As a new activation leaves it, without preparing anything anew.
    if (active)
        processor->clearProcessingState();
}

const void* ClapPlugin::extension (const char* name) const noexcept
{
    const std::pair<const char*, const void*> extensions[] {
        { CLAP_EXT_GUI, &guiExtension },
        { CLAP_EXT_PARAMS, &paramsExtension },
        { CLAP_EXT_STATE, &stateExtension },
        { CLAP_EXT_LATENCY, &latencyExtension },
        { CLAP_EXT_TAIL, &tailExtension },
        { CLAP_EXT_AUDIO_PORTS, &audioPortsExtension },
        { CLAP_EXT_AUDIO_PORTS_CONFIG, &audioPortsConfigExtension },
    };
    for (const auto& [extensionName, table] : extensions)
        if (std::strcmp (extensionName, name) == 0)
            return table;
    return nullptr;
}
} // namespace vellotrax::clap
