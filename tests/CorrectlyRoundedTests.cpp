/*
 * Checks that the math:: single-precision functions return fixed bit patterns for chosen inputs,
 * that the dsp decibel helpers match JUCE's Decibels formulas wherever the system function agrees
 * bit for bit, and that the block conversions levelsDb and gainsOf reproduce levelDb and gainOf
 * for every value. All comparisons go through sameBits. The block test runs under
 * test::inBothFlushModes, so subnormal inputs are checked with denormals both flushed and kept.
 */
#include "FlushModes.h"
#include "dsp/Detectors.h"
#include "dsp/math/CorrectlyRounded.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>
#include <gtest/gtest.h>

using namespace vellotrax;

namespace
{
// Compares object representations, so 0.0f and -0.0f differ; the isnan clause makes any two NaNs
// equal whatever their sign or payload, which memcmp alone would reject.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof a) == 0 || (std::isnan (a) && std::isnan (b));
}
} // namespace

// Inputs where Debian 12's libm is off by one in the last bit: the correctly rounded
// result is what the processing must get on every system.
TEST (CorrectlyRoundedMath, GivesTheCorrectlyRoundedResultWhereLibmsDiffer)
{
    struct Case
    {
        const char* function;
        float (*f) (float) noexcept;
        float x, expected;
    };
    const Case cases[] {
        { "log10f", math::log10f, 0x1.4fd8c4p-17f, -0x1.3ff996p+2f },
        { "exp10f", math::exp10f, -0x1.2b658p+2f, 0x1.60163cp-16f },
        { "tanhf", math::tanhf, 0x1.06b2p-10f, 0x1.06b1fap-10f },
        { "expf", math::expf, -0x1.9f8f02p-2f, 0x1.55366ap-1f },
    };
    for (const auto& c : cases)
        EXPECT_TRUE (sameBits (c.f (c.x), c.expected)) << c.function << " (" << c.x << ") = " << c.f (c.x);
}

// Our decibel conversions are the framework's formula and floors over the correctly
// rounded functions: wherever the system's function gives the same result, so must they.
TEST (CorrectlyRoundedMath, DecibelHelpersAgreeWithTheFrameworksWhereLibmIsExact)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();

    const float gains[] { 0.0f, -0.0f, -0.5f, nan, inf, -inf, 1.0e-45f, 1.0e-6f, 1.0e-7f,
                          0.00001f, 0.001f, 0.5f, 1.0f, 2.0f, 10.0f, 3.4e38f };
    int compared = 0;
    for (const float gain : gains)
    {
        // Gains not above zero (both zeros, -0.5, NaN, -inf) are always compared. A positive gain
        // is skipped where the system's log10 and math::log10f differ, since the framework's
        // result would then differ in the last bit.
        if (gain > 0.0f && ! sameBits (std::log10 (gain), math::log10f (gain)))
            continue;
        ++compared;
        EXPECT_TRUE (sameBits (dsp::levelDb (gain), juce::Decibels::gainToDecibels (gain, -120.0f))) << gain;
    }
    // 16 gains, 5 always compared, so at least 7 of the 11 positive ones must reach the
    // comparison.
    EXPECT_GE (compared, 12);

    const float levels[] { -120.0f, -100.0f, -99.99999f, -60.0f, -6.0f, 0.0f, 6.0f, 26.0f,
                           800.0f, nan, inf, -inf };
    compared = 0;
    for (const float db : levels)
    {
        // Levels at or below -100 dB, plus NaN and -inf, fail the test and are always compared;
        // any other level is skipped where pow and math::exp10f disagree.
        if (db > -100.0f && ! sameBits (std::pow (10.0f, db * 0.05f), math::exp10f (db * 0.05f)))
            continue;
        ++compared;
        EXPECT_TRUE (sameBits (dsp::gainOf (db), juce::Decibels::decibelsToGain (db, -100.0f))) << db;
    }
    // 4 of the 12 levels are always compared, so at least 5 others must agree.
    EXPECT_GE (compared, 9);
}

// The block conversions (vectorised) give every bit of the one-at-a-time ones.
TEST (CorrectlyRoundedMath, BlockDecibelHelpersGiveTheSameBitsAsOneByOne)
{
    auto values = test::edgeValues();
    for (float v : { -1.0f, 1.0e-45f, 1.0e-38f, 7.0f, -99.99999f, 26.0f, 800.0f })
        values.push_back (v);
    // A fixed seed keeps the random values the same on every run.
    juce::Random random (3);
    for (int i = 0; i < 200; ++i)
        values.push_back ((random.nextFloat() - 0.7f) * 300.0f);
    for (int i = 0; i < 200; ++i)
        values.push_back (std::ldexp (random.nextFloat(), -random.nextInt (40)));
    for (int i = 0; i < 50; ++i)
        values.push_back (std::ldexp (random.nextFloat(), -126 - random.nextInt (23))); // subnormal

    test::inBothFlushModes ([&]
    {
        const int n = (int) values.size();
        std::vector<float> db ((size_t) n), gains ((size_t) n);
        dsp::levelsDb (values.data(), db.data(), n);
        dsp::gainsOf (values.data(), gains.data(), n);
        for (size_t i = 0; i < values.size(); ++i)
        {
            EXPECT_TRUE (sameBits (db[i], dsp::levelDb (values[i]))) << values[i];
            EXPECT_TRUE (sameBits (gains[i], dsp::gainOf (values[i]))) << values[i];
        }
    });
}
