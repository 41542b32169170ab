/*
 * Draws the picture of a render and computes the spectra it shows. Plot::draw paints a fixed-size
 * RGB image: a title, two waveform panels that share one time axis sized to the longer buffer, a
 * spectrum panel and the caption. drawWaveform reduces each pixel column to the min and max over
 * all channels. drawSpectra draws grids and two curves from averageSpectrumDb, which averages
 * Hann-windowed, half-overlapping FFT frames of every channel into one power spectrum in dB.
 */
#include "tools/render/Plot.h"

#include <juce_dsp/juce_dsp.h>

namespace vellotrax::render
{
namespace
{
    const juce::Colour paper { 0xff1a222e }, ink { 0xffd8dde2 }, grid { 0xff38424f };
    const juce::Colour inputColour { 0xff8fa3b8 }, outputColour { 0xffe3b341 };

    // These margins frame every panel; the left one leaves room for the amplitude and dB labels
    // drawn to the left of the panels.
    constexpr float left = 80.0f, right = 30.0f;

    juce::Font font (float size) { return juce::Font (juce::FontOptions (size)); }

    /** `length` samples span the panel, so that waveforms of different lengths share one time axis. */
    void drawWaveform (juce::Graphics& g, juce::Rectangle<float> area, const juce::AudioBuffer<float>& audio, int length,
                       double sampleRate, juce::Colour colour, const juce::String& title)
    {
        g.setColour (grid);
        g.drawRect (area);
        g.drawHorizontalLine ((int) area.getCentreY(), area.getX(), area.getRight());
        g.setColour (ink);
        g.setFont (font (14.0f));
        g.drawText (title, area.withHeight (20.0f).translated (6.0f, 2.0f), juce::Justification::centredLeft);
        g.setFont (font (12.0f));
        for (auto [label, y] : { std::pair { "+1", area.getY() }, { "0", area.getCentreY() - 7.0f }, { "-1", area.getBottom() - 14.0f } })
            g.drawText (label, juce::Rectangle<float> (area.getX() - 40.0f, y, 34.0f, 14.0f), juce::Justification::centredRight);

        // There is one column per pixel of panel width; in draw the panel is 1200 - 80 - 30 = 1090
        // pixels wide.
        const int columns = (int) area.getWidth();
        const int available = audio.getNumSamples();
        g.setColour (colour);
        for (int x = 0; x < columns && length > 0; ++x)
        {
            // Column x covers samples from x*length/columns up to the next column's start,
            // computed in 64 bits so the product cannot overflow. With length 96000 and 1090
            // columns, column 0 covers samples 0..88. When length is below the column count, from
            // + 1 keeps each column at least one sample wide.
            const int from = (int) ((juce::int64) x * length / columns);
            const int to = std::min (available, std::max (from + 1, (int) ((juce::int64) (x + 1) * length / columns)));
            // A buffer shorter than length runs out here because to is capped at its own size, so
            // the rest of its panel stays empty and a short input lines up against a longer
            // output.
            if (from >= to)
                break;
            auto range = audio.findMinMax (0, from, to - from);
            for (int c = 1; c < audio.getNumChannels(); ++c)
                range = range.getUnionWith (audio.findMinMax (c, from, to - from));
            // Samples outside -1..1 are drawn at the panel edge, and the +1 below keeps a flat
            // column one pixel tall.
            const auto toY = [&] (float v) { return area.getCentreY() - juce::jlimit (-1.0f, 1.0f, v) * area.getHeight() * 0.5f; };
            g.drawVerticalLine ((int) area.getX() + x, toY (range.getEnd()), toY (range.getStart()) + 1.0f);
        }

        // Time axis under the panel.
        const double seconds = length / sampleRate;
        // Tick spacing grows with duration: 30 s gets a tick every 5 s, 8 s every second, and 3 s
        // every half second, labelled with one decimal.
        const double step = seconds > 20.0 ? 5.0 : seconds > 5.0 ? 1.0 : seconds > 1.0 ? 0.5 : 0.1;
        g.setColour (ink);
        for (double t = 0.0; t <= seconds; t += step)
        {
            const float x = area.getX() + (float) (t / seconds) * area.getWidth();
            g.drawText (juce::String (t, step < 1.0 ? 1 : 0) + " s", juce::Rectangle<float> (x - 30.0f, area.getBottom() + 2.0f, 60.0f, 14.0f),
                        juce::Justification::centred);
        }
    }

