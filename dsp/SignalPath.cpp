/*
 * Runs one block of audio in place: unusable samples are zeroed, the control pass fills one lane
 * per control for the whole block, then audioPass() walks the block in chunks of the scratch
 * buffer's length, reading the control lanes at each chunk's offset. Each chunk stores the dry
 * input in the lookahead delay, drives and clips each channel into scratch, adds crackle when the
 * block needs it, and lets the output stage write the result back over the input channels.
 * prepare() sizes the scratch buffer that sets the chunk length, and every stage keeps its state
 * across chunks and blocks.
 */
#include "dsp/SignalPath.h"

#include <algorithm>
#include <cmath>

namespace vellotrax::dsp
{
namespace
{
    // A faulty upstream plug-in can send NaN, infinity or absurd levels; any one
    // such sample would otherwise poison every filter and detector for good.
    void silenceUnusableSamples (float* samples, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = std::abs (samples[i]) <= 1e30f ? samples[i] : 0.0f;
    }
} // namespace

void SignalPath::prepare (double sampleRate, int maxBlockSize)
{
    const auto sampleRateFloat = static_cast<float> (sampleRate);
    // At least one sample, so the chunk loop in process() always advances.
    const int capacity = std::max (1, maxBlockSize);

    controlPass.prepare (sampleRate, sampleRateFloat);
    clipStage.prepare (capacity);
    crackleGenerator.prepare (sampleRateFloat);
    outputStage.prepare (sampleRateFloat);

    controlBuffer.setSize (numControlLanes, capacity);
    scratch.setSize (numScratchChannels, capacity);
}

void SignalPath::reset (const ParameterAmounts& amounts) noexcept
{
    controlPass.reset (amounts);
    lookahead.reset();
    clipStage.reset();
    crackleGenerator.reset();
    outputStage.reset();
}

void SignalPath::process (float* const* channels, int numChannels, int numSamples,
                          double bpm, const ParameterAmounts& targets) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        silenceUnusableSamples (channels[c], numSamples);

    // Grows (and allocates) only for a block longer than the prepared size.
    controlBuffer.setSize (numControlLanes, numSamples, false, false, true);

    controlPass.beginBlock (bpm, numSamples, targets);
    const float flekBlockMax = controlPass.process (channels, numChannels, numSamples, controlBuffer);
    // The block's largest crackle amount decides for every chunk; with none the generator is not
    // called at all for this block.
    const bool crackleActive = flekBlockMax > 0.0f;

    const int chunk = scratch.getNumSamples();
    for (int start = 0; start < numSamples; start += chunk)
        audioPass (channels, numChannels, start, std::min (chunk, numSamples - start), crackleActive);
}

void SignalPath::audioPass (float* const* channels, int numChannels, int start, int n, bool crackleActive) noexcept
{
    const auto lane = [this, start] (ControlLane l) { return controlBuffer.getReadPointer (l, start); };
    const auto work = [this] (int s) { return scratch.getWritePointer (s); };

    const float* drubb = lane (DrubbAmount);
    const float* transient = lane (Transient);
    float* const thresholds = work (threshold);
    float* const drivenSamples = work (driven);
    float* const dry[] { work (dry0), work (dry1) };
    float* const processed[] { work (processed0), work (processed1) };
    // With one channel both entries point to channel 0.
    const float* const input[] { channels[0] + start, channels[numChannels - 1] + start };

    for (int i = 0; i < n; ++i)
        thresholds[i] = drubb[i] * (-0.5f) + 1.0f;

    // Must read the input before the output stage overwrites the same channels.
    lookahead.process (input, dry, numChannels, n);

    for (int c = 0; c < numChannels; ++c)
    {
        for (int i = 0; i < n; ++i)
            drivenSamples[i] = ((transient[i] * drubb[i]) * 2.6f + 1.0f) * input[c][i];

        clipStage.process (c, drivenSamples, thresholds, processed[c], n);
    }

    if (crackleActive)
        crackleGenerator.addTo (processed, numChannels, lane (FlekAmount), lane (DelayedTail), n);

    // Written over the input; processed and dry live in scratch, so the output stage's inputs
    // never alias it.
    float* const out[] { channels[0] + start, channels[numChannels - 1] + start };
    outputStage.process (out, processed, dry, numChannels,
                         { lane (SqueezeGain), lane (SqueezeMix), lane (SqueezeNorm), lane (TiltLowGain), lane (TiltHighGain) }, n);
}
} // namespace vellotrax::dsp
