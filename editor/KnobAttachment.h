#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vellotrax
{
/** Binds a knob to a parameter as the framework's slider attachment does, with one
    difference: the knob follows the parameter by reading its value on the window's own
    timer instead of listening to it. A host's change on the audio thread then reaches
    the window without a lock taken or a message posted from that thread. The knob's own
    changes go to the host at once, as gestures. */
class KnobAttachment final : private juce::Slider::Listener,
                             private juce::Timer
{
public:
    KnobAttachment (juce::RangedAudioParameter&, juce::Slider&);
    ~KnobAttachment() override;

    KnobAttachment (const KnobAttachment&) = delete;
    KnobAttachment& operator= (const KnobAttachment&) = delete;

    /** How often the knob looks at its parameter. */
    static constexpr int followHz = 30;

    /** Brings the knob to the parameter's value now, as the timer would. */
    void followParameter();

private:
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void timerCallback() override { followParameter(); }

    juce::RangedAudioParameter& parameter;
    juce::Slider& slider;
    float shownValue = -1.0f; // normalised; none yet
    bool showing = false;
};
} // namespace vellotrax
