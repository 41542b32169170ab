#pragma once

#include <clap/ext/gui.h>
#include <clap/host.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <optional>

namespace vellotrax
{
class VellotraxAudioProcessorEditor;
}

namespace vellotrax::clap
{
/** The processor's editor embedded in the host's X11 window (the gui extension). The
    framework's events run on its own message thread, so each call from the host's main
    thread holds that thread's lock while it touches the window; no host timer is needed.
    The window takes the sizes its size menu offers, at the host's scale: when it changes
    size, the host is asked to follow from its own main thread, and a host that refuses
    gets the window back at the size it keeps. */
class ClapEditor final : private juce::ComponentListener
{
public:
    /** A size in the host window's pixels. */
    struct Size
    {
        uint32_t width = 0, height = 0;
        bool operator== (const Size& other) const noexcept { return width == other.width && height == other.height; }
    };

    ClapEditor (juce::AudioProcessor&, const clap_host_t*);
    ~ClapEditor() override;

    [[nodiscard]] static bool isApiSupported (const char* api, bool isFloating);

    bool create();
    void destroy();
    bool setScale (double);
    [[nodiscard]] std::optional<Size> size() const;
    /** The offered size nearest to the one given (by its width). */
    [[nodiscard]] std::optional<Size> adjusted (Size) const;
    /** Takes a size from the host: one of those offered. */
    bool setSize (Size);
    bool setParent (const clap_window_t*);
    bool setVisible (bool);

    /** The host's answer to request_callback, on its main thread: asks it to follow a new size. */
    void onMainThread();

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    [[nodiscard]] Size sizeAt (int percent) const;
    void showAt (Size);

    juce::AudioProcessor& processor;
    const clap_host_t* host;
    const clap_host_gui_t* hostGui = nullptr;
    std::unique_ptr<VellotraxAudioProcessorEditor> editor;
    float scale = 1.0f;
    Size kept;                      // the size the host holds its window at
    std::atomic<bool> resized { false }; // the window changed size: the host is to follow
};
} // namespace vellotrax::clap
