#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

namespace vellotrax::render
{
/** A picture of a render: input and output waveforms one above the other, then
    their long-term average spectra on a log-frequency axis, and a caption. */
class Plot final
{
public:
    static constexpr int width = 1200;
    static constexpr int height = 900;

    [[nodiscard]] static juce::Image draw (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                                           double sampleRate, const juce::String& caption);

    /** Average power spectrum in dB (a full-scale sine reads 0 dB), one value per FFT bin. */
    [[nodiscard]] static std::vector<float> averageSpectrumDb (const juce::AudioBuffer<float>& audio, int fftOrder = 12);
};
} // namespace vellotrax::render
