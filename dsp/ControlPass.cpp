/*
 * Turns each block's input and parameter ramps into the nine control lanes. beginBlock() sets the
 * clamped tempo delay and the ramp targets; process() then writes the parameter lanes, parking the
 * squeeze amount in the SqueezeGain lane, and works through chunks of 64 samples. For each chunk,
 * followLevels() builds the mono level, the gated peak trace and the four followers, and
 * detectAndSqueeze() turns the envelopes into the transient lane and replaces the squeeze amount
 * with its gain. Follower, detector and squeeze state, the tail write index and the lane cache
 * carry across chunks and blocks; prepare() must run before reset(), which only clears what
 * prepare() sized.
 */
#include "dsp/ControlPass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vellotrax::dsp
{
namespace
{
    // Compares representations, not values: +0 and -0 differ, and a NaN matches a NaN with the
    // same bits, so an unchanged input never triggers a recompute.
    bool sameBits (float a, float b) noexcept
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }
} // namespace

// Durations in seconds become per-sample coefficients or counts; at 48 kHz the gate holds
// round(240) samples, the peaks 1200, and the gate ramps in steps of 1/72. Below about 667 Hz the
// max() keeps the ramp to a single step.
ControlCoefficients ControlCoefficients::forSampleRate (float fs) noexcept
{
    ControlCoefficients c;
    c.fastEnvAttack = timeConstantCoefficient (0.0005f, fs);
    c.fastEnvRelease = timeConstantCoefficient (0.025f, fs);
    c.slowEnvAttack = timeConstantCoefficient (0.03f, fs);
    c.slowEnvRelease = timeConstantCoefficient (0.18f, fs);
    c.floorRise = timeConstantCoefficient (0.5f, fs);
    c.peakFastDecay = timeConstantCoefficient (0.03f, fs);
    c.peakSlowDecay = timeConstantCoefficient (0.12f, fs);
    c.gateHoldSamples = roundedSampleCount (0.005f, fs);
    c.peakHoldSamples = roundedSampleCount (0.025f, fs);
    c.gateRampStep = 1.0f / std::max (0.0015f * fs, 1.0f);
    c.delayedAttack = timeConstantCoefficient (0.025f, fs);
    c.delayedRelease = timeConstantCoefficient (0.14f, fs);
    c.squeezeEnvAttack = timeConstantCoefficient (0.012f, fs);
    c.squeezeEnvRelease = timeConstantCoefficient (0.11f, fs);
    c.squeezeGainFall = timeConstantCoefficient (0.0008f, fs);
    c.squeezeGainRise = timeConstantCoefficient (0.04f, fs);
    return c;
}

void ControlPass::prepare (double sampleRate, float sampleRateFloat)
{
    coefs = ControlCoefficients::forSampleRate (sampleRateFloat);
    // One second plus two slots, e.g. 48002 floats at 48 kHz; sizing it here lets reset() clear it
    // without allocating, and beginBlock() clamps the delay to size - 2.
    tailBuffer.assign (static_cast<size_t> (std::ceil (sampleRateFloat) + 2.0f), 0.0f);

    // Ramps last 50 ms, floored: 2400 steps at 48 kHz.
    const auto rampSteps = static_cast<int> (std::floor (0.05 * sampleRate));
    for (auto* ramp : { &drubbSmoothed, &flekSmoothed, &squeezeSmoothed, &tiltSmoothed })
        ramp->reset (rampSteps);

    delaySamplesSmoothed.prepare (sampleRate, sampleRateFloat);
}

void ControlPass::reset (const ParameterAmounts& amounts) noexcept
{
    followers = {};
    transient = {};
    squeeze = {};

    std::fill (tailBuffer.begin(), tailBuffer.end(), 0.0f);
    tailWriteIndex = 0;
    tailDelay = 0.0f;

    const std::pair<Ramp*, float> ramps[] { { &drubbSmoothed, amounts.drubb },
                                            { &flekSmoothed, amounts.flek },
                                            { &squeezeSmoothed, amounts.squeeze },
                                            { &tiltSmoothed, amounts.tilt } };
    for (auto [ramp, value] : ramps)
        ramp->setCurrentAndTargetValue (value);

    delaySamplesSmoothed.reset();
    // The cache's defaults (squeeze 0, mix 0, norm 1) are exactly what updateSqueezeLanes() would
    // compute for a squeeze of 0, so a zero amount may skip the recompute.
    cache = {};
}

