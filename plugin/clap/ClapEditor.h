#pragma once

#include <clap/ext/gui.h>
#include <clap/host.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vellotrax::clap
{
/** The processor's editor embedded in the host's X11 window (the gui extension). The
    framework's events run on its own message thread, so each call from the host's main
    thread holds that thread's lock while it touches the window; no host timer is needed.
    The editor sizes itself (its size menu, the host's scale, the desktop's): the host
    is asked to follow. */
class ClapEditor final : private juce::ComponentListener
{
public:
    ClapEditor (juce::AudioProcessor&, const clap_host_t*);
    ~ClapEditor() override;

    [[nodiscard]] static bool isApiSupported (const char* api, bool isFloating);

    bool create();
    void destroy();
    bool setScale (double);
    bool size (uint32_t& width, uint32_t& height) const;
    bool setParent (const clap_window_t*);
    bool setVisible (bool);

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    juce::AudioProcessor& processor;
    const clap_host_t* host;
    const clap_host_gui_t* hostGui = nullptr;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    float scale = 1.0f;
};
} // namespace vellotrax::clap
