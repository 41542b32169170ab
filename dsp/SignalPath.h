#pragma once

#include "dsp/ClipStage2x.h"
#include "dsp/ControlPass.h"
#include "dsp/CrackleGenerator.h"
#include "dsp/LookaheadDelay.h"
#include "dsp/OutputStage.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace vellotrax::dsp
{
/** The whole effect on up to two channels, without any host: a control pass over
    the block, then the audio pass through lookahead, clip stage, crackle and
    output stage. The output lags the input by `latencySamples`. */
class SignalPath final
{
public:
    static constexpr int latencySamples = LookaheadDelay::delaySamples;
    static_assert (latencySamples == ClipStage2x::delaySamples, "the dry path must line up with the clip stage");
    static constexpr int maxChannels = 2;

    /** Coefficients for the rate, and buffers for blocks of up to `maxBlockSize`
        samples; reset() then sets the state. */
    void prepare (double sampleRate, int maxBlockSize);

    /** Clears all state but the crackle's random sequence, which runs on, and lets the
        parameter ramps stand still at `amounts`. Allocates nothing. */
    void reset (const ParameterAmounts& amounts) noexcept;

    /** Processes one block in place. `bpm` is the host tempo (120 when it has none). */
    void process (float* const* channels, int numChannels, int numSamples,
                  double bpm, const ParameterAmounts& targets) noexcept;

    [[nodiscard]] const ControlPass& controls() const noexcept { return controlPass; }
    [[nodiscard]] const CrackleGenerator& crackle() const noexcept { return crackleGenerator; }
    [[nodiscard]] const juce::AudioBuffer<float>& lanes() const noexcept { return controlBuffer; }

private:
    enum Scratch { dry0, dry1, processed0, processed1, driven, threshold, numScratchChannels };

    void audioPass (float* const* channels, int numChannels, int start, int numSamples, bool crackleActive) noexcept;

    ControlPass controlPass;
    LookaheadDelay lookahead;
    ClipStage2x clipStage;
    CrackleGenerator crackleGenerator;
    OutputStage outputStage;

    juce::AudioBuffer<float> controlBuffer;
    juce::AudioBuffer<float> scratch;
};
} // namespace vellotrax::dsp