void ControlPass::beginBlock (double bpm, int numSamples, const ParameterAmounts& targets) noexcept
{
    const float delay = delaySamplesSmoothed.advance (bpm, numSamples);
    const auto upper = static_cast<float> (std::max (1, static_cast<int> (tailBuffer.size()) - 2));
    // Clamped to 0..size - 2, which nextTailPositions() relies on for its single wrap; with 48002
    // slots the delay is at most 48000 samples.
    tailDelay = delay < 0.0f ? 0.0f : (delay > upper ? upper : delay);

    drubbSmoothed.setTargetValue (targets.drubb);
    flekSmoothed.setTargetValue (targets.flek);
    squeezeSmoothed.setTargetValue (targets.squeeze);
    tiltSmoothed.setTargetValue (targets.tilt);
}

float ControlPass::process (const float* const* channels, int numChannels, int numSamples,
                            juce::AudioBuffer<float>& lanes) noexcept
{
    float* const* lane = lanes.getArrayOfWritePointers();
    // Must run before the chunks: detectAndSqueeze() reads the squeeze amounts from the
    // SqueezeGain lane and overwrites them with gains.
    writeParameterLanes (lane, numSamples);

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = std::min (chunkSize, numSamples - start);
        // Only the first and last channels are read; with one channel both pointers are the same,
        // and followLevels() reads the second only when there are more.
        const float* const input[] { channels[0] + start, channels[numChannels - 1] + start };

        // The logarithms run in loops of their own that carry nothing from sample to sample:
        // a call may overwrite every vector register, so the fewer values live across it, the
        // less is saved and restored, and the calls of successive samples can overlap.
        Envelopes envelopes;
        followLevels (input, numChannels, n, envelopes, lane[DelayedTail] + start);
        detectAndSqueeze (envelopes, n, lane[Transient] + start, lane[SqueezeGain] + start);
    }

    // A linear ramp is monotonic within a block, so the larger of its two ends is its largest
    // value.
    return std::max (lane[FlekAmount][numSamples - 1], lane[FlekAmount][0]);
}

void ControlPass::followLevels (const float* const* input, int numChannels, int n, Envelopes& envelopes,
                                float* delayedTailLane) noexcept
{
    // Local copies, which the compiler can keep in registers: the lane stores could
    // otherwise overwrite any float member, as far as it knows.
    const ControlCoefficients k = coefs;
    const float delay = tailDelay;
    // The sum of the two read channels is divided by the full channel count, so stereo +x and -x
    // give 0, and equal samples give their own value.
    const float invC = 1.0f / static_cast<float> (numChannels);
    Followers state = followers;

    // The mono level: opposite channels cancel.
    std::array<float, chunkSize> level;
    for (int i = 0; i < n; ++i)
    {
        float sum = 0.0f + input[0][i];
        if (numChannels > 1)
            sum += input[1][i];
        level[static_cast<size_t> (i)] = std::abs (sum * invC);
    }

    // The four followers side by side: three of the level, one of the delayed trace.
    const FourLanes attack { k.fastEnvAttack, k.slowEnvAttack, k.squeezeEnvAttack, k.delayedAttack };
    const FourLanes release { k.fastEnvRelease, k.slowEnvRelease, k.squeezeEnvRelease, k.delayedRelease };
    FourLanes followed { state.fastEnv, state.slowEnv, state.squeezeEnv, state.delayedTail };
    TailPositions tail;
    nextTailPositions (delay, n, tail);
    float* const trail = tailBuffer.data();

    std::array<FourLanes, chunkSize> history;
    for (size_t i = 0; i < static_cast<size_t> (n); ++i)
    {
        const float x = level[i];
        state.peakFast.process (x, k.peakHoldSamples, k.peakFastDecay);
        state.peakSlow.process (x, k.peakHoldSamples, k.peakSlowDecay);
        state.gate.process (x, k.gateHoldSamples, k.gateRampStep);
        // Nonzero only where the slow peak stands above the fast one, and only as far as the gate
        // is open.
        const float trace = std::max (state.peakSlow.peak - state.peakFast.peak, 0.0f) * state.gate.gain;

        // Written before the read: with a delay of 0 the read position is this very slot, so the
        // sample reads back its own trace.
        trail[tail.write[i]] = trace;
        const float delayed = tail.firstWeight[i] * trail[tail.first[i]] + tail.secondWeight[i] * trail[tail.second[i]];

        // Each lane takes its attack coefficient where its input lies above its state, its release
        // otherwise.
        followed = follow (followed, FourLanes { x, x, x, delayed }, attack, release);
        history[i] = followed;
    }

    // Unpacked after the loop, so the loop carries only `followed` from sample to sample.
    for (size_t i = 0; i < static_cast<size_t> (n); ++i)
    {
        envelopes.fast[i] = history[i][0];
        envelopes.slow[i] = history[i][1];
        envelopes.squeeze[i] = history[i][2];
        delayedTailLane[i] = history[i][3];
    }
    state.fastEnv = followed[0];
    state.slowEnv = followed[1];
    state.squeezeEnv = followed[2];
    state.delayedTail = followed[3];

    followers = state;
}

