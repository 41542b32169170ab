#pragma once

#include "plugin/clap/ClapEditor.h"
#include "plugin/clap/ClapExtensions.h"
#include "plugin/clap/ClapParameters.h"

#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/plugin.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace vellotrax::clap
{
/** One CLAP plug-in instance: a thin adapter that drives the same processor as the
    VST3 and LV2 wrappers, as they drive it. Every call a host may get wrong (order,
    thread, arguments) is checked and refused rather than trusted. */
class ClapPlugin final : private juce::AudioProcessorListener
{
public:
    ClapPlugin (const clap_host_t*, const clap_plugin_descriptor_t*);
    ~ClapPlugin() override;

    [[nodiscard]] const clap_plugin_t* plugin() const noexcept { return &clapPlugin; }

    /** The longest block the processor is prepared for; longer ones go in pieces. */
    static constexpr uint32_t maxPreparedBlock = 65536;

private:
    struct PortConfig
    {
        clap_id id;
        const char* name;
        uint32_t channels;
        const char* portType;
    };
    static const std::array<PortConfig, 2> portConfigs;

    static ClapPlugin& from (const clap_plugin_t*);

    bool init();
    bool activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void reset();
    clap_process_status process (const clap_process_t&);
    const void* extension (const char* id) const;

    bool isMainThread() const;
    bool isAudioThread() const;

    void applyEvents (const clap_input_events_t*, uint32_t frames);
    void sendEditorChanges (const clap_output_events_t*);
    void processInPieces (float* const* channels, uint32_t frames, const clap_event_transport_t*);

    bool saveState (const clap_ostream_t*);
    bool loadState (const clap_istream_t*);

    bool portInfo (uint32_t index, bool isInput, clap_audio_port_info_t&) const;
    bool portConfigInfo (uint32_t index, clap_audio_ports_config_t&) const;
    bool selectPortConfig (clap_id);

    void flush (const clap_input_events_t*, const clap_output_events_t*);

    // Changes made in the editor, on its thread, for the host: a lock-free queue.
    struct EditorChange
    {
        uint16_t type;
        clap_id id;
        double value;
    };
    void queueEditorChange (uint16_t type, int parameterIndex, double value);
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    const clap_host_t* host;
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_thread_check_t* hostThreadCheck = nullptr;
    clap_plugin_t clapPlugin;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // The framework's own message thread, as its LV2 client runs one: nothing asks the
    // host to drive the framework's events.
    struct MessageThread;
    std::unique_ptr<MessageThread> messageThread;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<ClapParameters> parameters;
    std::unique_ptr<ClapEditor> window;
    juce::MidiBuffer noMidi;

    uint32_t numChannels = 2;
    double sampleRate = 44100.0;
    uint32_t preparedBlock = 0;
    bool active = false, processing = false;

    juce::AbstractFifo editorFifo { 256 };
    std::array<EditorChange, 256> editorChanges {};

    class PlayHead;
    std::unique_ptr<PlayHead> playHead;
};
} // namespace vellotrax::clap
