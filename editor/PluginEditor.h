#pragma once

#include "editor/TessarondLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vellotrax
{
class VellotraxAudioProcessor;

/** The plug-in window: a header band and one knob per parameter, bound to the
    parameter tree. It holds no state of its own beyond its components. */
class VellotraxAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    static constexpr int width = 480;
    static constexpr int height = 404;

    explicit VellotraxAudioProcessorEditor (VellotraxAudioProcessor&);
    ~VellotraxAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    using Attachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    void configureSlider (juce::Slider&);

    VellotraxAudioProcessor& processorRef;
    TessarondLookAndFeel editorLookAndFeel; // before every component that draws with it

    juce::Label titleLabel, vendorLabel;
    juce::Label drubbLabel, flekLabel, squeezeLabel, tiltLabel;
    juce::Slider drubbSlider, flekSlider, squeezeSlider, tiltSlider;

    // After their sliders, so that they are destroyed first.
    std::unique_ptr<Attachment> drubbAttachment, flekAttachment, squeezeAttachment, tiltAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VellotraxAudioProcessorEditor)
};
} // namespace vellotrax