void ControlPass::detectAndSqueeze (const Envelopes& envelopes, int n, float* transientLane, float* gainLane) noexcept
{
    std::array<float, chunkSize> fastDb, slowDb, level;
    levelsDb (envelopes.fast.data(), fastDb.data(), n);
    levelsDb (envelopes.slow.data(), slowDb.data(), n);
    levelsDb (envelopes.squeeze.data(), level.data(), n);

    std::array<float, chunkSize> rise, lift;
    inLanes (n, [&] (auto lanes, int i)
    {
        using V = decltype (lanes);
        const auto at = static_cast<size_t> (i);
        store (rise.data() + at, TransientDetector::rise (load<V> (envelopes.fast.data() + at), load<V> (fastDb.data() + at),
                                                          load<V> (slowDb.data() + at)));
        // The squeeze amount, which writeParameterLanes() left in the lane; gainsOf() overwrites
        // it only after this loop.
        const V squeezeAmount = load<V> (gainLane + i);
        const V lifted = SqueezeComputer::levelToLift (squeezeAmount, load<V> (level.data() + at));
        store (lift.data() + at, SqueezeComputer::liftOf (squeezeAmount, lifted, SqueezeComputer::fadeOf (lifted)));
    });

    // The floor and the gain in one loop, so that their chains overlap; the lane holds the
    // squeeze amount until it gets the gain.
    const float floorRise = coefs.floorRise, fall = coefs.squeezeGainFall, riseCoef = coefs.squeezeGainRise;
    TransientDetector t = transient;
    SqueezeComputer q = squeeze;
    std::array<float, chunkSize> gainDb;
    for (size_t i = 0; i < static_cast<size_t> (n); ++i)
    {
        // The transient value just written feeds the same sample's squeeze target, so the two stay
        // in one loop in sample order.
        transientLane[i] = t.process (rise[i], floorRise);
        q.moveTowards (SqueezeComputer::targetDb (lift[i], transientLane[i]), fall, riseCoef);
        gainDb[i] = q.gainDb;
    }
    transient = t;
    squeeze = q;

    // Turns the chunk's gains in dB into the lane's gain values, replacing the squeeze amounts
    // read above.
    gainsOf (gainDb.data(), gainLane, n);
}

