/*
 * Tests ClipStage2x: its 48 odd taps against a Kaiser-windowed half-band sinc rebuilt here, the
 * delay and symmetry of its impulse response, where steady inputs settle, the softClip curve
 * around and far beyond its threshold, bit-identical output at any block size in both flush modes,
 * and slots that do not share state. respond runs a signal through one fresh stage, in blocks of a
 * chosen size, against a constant threshold.
 */
#include "FlushModes.h"
#include "dsp/ClipStage2x.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <numeric>

using vellotrax::dsp::ClipStage2x;

namespace
{
// Power series of the zeroth-order modified Bessel function: each term is the previous one times
// (x/2k)², and fifty terms are summed.
double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

/** The odd taps from their definition: Kaiser-windowed half-band sinc, normalised. */
std::array<float, 48> kaiserOddTaps()
{
    const double pi = 3.14159265358979323846;
    std::array<double, 48> windowed {};
    double sum = 0.0;
    for (int k = 0; k < 48; ++k)
    {
        // n runs over the odd offsets -47, -45, ... 47, so the sinc never divides by zero, and k
        // and 47 - k give n and -n, which is the symmetry checked below.
        const double n = 2 * k - 47;
        const double s = std::sin (pi * n / 2.0) / (pi * n / 2.0);
        // Kaiser window with beta 9 over a half-width of 48, normalised to 1 at its centre.
        const double w = besselI0 (9.0 * std::sqrt (1.0 - (n / 48.0) * (n / 48.0))) / besselI0 (9.0);
        windowed[(size_t) k] = w * s;
        sum += w * s;
    }
    // The DC gain is taken as 0.5 plus half the odd taps' sum, and every odd tap is divided by it.
    const double dcGain = 0.5 + 0.5 * sum;
    std::array<float, 48> taps {};
    for (size_t k = 0; k < 48; ++k)
        taps[k] = (float) (windowed[k] / dcGain);
    return taps;
}

std::vector<float> respond (const std::vector<float>& input, float threshold, int blockSize = 64)
{
    ClipStage2x stage;
    stage.prepare (blockSize);
    std::vector<float> output (input.size());
    const std::vector<float> thresholds (input.size(), threshold);
    for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, input.size() - start);
        // Slot 0 of the stage, with each block reading its own stretch of the thresholds.
        stage.process (0, input.data() + start, thresholds.data() + start, output.data() + start, n);
    }
    return output;
}
} // namespace

TEST (ClipStage2x, OddTapsAreTheKaiserHalfBandTaps)
{
    const auto expected = kaiserOddTaps();
    for (size_t k = 0; k < 48; ++k)
    {
        EXPECT_EQ (ClipStage2x::oddTaps[k], expected[k]) << k;
        EXPECT_EQ (ClipStage2x::oddTaps[k], ClipStage2x::oddTaps[47 - k]) << k;
    }
    EXPECT_NEAR (std::accumulate (ClipStage2x::oddTaps.begin(), ClipStage2x::oddTaps.end(), 0.0), 0.999995, 1e-6);
}

TEST (ClipStage2x, ImpulseResponseIsSymmetricAround48Samples)
{
    const float a = 0.01f;
    std::vector<float> impulse (200, 0.0f);
    impulse[10] = a;
    const auto out = respond (impulse, 1.0f);

    // An impulse entering at sample 10 peaks at 58, 48 samples later, and most of it stays in that
    // one sample.
    EXPECT_NEAR (out[58] / a, 0.978f, 0.0005f);
    EXPECT_NEAR (out[57] / a, 0.0218f, 0.0001f);
    for (int d = 1; d < 48; ++d)
        EXPECT_FLOAT_EQ (out[(size_t) (58 - d)], out[(size_t) (58 + d)]) << d;
    // Nothing comes out before the impulse enters.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (out[(size_t) i], 0.0f);
}

TEST (ClipStage2x, SteadyInputsSettle)
{
    const auto settled = [] (float level, float threshold) { return respond (std::vector<float> (400, level), threshold).back(); };
    // Below the threshold, a steady 0.5 comes out scaled by the taps' DC gain: 0.5 × 0.999995 =
    // 0.4999975.
    EXPECT_NEAR (settled (0.5f, 1.0f), 0.4999975f, 1e-7f);
    // 1.0 against a threshold of 0.5 settles at 0.5 + 0.5 × tanh(1), about 0.881.
    EXPECT_NEAR (settled (1.0f, 0.5f), 0.5f + 0.5f * std::tanh (1.0f), 1e-5f);
    EXPECT_EQ (settled (0.0f, 1.0f), 0.0f);
}

TEST (ClipStage2x, SoftClipIsContinuousAndBounded)
{
    // At or below the threshold a sample passes unchanged, and just above it the curve carries on
    // with no jump.
    EXPECT_EQ (ClipStage2x::softClip (0.7f, 0.7f), 0.7f);
    EXPECT_EQ (ClipStage2x::softClip (-0.3f, 0.5f), -0.3f);
    EXPECT_NEAR (ClipStage2x::softClip (0.70001f, 0.7f), 0.70001f, 1e-6f);
    // Huge inputs land on the threshold plus 0.5 with the input's sign: 1.0 for a threshold of
    // 0.5, and -1.5 for 1.0.
    EXPECT_EQ (ClipStage2x::softClip (1.0e30f, 0.5f), 1.0f);
    EXPECT_EQ (ClipStage2x::softClip (-1.0e30f, 1.0f), -1.5f);
}

TEST (ClipStage2x, BlockSizeDoesNotChangeTheResult)
{
    // Sample by sample the knee is taken one value at a time, in longer blocks four at a
    // time; a stretch of subnormal samples, with subnormals kept and flushed.
    std::vector<float> input (3000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = (i >= 2000 && i < 2500 ? 1.0e-38f : 1.7f) * std::sin (0.05f * (float) i) * std::sin (0.0031f * (float) i);

    vellotrax::test::inBothFlushModes ([&]
    {
        // The sample-by-sample run is the reference, and memcmp makes every other block size match
        // it bit for bit, signed zeros included.
        const auto reference = respond (input, 0.6f, 1);
        for (int blockSize : { 7, 48, 64, 1000, 4096 })
        {
            const auto output = respond (input, 0.6f, blockSize);
            EXPECT_EQ (std::memcmp (output.data(), reference.data(), sizeof (float) * output.size()), 0) << blockSize;
        }
    });
}

TEST (ClipStage2x, SlotsAreIndependent)
{
    ClipStage2x stage;
    stage.prepare (16);
    // Slot 0 is driven hard above its threshold, while slot 1, fed silence, must stay exactly 0.
    for (int i = 0; i < 100; ++i)
        (void) stage.processSample (0, 0.9f, 0.5f);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (stage.processSample (1, 0.0f, 0.5f), 0.0f);
}
