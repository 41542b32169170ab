#pragma once

#include "dsp/Coefficients.h"
#include "dsp/Lanes.h"
#include "dsp/math/VectorMath.h"

#include <algorithm>
#include <juce_audio_basics/juce_audio_basics.h>

namespace vellotrax::dsp
{
// The framework's decibel conversions, formula and floors unchanged (its gainToDecibels
// and decibelsToGain), over the correctly rounded functions rather than the system's.
// Each comes as one value, and as a block through the vectorised functions: the same bits.

/** Level in decibels with a floor of -120 dB, from the gain and its logarithm. */
template <typename V>
[[nodiscard]] V levelDbOf (V gain, V log10Gain) noexcept
{
    const V floor = filled<V> (-120.0f);
    return select (gain > filled<V> (0.0f), larger (floor, log10Gain * 20.0f), floor); // jmax (-120, ...)
}

/** Linear gain of a level in decibels, from `linear` = 10^(db / 20); -100 dB or less is silence. */
template <typename V>
[[nodiscard]] V gainOf (V db, V linear) noexcept
{
    return select (db > filled<V> (-100.0f), linear, filled<V> (0.0f));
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
    inLanes (n, [gains, db] (auto lanes, int i)
    {
        using V = decltype (lanes);
        store (db + i, levelDbOf (load<V> (gains + i), load<V> (db + i)));
    });
}

/** `db` and `gains` must not overlap. */
inline void gainsOf (const float* db, float* gains, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        gains[i] = db[i] * 0.05f;
    vectormath::exp10 (gains, gains, n);
    inLanes (n, [db, gains] (auto lanes, int i)
    {
        using V = decltype (lanes);
        store (gains + i, gainOf (load<V> (db + i), load<V> (gains + i)));
    });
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
        // At rest the steps below would give the gain back unchanged (it is never -0 or
        // subnormal); skipping them spares the next sample the wait for them.
        if (gain == target)
            return;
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
    template <typename V>
    [[nodiscard]] static V rise (V fastEnv, V fastDb, V slowDb) noexcept
    {
        return select (fastEnv < filled<V> (0.00001f), filled<V> (-1.0f), larger (fastDb - slowDb, filled<V> (0.0f)));
    }

    /** Without a transient the floor stands still and the result is 0; the floor drops to a
        lower rise at once and otherwise moves towards it. Every candidate is formed before
        the tests choose, since the rise is too irregular for a guess at them to pay. */
    [[nodiscard]] float process (float riseDb, float floorRise) noexcept
    {
        const float towards = floorRise * floorDb + (1.0f - floorRise) * riseDb;
        const bool none = riseDb < 0.0f;
        floorDb = select (none, floorDb, select (floorDb > riseDb, riseDb, towards));
        return select (none, 0.0f, juce::jlimit (0.0f, 1.0f, (riseDb - floorDb) / 14.0f));
    }
};

/** Upward compressor: the gain in decibels that lifts quiet passages towards -6 dB. */
struct SqueezeComputer
{
    float gainDb = 0.0f;

    /** The level where the amount lifts at all, and 0 dB (which needs no lift) where it does not. */
    template <typename V>
    [[nodiscard]] static V levelToLift (V squeeze, V level) noexcept
    {
        return select (squeeze <= filled<V> (0.0001f), filled<V> (0.0f), level);
    }

    /** How much of the lift a level gets: none at -75 dB and below, all from -55 dB. */
    template <typename V>
    [[nodiscard]] static V fadeOf (V level) noexcept
    {
        return limited (filled<V> (0.0f), filled<V> (1.0f), (level + 75.0f) / 20.0f);
    }

    /** The lift before a transient takes its share, from the level and its fadeOf():
        none at -6 dB and above, or where the amount does not lift. */
    template <typename V>
    [[nodiscard]] static V liftOf (V squeeze, V level, V fade) noexcept
    {
        const V lift = smaller (26.0f * squeeze, 0.7f * (-6.0f - level)) * fade;
        const V none = filled<V> (0.0f);
        return select (squeeze <= filled<V> (0.0001f), none, select (level >= filled<V> (-6.0f), none, lift));
    }

    /** The target gain: a transient (0..1) takes its share of the lift; no lift gives 0 dB. */
    [[nodiscard]] static float targetDb (float lift, float transient) noexcept
    {
        return lift * (1.0f - transient);
    }

    /** Unlike follow(), the gain rises (slowly) when it equals its target. */
    void moveTowards (float target, float fall, float rise) noexcept
    {
        // c * gainDb + (1 - c) * target for both candidates of c, formed while the comparison
        // chooses between them: the same value, and a shorter wait from step to step.
        gainDb = select (gainDb > target, fall * gainDb + (1.0f - fall) * target, rise * gainDb + (1.0f - rise) * target);
    }
};
} // namespace vellotrax::dsp
