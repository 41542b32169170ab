#pragma once

#include "dsp/Coefficients.h"
#include "dsp/math/VectorMath.h"

#include <algorithm>
#include <juce_audio_basics/juce_audio_basics.h>

namespace vellotrax::dsp
{
// The framework's decibel conversions, formula and floors unchanged (its gainToDecibels
// and decibelsToGain), over the correctly rounded functions rather than the system's.
// Each comes as one value, and as a block through the vectorised functions: the same bits.

/** Level in decibels with a floor of -120 dB, from the gain and its logarithm. */
[[nodiscard]] inline float levelDbOf (float gain, float log10Gain) noexcept
{
    return gain > 0.0f ? juce::jmax (-120.0f, log10Gain * 20.0f) : -120.0f;
}

/** Linear gain of a level in decibels, from `linear` = 10^(db / 20); -100 dB or less is silence. */
[[nodiscard]] inline float gainOf (float db, float linear) noexcept
{
    return db > -100.0f ? linear : 0.0f;
}

[[nodiscard]] inline float levelDb (float gain) noexcept
{
    return levelDbOf (gain, math::log10f (gain));
}

[[nodiscard]] inline float gainOf (float db) noexcept
{
    return gainOf (db, math::exp10f (db * 0.05f));
}

inline void levelsDb (const float* gains, float* db, int n) noexcept
{
    vectormath::log10 (gains, db, n);
    for (int i = 0; i < n; ++i)
        db[i] = levelDbOf (gains[i], db[i]);
}

/** `db` and `gains` must not overlap. */
inline void gainsOf (const float* db, float* gains, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        gains[i] = db[i] * 0.05f;
    vectormath::exp10 (gains, gains, n);
    for (int i = 0; i < n; ++i)
        gains[i] = gainOf (db[i], gains[i]);
}

/** Holds a new peak for a number of samples, then lets it decay exponentially. */
struct PeakHold
{
    float peak = 0.0f;
    int holdRemaining = 0;

    void process (float x, int holdSamples, float decay) noexcept
    {
        if (x > peak)
        {
            peak = x;
            holdRemaining = holdSamples;
        }
        else if (holdRemaining > 0)
        {
            --holdRemaining;
        }
        else
        {
            peak *= decay;
        }
    }
};

/** Signal-presence gate: open while the level was above -80 dB within the hold
    time, moving between 0 and 1 by at most one ramp step per sample. */
struct PresenceGate
{
    float gain = 0.0f;
    int holdCounter = 0;

    void process (float x, int holdSamples, float rampStep) noexcept
    {
        if (x > 0.0001f)
            holdCounter = holdSamples;
        else if (holdCounter > 0)
            --holdCounter;

        const float target = holdCounter > 0 ? 1.0f : 0.0f;
        const float move = juce::jlimit (-rampStep, rampStep, target - gain);
        gain = juce::jlimit (0.0f, 1.0f, gain + move);
    }
};

/** How far the fast envelope stands above the slow one, relative to a floor that
    drops at once and rises slowly, scaled so that 14 dB above the floor reads 1. */
struct TransientDetector
{
    float floorDb = 0.0f;

    /** The fast envelope's height above the slow one in decibels, at least 0; or -1 when
        the fast envelope is too low to count, which process() reads as no transient. */
    [[nodiscard]] static float rise (float fastEnv, float fastDb, float slowDb) noexcept
    {
        if (fastEnv < 0.00001f)
            return -1.0f;

        return std::max (fastDb - slowDb, 0.0f);
    }

    [[nodiscard]] float process (float riseDb, float floorRise) noexcept
    {
        if (riseDb < 0.0f)
            return 0.0f;

        if (floorDb > riseDb)
            floorDb = riseDb;
        else
            floorDb = floorRise * floorDb + (1.0f - floorRise) * riseDb;

        return juce::jlimit (0.0f, 1.0f, (riseDb - floorDb) / 14.0f);
    }
};

/** Upward compressor: the gain in decibels that lifts quiet passages towards -6 dB. */
struct SqueezeComputer
{
    float gainDb = 0.0f;

    /** Whether the amount lifts at all; below it, the level is not needed. */
    [[nodiscard]] static bool lifts (float squeeze) noexcept
    {
        return ! (squeeze <= 0.0001f);
    }

    [[nodiscard]] static float targetDb (float squeeze, float level, float transient) noexcept
    {
        if (! lifts (squeeze))
            return 0.0f;

        if (level >= -6.0f)
            return 0.0f;

        const float fade = juce::jlimit (0.0f, 1.0f, (level + 75.0f) / 20.0f);
        return std::min (26.0f * squeeze, 0.7f * (-6.0f - level)) * fade * (1.0f - transient);
    }

    /** Unlike follow(), the gain rises (slowly) when it equals its target. */
    void moveTowards (float target, float fall, float rise) noexcept
    {
        const float c = gainDb > target ? fall : rise;
        gainDb = c * gainDb + (1.0f - c) * target;
    }
};
} // namespace vellotrax::dsp