    void drawSpectra (juce::Graphics& g, juce::Rectangle<float> area, const std::vector<float>& input,
                      const std::vector<float>& output, double sampleRate)
    {
        constexpr float topDb = 0.0f, bottomDb = -120.0f;
        const double lowest = 20.0, highest = sampleRate * 0.5;
        // The axis is logarithmic from 20 Hz to Nyquist. At 48 kHz, 1 kHz lands at
        // ln(50)/ln(1200), about 55% of the way across.
        const auto xOf = [&] (double hz) { return area.getX() + (float) (std::log (hz / lowest) / std::log (highest / lowest)) * area.getWidth(); };
        // 0 dB is the top edge and -120 dB the bottom, and values outside are clamped, so -60 dB
        // falls at mid-height.
        const auto yOf = [&] (float db) { return area.getY() + (topDb - juce::jlimit (bottomDb, topDb, db)) / (topDb - bottomDb) * area.getHeight(); };

        g.setFont (font (12.0f));
        for (double hz : { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
        {
            // Marks above Nyquist are dropped; at 32 kHz the 20k line is not drawn.
            if (hz > highest)
                break;
            g.setColour (grid);
            g.drawVerticalLine ((int) xOf (hz), area.getY(), area.getBottom());
            g.setColour (ink);
            g.drawText (hz >= 1000.0 ? juce::String (hz / 1000.0) + "k" : juce::String ((int) hz),
                        juce::Rectangle<float> (xOf (hz) - 25.0f, area.getBottom() + 2.0f, 50.0f, 14.0f), juce::Justification::centred);
        }
        // This draws seven lines, every 20 dB from 0 down to -120.
        for (float db = topDb; db >= bottomDb; db -= 20.0f)
        {
            g.setColour (grid);
            g.drawHorizontalLine ((int) yOf (db), area.getX(), area.getRight());
            g.setColour (ink);
            g.drawText (juce::String ((int) db) + " dB", juce::Rectangle<float> (area.getX() - 70.0f, yOf (db) - 7.0f, 64.0f, 14.0f),
                        juce::Justification::centredRight);
        }
        g.setColour (grid);
        g.drawRect (area);

        const auto curve = [&] (const std::vector<float>& spectrum, juce::Colour colour)
        {
            const auto bins = spectrum.size();
            juce::Path path;
            bool started = false;
            // Bin 0 is skipped because 0 Hz has no place on a log axis.
            for (size_t k = 1; k < bins; ++k)
            {
                // bins is size/2 + 1, so (bins - 1) * 2 is the FFT size again. With 4096 points at
                // 48 kHz the bins are about 11.7 Hz apart, so bin 1 falls below 20 Hz and the path
                // starts at bin 2.
                const double hz = (double) k * sampleRate / (double) ((bins - 1) * 2);
                if (hz < lowest)
                    continue;
                const juce::Point<float> p (xOf (hz), yOf (spectrum[k]));
                if (started)
                    path.lineTo (p);
                else
                    path.startNewSubPath (p);
                started = true;
            }
            g.setColour (colour);
            g.strokePath (path, juce::PathStrokeType (1.6f));
        };
        curve (input, inputColour);
        curve (output, outputColour);

        g.setFont (font (14.0f));
        g.setColour (ink);
        g.drawText ("Average spectrum", area.withHeight (20.0f).translated (6.0f, 2.0f), juce::Justification::centredLeft);
        g.setColour (inputColour);
        g.drawText ("input", area.withHeight (20.0f).translated (-70.0f, 2.0f), juce::Justification::centredRight);
        g.setColour (outputColour);
        g.drawText ("output", area.withHeight (20.0f).translated (-10.0f, 2.0f), juce::Justification::centredRight);
    }
} // namespace

std::vector<float> Plot::averageSpectrumDb (const juce::AudioBuffer<float>& audio, int fftOrder)
{
    // The default order of 12 gives 4096-point frames and 2049 bins.
    const int size = 1 << fftOrder;
    juce::dsp::FFT fft (fftOrder);
    juce::dsp::WindowingFunction<float> window ((size_t) size, juce::dsp::WindowingFunction<float>::hann, false);
    // The window is not normalised. Its sum, found by windowing a row of ones, is the gain that
    // the scale below divides out.
    float windowSum = 0.0f;
    {
        std::vector<float> ones ((size_t) size, 1.0f);
        window.multiplyWithWindowingTable (ones.data(), (size_t) size);
        for (float w : ones)
            windowSum += w;
    }

    std::vector<double> power ((size_t) size / 2 + 1, 0.0);
    // The frame is twice the FFT size because the frequency-only transform needs that room; it
    // leaves the magnitudes in the first half.
    std::vector<float> frame ((size_t) size * 2);
    int frames = 0;
    // Frames hop by half their size and must fit whole, so samples past the last full frame are
    // ignored: 10000 samples at 4096 give frames at 0, 2048 and 4096. Audio shorter than one frame
    // still gives one frame.
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int start = 0; start + size <= std::max (audio.getNumSamples(), size); start += size / 2)
        {
            // The frame is cleared first, so a short frame is zero-padded before windowing.
            std::fill (frame.begin(), frame.end(), 0.0f);
            const int n = std::min (size, audio.getNumSamples() - start);
            std::copy (audio.getReadPointer (c, start), audio.getReadPointer (c, start) + n, frame.begin());
            window.multiplyWithWindowingTable (frame.data(), (size_t) size);
            fft.performFrequencyOnlyForwardTransform (frame.data());
            for (size_t k = 0; k < power.size(); ++k)
                power[k] += (double) frame[k] * frame[k];
            // Frames are counted across all channels, so a stereo spectrum averages both channels
            // together.
            ++frames;
        }

    std::vector<float> db (power.size());
    // A full-scale sine's bin has a magnitude of about windowSum / 2; its square times 4 /
    // windowSum² is 1, which reads 0 dB. The max guards a buffer with no channels.
    const double scale = 4.0 / ((double) windowSum * windowSum * std::max (frames, 1));
    for (size_t k = 0; k < db.size(); ++k)
        db[k] = (float) (10.0 * std::log10 (std::max (power[k] * scale, 1.0e-14)));
    return db;
}

juce::Image Plot::draw (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                        double sampleRate, const juce::String& caption)
{
    // The true argument clears the image before painting.
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (paper);

    const float panelWidth = (float) width - left - right;
    g.setColour (ink);
    g.setFont (font (20.0f).boldened());
    g.drawText ("VELLOTRAX render", juce::Rectangle<float> (left, 10.0f, panelWidth, 28.0f), juce::Justification::centredLeft);

    // Both panels use the longer length, so the output's tail runs past the end of the input's
    // trace on the same time scale.
    const int length = std::max (input.getNumSamples(), output.getNumSamples());
    drawWaveform (g, { left, 50.0f, panelWidth, 190.0f }, input, length, sampleRate, inputColour, "Input");
    drawWaveform (g, { left, 270.0f, panelWidth, 190.0f }, output, length, sampleRate, outputColour, "Output");
    drawSpectra (g, { left, 500.0f, panelWidth, 320.0f }, averageSpectrumDb (input), averageSpectrumDb (output), sampleRate);

    g.setColour (ink);
    g.setFont (font (14.0f));
    g.drawText (caption, juce::Rectangle<float> (left, 850.0f, panelWidth, 40.0f), juce::Justification::centredLeft);
    return image;
}
} // namespace vellotrax::render
