#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vellotrax::dsp
{
/** The read-back delay of the tail trace: one sixteenth note at the host's tempo,
    kept between 512 samples and 0.6 s, ramped over 150 ms but moved once per block. */
class TempoDelay final
{
public:
    static constexpr double defaultBpm = 120.0;

    /** Delay target in samples for a tempo; the tempo is limited to 20..300 bpm. */
    [[nodiscard]] static float targetFor (double bpm, double sampleRate, float sampleRateFloat) noexcept;

    /** The ramp's length for the rate, then reset(). */
    void prepare (double sampleRate, float sampleRateFloat) noexcept;

    /** The ramp stands still at one sixteenth note of the default tempo. */
    void reset() noexcept;

    /** Sets the target for this block's tempo and advances the ramp over the whole block. */
    float advance (double bpm, int numSamples) noexcept;

    [[nodiscard]] float current() const noexcept { return ramp.getCurrentValue(); }

private:
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> ramp;
    double sampleRate = 44100.0;
    float sampleRateFloat = 44100.0f;
};
} // namespace vellotrax::dsp
