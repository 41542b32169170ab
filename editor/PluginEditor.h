#pragma once

#include "editor/KnobAttachment.h"
#include "editor/TessarondLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <vector>

namespace vellotrax
{
class VellotraxAudioProcessor;

/** The plug-in window: a header band and one knob per parameter, following its
    parameter. A right-click on its background offers the sizes of EditorSize,
    which scale the whole layout uniformly on top of the host's scale; the choice is
    remembered for the user, never in the plug-in's state. */
class VellotraxAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    /** The layout's size at 100 %. */
    static constexpr int width = 480;
    static constexpr int height = 404;

    explicit VellotraxAudioProcessorEditor (VellotraxAudioProcessor&);
    ~VellotraxAudioProcessorEditor() override;

    [[nodiscard]] int sizePercent() const noexcept { return percent; }

    /** What the size menu's items do: resizes this and every other open window and
        remembers the choice. */
    void chooseSize (int newPercent);

    /** Shows the window at an offered size without making it the user's choice: for a
        host that holds the window to a size of its own. */
    void showAtSize (int newPercent);

    /** The menu a right-click on the background shows: one item per size, its ID the
        size in percent, the current one ticked. */
    [[nodiscard]] juce::PopupMenu createSizeMenu() const;

    void setScaleFactor (float newScale) override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    void configureSlider (juce::Slider&);
    void applySize (int newPercent);
    void layOut (juce::Rectangle<int> area);
    [[nodiscard]] float layoutScale() const noexcept { return (float) percent / 100.0f; }

    VellotraxAudioProcessor& processorRef;
    TessarondLookAndFeel editorLookAndFeel; // before every component that draws with it

    std::optional<int> chosenPercent;
    int percent = 100;
    float hostScale = 1.0f;

    // Holds every child at the 100 % layout; its transform makes the chosen size.
    // Clicks on its background fall through to the editor, which shows the size menu.
    juce::Component layout;

    juce::Label titleLabel, vendorLabel;
    juce::Label drubbLabel, flekLabel, squeezeLabel, tiltLabel;
    juce::Slider drubbSlider, flekSlider, squeezeSlider, tiltSlider;

    // After their sliders, so that they are destroyed first.
    std::vector<std::unique_ptr<KnobAttachment>> attachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VellotraxAudioProcessorEditor)
};
} // namespace vellotrax
