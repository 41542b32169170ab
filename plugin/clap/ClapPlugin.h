#pragma once

#include "plugin/PluginProcessor.h"
#include "plugin/clap/ClapCalls.h"
#include "plugin/clap/ClapEditor.h"
#include "plugin/clap/ClapExtensions.h"
#include "plugin/clap/ClapOutgoingChanges.h"
#include "plugin/clap/ClapParameters.h"
#include "plugin/clap/ClapPlayHead.h"

#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/plugin.h>

#include <array>
#include <memory>
#include <thread>

namespace vellotrax::clap
{
/** One CLAP plug-in instance: a thin adapter that drives the same processor as the
    VST3 and LV2 wrappers, as they drive it. Every entry point opens with enter(), which
    holds the call to its thread (ClapCalls.h); what each call may do is checked in it.
    Each extension lives in the file of its name. */
class ClapPlugin final : private juce::AudioProcessorListener
{
public:
    ClapPlugin (const clap_host_t*, const clap_plugin_descriptor_t*);
    ~ClapPlugin() override;

    [[nodiscard]] const clap_plugin_t* plugin() const noexcept { return &clapPlugin; }

    /** The longest block the processor is prepared for; longer ones go in pieces. */
    static constexpr uint32_t maxPreparedBlock = 65536;

private:
    /** The instance behind a host's call, when the call may go ahead on this thread;
        otherwise nullptr, and the refusal goes to the host's log where it has one. */
    static ClapPlugin* enter (const clap_plugin_t*, HostCall) noexcept;
    [[nodiscard]] bool isOn (CallThread) const noexcept;
    void logRefusal (HostCall) const noexcept;

    // The instance's life (ClapPlugin.cpp).
    bool init();
    bool activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    void reset() noexcept;
    void destroy();
    [[nodiscard]] const void* extension (const char* id) const noexcept;

    // Audio and the host's events (ClapProcess.cpp).
    clap_process_status process (const clap_process_t&) noexcept;
    void processPiece (float* const* channels, uint32_t offset, uint32_t length, const clap_event_transport_t*) noexcept;
    void flush (const clap_input_events_t*, const clap_output_events_t*) noexcept;

    // Changes made in the window, for the host (ClapParams.cpp).
    void sendOutgoingChanges (const clap_output_events_t*) noexcept;
    void queueOutgoing (OutgoingChanges::Type, int parameterIndex);
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    // The state, as the VST3 keeps it (ClapState.cpp).
    bool saveState (const clap_ostream_t&);
    bool loadState (const clap_istream_t&);

    // The extensions, one table each, in the file of its name.
    static const clap_plugin_params_t paramsExtension;
    static const clap_plugin_state_t stateExtension;
    static const clap_plugin_latency_t latencyExtension;
    static const clap_plugin_tail_t tailExtension;
    static const clap_plugin_audio_ports_t audioPortsExtension;
    static const clap_plugin_audio_ports_config_t audioPortsConfigExtension;
    static const clap_plugin_gui_t guiExtension;

    const clap_host_t* host;
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_thread_check_t* hostThreadCheck = nullptr;
    const clap_host_log_t* hostLog = nullptr;
    std::thread::id mainThread; // the thread init was taken on
    clap_plugin_t clapPlugin;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // The framework's own message thread, as its LV2 client runs one: nothing asks the
    // host to drive the framework's events.
    struct MessageThread;
    std::unique_ptr<MessageThread> messageThread;
    std::unique_ptr<VellotraxAudioProcessor> processor;
    std::unique_ptr<ClapParameters> parameters;
    std::unique_ptr<ClapEditor> window;
    std::unique_ptr<OutgoingChanges> outgoing;
    juce::MidiBuffer noMidi;

    uint32_t numChannels = 2;
    double sampleRate = 44100.0;
    uint32_t preparedBlock = 0;
    bool active = false, processing = false;
    // A deactivate refused on the wrong thread still leaves the host thinking it inactive.
    bool deactivationRefused = false;
    // Likewise a window's destroy: the host takes the window for gone.
    bool windowDestroyRefused = false;

    std::unique_ptr<ClapPlayHead> playHead;
};
} // namespace vellotrax::clap
