/*
 * Binds one slider to one parameter in both directions. The constructor gives the slider the
 * parameter's text conversions, default value and range. followParameter copies the parameter's
 * normalised value into the slider whenever it differs from shownValue, and sliderValueChanged
 * sends the slider's own moves back to the host. The showing flag is true only while
 * followParameter moves the slider, so that move is not sent back as a user change. shownValue
 * remembers what the knob last displayed, so an unchanged parameter costs one comparison per timer
 * tick.
 */
#include "editor/KnobAttachment.h"

namespace vellotrax
{
namespace
{
    /** The parameter's own range and snapping, in the slider's double form, so that a
        knob lands on exactly the values the parameter itself would. */
    juce::NormalisableRange<double> knobRange (const juce::RangedAudioParameter& parameter)
    {
        const auto range = parameter.getNormalisableRange();
        // Copies the parameter's range with the ends the slider passes in, so every conversion
        // runs in the parameter's own float arithmetic and snapping.
        const auto within = [range] (double start, double end)
        {
            auto r = range;
            r.start = (float) start;
            r.end = (float) end;
            return r;
        };
        juce::NormalisableRange<double> result {
            (double) range.start, (double) range.end,
            [within] (double start, double end, double normalised) { return (double) within (start, end).convertFrom0to1 ((float) normalised); },
            [within] (double start, double end, double value) { return (double) within (start, end).convertTo0to1 ((float) value); },
            [within] (double start, double end, double value) { return (double) within (start, end).snapToLegalValue ((float) value); }
        };
        result.interval = range.interval;
        result.skew = range.skew;
        result.symmetricSkew = range.symmetricSkew;
        return result;
    }
} // namespace

KnobAttachment::KnobAttachment (juce::RangedAudioParameter& p, juce::Slider& s)
    : parameter (p), slider (s)
{
    slider.valueFromTextFunction = [&p] (const juce::String& text) { return (double) p.convertFrom0to1 (p.getValueForText (text)); };
    slider.textFromValueFunction = [&p] (double value) { return p.getText (p.convertTo0to1 ((float) value), 0); };
    slider.setDoubleClickReturnValue (true, p.convertFrom0to1 (p.getDefaultValue()));
    slider.setNormalisableRange (knobRange (p));

    // Runs before addListener, so this first move of the slider reaches none of this attachment's
    // callbacks and nothing goes to the host.
    followParameter();
    slider.valueChanged(); // the text box shows the parameter's own text from the start
    slider.addListener (this);
    startTimerHz (followHz);
}

KnobAttachment::~KnobAttachment()
{
    slider.removeListener (this);
}

void KnobAttachment::followParameter()
{
    const auto value = parameter.getValue();
    // The initial shownValue of -1 lies outside the normalised 0 to 1, so the first call normally
    // moves the slider.
    if (juce::exactlyEqual (value, shownValue))
        return;

    shownValue = value;
    const juce::ScopedValueSetter<bool> fromParameter (showing, true);
    slider.setValue (parameter.convertFrom0to1 (value), juce::sendNotificationSync);
}

void KnobAttachment::sliderValueChanged (juce::Slider*)
{
    if (showing)
        return;

    const auto value = parameter.convertTo0to1 ((float) slider.getValue());
    // A slider value that converts back to the stored value is not sent again, so a drag within
    // one snapping step makes no host notification.
    if (! juce::approximatelyEqual (parameter.getValue(), value))
        parameter.setValueNotifyingHost (value);
    shownValue = parameter.getValue(); // the knob shows it already
}

void KnobAttachment::sliderDragStarted (juce::Slider*)
{
    parameter.beginChangeGesture();
}

void KnobAttachment::sliderDragEnded (juce::Slider*)
{
    parameter.endChangeGesture();
}
} // namespace vellotrax
