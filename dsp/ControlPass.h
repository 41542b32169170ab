#pragma once

#include "dsp/ControlLanes.h"
#include "dsp/Detectors.h"
#include "dsp/TempoDelay.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <vector>

namespace vellotrax::dsp
{
/** Detector coefficients and sample counts of the control pass at one sample rate. */
struct ControlCoefficients
{
    float fastEnvAttack = 0.0f, fastEnvRelease = 0.0f;
    float slowEnvAttack = 0.0f, slowEnvRelease = 0.0f;
    float floorRise = 0.0f;
    float peakFastDecay = 0.0f, peakSlowDecay = 0.0f;
    float gateRampStep = 1.0f;
    int gateHoldSamples = 0, peakHoldSamples = 0;
    float delayedAttack = 0.0f, delayedRelease = 0.0f;
    float squeezeEnvAttack = 0.0f, squeezeEnvRelease = 0.0f;
    float squeezeGainFall = 0.0f, squeezeGainRise = 0.0f;

    [[nodiscard]] static ControlCoefficients forSampleRate (float sampleRateFloat) noexcept;
};

/** The first pass of a block: from the mono level of the input and the parameter
    ramps it derives the nine control lanes that the audio pass reads per sample.
    All detectors work on one mono signal, so both channels get the same lanes. */
class ControlPass final
{
public:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    /** Coefficients, ramp lengths and the tail trace's length for the rate; reset() sets the state. */
    void prepare (double sampleRate, float sampleRateFloat);

    /** Clears every detector and the tail trace and lets the parameter ramps stand still
        at `amounts`, without allocating. */
    void reset (const ParameterAmounts& amounts) noexcept;

    /** Block prologue: tempo delay for this block, then the new parameter targets. */
    void beginBlock (double bpm, int numSamples, const ParameterAmounts& targets) noexcept;

    /** Fills `lanes` for the block's samples and returns the block's largest FLEK amount. */
    float process (const float* const* channels, int numChannels, int numSamples,
                   juce::AudioBuffer<float>& lanes) noexcept;

    [[nodiscard]] float tailDelaySamples() const noexcept { return tailDelay; }
    [[nodiscard]] const std::vector<float>& tailTrace() const noexcept { return tailBuffer; }
    [[nodiscard]] float delaySamples() const noexcept { return delaySamplesSmoothed.current(); }
    [[nodiscard]] const ControlCoefficients& coefficients() const noexcept { return coefs; }

private:
    // Pure functions of their input, so recomputing them only on change keeps every bit.
    struct LaneCache
    {
        float squeeze = 0.0f, mix = 0.0f, norm = 1.0f;
        float tilt = 0.0f, tiltLow = 1.0f, tiltHigh = 1.0f;
    };

    /** What the level loop carries from one sample to the next. */
    struct Followers
    {
        float fastEnv = 0.0f, slowEnv = 0.0f, squeezeEnv = 0.0f;
        PeakHold peakFast, peakSlow;
        PresenceGate gate;
        float delayedTail = 0.0f;
    };

    static constexpr int chunkSize = 64;

    /** The three followers of a chunk's mono level, one value per sample. */
    struct Envelopes
    {
        std::array<float, chunkSize> fast, slow, squeeze;
    };

    void followLevels (const float* const* input, int numChannels, int numSamples, Envelopes& envelopes,
                       float* delayedTailLane) noexcept;
    /** The transient lane, and the squeeze gain in the lane that held the squeeze amount. */
    void detectAndSqueeze (const Envelopes& envelopes, int numSamples, float* transientLane, float* gainLane) noexcept;

    /** Steps the four ramps over the block into their lanes; the squeeze amounts wait in
        the SqueezeGain lane, where detectAndSqueeze() replaces them with the gain. */
    void writeParameterLanes (float* const* lane, int numSamples) noexcept;
    void writeTiltLanes (float* low, float* high, int numSamples) noexcept;
    /** Where each sample of a chunk writes its trace and reads the delayed one back. */
    struct TailPositions
    {
        std::array<int, chunkSize> write, first, second;
        std::array<float, chunkSize> firstWeight, secondWeight;
    };

    /** The positions of the next `numSamples` samples; moves the write index on past them. */
    void nextTailPositions (float delay, int numSamples, TailPositions& positions) noexcept;
    void updateSqueezeLanes (float squeeze) noexcept;
    void updateTiltLanes (float tilt) noexcept;

    Ramp drubbSmoothed, flekSmoothed, squeezeSmoothed, tiltSmoothed;
    TempoDelay delaySamplesSmoothed;
    ControlCoefficients coefs;

    Followers followers;
    TransientDetector transient;
    SqueezeComputer squeeze;

    std::vector<float> tailBuffer;
    int tailWriteIndex = 0;
    float tailDelay = 0.0f;

    LaneCache cache;
};
} // namespace vellotrax::dsp