void ControlPass::writeParameterLanes (float* const* lane, int numSamples) noexcept
{
    // A ramp at rest gives its target, so its lane is filled in one go.
    const auto step = [numSamples] (Ramp& ramp, float* values)
    {
        if (ramp.isSmoothing())
            for (int i = 0; i < numSamples; ++i)
                values[i] = ramp.getNextValue();
        else
            std::fill (values, values + numSamples, ramp.getTargetValue());
    };

    step (drubbSmoothed, lane[DrubbAmount]);
    step (flekSmoothed, lane[FlekAmount]);

    // Read before stepping: a ramp that reaches its target during this block would otherwise look
    // at rest, and one value from sample 0 would stand for samples that differ.
    const bool squeezeMoves = squeezeSmoothed.isSmoothing();
    step (squeezeSmoothed, lane[SqueezeGain]);
    if (! squeezeMoves)
    {
        // At rest every sample equals the first, so one update serves the whole block.
        updateSqueezeLanes (lane[SqueezeGain][0]);
        std::fill (lane[SqueezeMix], lane[SqueezeMix] + numSamples, cache.mix);
        std::fill (lane[SqueezeNorm], lane[SqueezeNorm] + numSamples, cache.norm);
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // Per sample, but the cache recomputes only when the amount's bits change.
            updateSqueezeLanes (lane[SqueezeGain][i]);
            lane[SqueezeMix][i] = cache.mix;
            lane[SqueezeNorm][i] = cache.norm;
        }
    }

    writeTiltLanes (lane[TiltLowGain], lane[TiltHighGain], numSamples);
}

void ControlPass::writeTiltLanes (float* low, float* high, int numSamples) noexcept
{
    if (! tiltSmoothed.isSmoothing())
    {
        updateTiltLanes (tiltSmoothed.getTargetValue());
        std::fill (low, low + numSamples, cache.tiltLow);
        std::fill (high, high + numSamples, cache.tiltHigh);
        return;
    }

    // A ramp: every sample its own gain, all of them through the block exponential.
    for (int i = 0; i < numSamples; ++i)
        high[i] = -9.0f * tiltSmoothed.getNextValue();
    gainsOf (high, low, numSamples);
    for (int i = 0; i < numSamples; ++i)
        high[i] = 1.0f / low[i];
}

void ControlPass::nextTailPositions (float delay, int n, TailPositions& positions) noexcept
{
    // Each sample writes its trace before it reads, so a read never waits on this: the
    // positions are computed ahead, in a loop the compiler can run several samples at a time.
    const int size = static_cast<int> (tailBuffer.size());
    for (size_t i = 0; i < static_cast<size_t> (n); ++i)
    {
        // Write slots wrap at the buffer's end and continue from where the previous chunk stopped.
        positions.write[i] = tailWriteIndex;
        if (++tailWriteIndex == size)
            tailWriteIndex = 0;
    }

    // The delay lies within 0..size - 2, so the position lies within 2..2 size - 1: truncation
    // is floor, and one subtraction wraps the index.
    for (size_t i = 0; i < static_cast<size_t> (n); ++i)
    {
        // With 48002 slots, write index 10 and delay 2.5: pos = 48009.5, whole 48009 wraps to
        // first 7, second 8, weights 0.5 and 0.5.
        const float pos = (static_cast<float> (positions.write[i]) - delay) + static_cast<float> (size);
        const int whole = static_cast<int> (pos);
        const int first = whole < size ? whole : whole - size;
        const float f = pos - static_cast<float> (whole);
        positions.first[i] = first;
        // The second read wraps to slot 0 when the first is the last slot.
        positions.second[i] = first + 1 < size ? first + 1 : 0;
        positions.firstWeight[i] = 1.0f - f;
        positions.secondWeight[i] = f;
    }
}

void ControlPass::updateSqueezeLanes (float s) noexcept
{
    if (sameBits (s, cache.squeeze))
        return;

    cache.squeeze = s;
    // A negative amount gives no mix; otherwise 0.9 times the amount, capped at 1: 0.5 gives mix
    // 0.45 and norm 1/1.45, about 0.69, and any amount from 1 up gives 0.9 and 1/1.9.
    cache.mix = s < 0.0f ? 0.0f : 0.9f * std::min (1.0f, s);
    cache.norm = 1.0f / (cache.mix + 1.0f);
}

void ControlPass::updateTiltLanes (float t) noexcept
{
    if (sameBits (t, cache.tilt))
        return;

    cache.tilt = t;
    cache.tiltLow = gainOf (-9.0f * t);
    // The reciprocal makes the two tilt gains multiply to 1.
    cache.tiltHigh = 1.0f / cache.tiltLow;
}
} // namespace vellotrax::dsp
