/*
 * Tests OutputStage one sample at a time through outputSample and one block at a time through
 * process. Each test takes fresh stages from preparedStage and passes outputSample a channel
 * index, a processed sample, a dry sample and five lane values. The expected values read lane 0 as
 * the squeeze gain, lane 1 as a mix amount and lane 2 as 1/(1 + lane 1), and lanes 3 and 4 as a
 * pair of reciprocals. A stage keeps filter state from call to call, so the tests run it for many
 * samples before they compare, or they compare from its first sample.
 */
#include "FlushModes.h"
#include "dsp/OutputStage.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using vellotrax::dsp::OutputStage;

namespace
{
// Every test begins from this state at 48 kHz. The DC coefficient in SqueezeNeverLiftsAbove05012
// assumes that rate.
OutputStage preparedStage()
{
    OutputStage stage;
    stage.prepare (48000.0f);
    return stage;
}

// All five lanes are zero. NeutralSettingsSettleOnTheDrySignal expects the stage to settle on the
// dry input with these lanes.
constexpr OutputStage::Lanes neutral {};
} // namespace

TEST (OutputStage, FinalClipKneeAt088)
{
    // Values up to 0.88 pass unchanged, 1.0 maps to 0.971391, and very large inputs reach ±1. The
    // negative cases require the clip to be odd-symmetric.
    const std::pair<float, float> cases[] {
        { 0.88f, 0.88f }, { -0.5f, -0.5f }, { 1.0f, 0.971391f }, { -1.0f, -0.971391f }, { 1.0e30f, 1.0f }, { -1.0e30f, -1.0f },
    };
    for (const auto& [in, out] : cases)
        EXPECT_NEAR (OutputStage::finalClip (in), out, 1e-6f) << in;
    // This one uses exact equality, not 1e-6 closeness, so the ceiling must be reached exactly.
    EXPECT_EQ (OutputStage::finalClip (1.0e30f), 1.0f);
}

TEST (OutputStage, SilenceInGivesSilenceOut)
{
    auto stage = preparedStage();
    // Even a squeeze gain of 20 may not turn exact zeros into anything other than exact zero.
    const OutputStage::Lanes lifted { 20.0f, 0.9f, 1.0f / 1.9f, 2.8f, 0.35f };
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (stage.outputSample (0, 0.0f, 0.0f, lifted), 0.0f);
}

TEST (OutputStage, SqueezeNeverLiftsAbove05012)
{
    // |y| = 0.25 with a squeeze gain of 4: the gain is limited to 0.5012 / 0.25.
    auto stage = preparedStage();
    const OutputStage::Lanes lanes { 4.0f, 0.9f, 1.0f / 1.9f, 1.0f, 1.0f };
    const float first = stage.outputSample (0, 0.25f, 0.0f, lanes);
    // With the gain capped at 0.5012 / 0.25 = 2.0048, this is 0.25 · (1 + 0.9 · 2.0048) / 1.9 ≈
    // 0.36899.
    const float squeezed = 0.25f * (1.0f + 0.9f * 2.0048f) / 1.9f;
    // This is a one-pole coefficient for 15 Hz at 48 kHz, about 0.0019616. On the first sample the
    // filter moves by this fraction of its input.
    const float dcCoef = 1.0f - std::exp (-(6.2831855f * 15.0f) / 48000.0f);
    EXPECT_NEAR (first, squeezed - squeezed * dcCoef, 1e-6f);

    auto loud = preparedStage();
    // Processed and dry are both 0.6, so the stage must hand back 0.6 unchanged.
    EXPECT_FLOAT_EQ (loud.outputSample (0, 0.6f, 0.6f, lanes), 0.6f) << "loud samples keep gain 1";
}

TEST (OutputStage, NeutralSettingsSettleOnTheDrySignal)
{
    auto stage = preparedStage();
    float out = 0.0f;
    for (int i = 0; i < 48000; ++i)
        out = stage.outputSample (0, 0.3f, 0.5f, neutral);
    // After one second of constant input, the processed 0.3 must no longer show in the output.
    EXPECT_NEAR (out, 0.5f, 1e-5f);

    auto full = preparedStage();
    for (int i = 0; i < 48000; ++i)
        out = full.outputSample (1, 1.0f, 1.0f, neutral);
    // Channel 1 with a dry value of 1.0 must give finalClip(1.0), which is 0.971391.
    EXPECT_NEAR (out, 0.971391f, 1e-6f) << "the final clip acts on the dry path too";
}

TEST (OutputStage, TiltActsOnlyOnTheDifference)
{
    auto stage = preparedStage();
    // The squeeze gain is 1 and the mix is 0, with tilt lanes 0.3548 and 2.8184. Since processed
    // equals dry, the output must equal x on every sample.
    const OutputStage::Lanes tilted { 1.0f, 0.0f, 1.0f, 0.3548f, 2.8184f };
    for (int i = 0; i < 1000; ++i)
    {
        // An amplitude of 0.5 stays below the 0.88 knee, so the clip leaves x untouched.
        const float x = 0.5f * std::sin (0.3f * (float) i);
        EXPECT_EQ (stage.outputSample (0, x, x, tilted), x);
    }
}

TEST (OutputStage, BlocksGiveExactlyWhatSingleSamplesGive)
{
    // Lanes that move every sample, with squeeze gains on both sides of 1 and loud
    // samples that reach the final clip, for one and two channels (side by side in the
    // block); then subnormal samples, into which the filters decay, in both flush modes.
    const int n = 800;
    std::vector<float> lane[5], processed[2], dry[2];
    for (auto& values : lane)
        values.resize ((size_t) n);
    for (int c = 0; c < 2; ++c)
    {
        processed[c].resize ((size_t) n);
        dry[c].resize ((size_t) n);
    }
    for (size_t i = 0; i < (size_t) n; ++i)
    {
        const float t = (float) i;
        // Lane 0 ranges from 0.5 to 2.5, so the squeeze gain crosses 1.
        lane[0][i] = 0.5f + 2.0f * std::sin (0.02f * t) * std::sin (0.02f * t);
        lane[1][i] = 0.45f + 0.45f * std::sin (0.013f * t);
        // Lanes 2 and 4 are derived from lanes 1 and 3 as the single-sample formulas expect.
        lane[2][i] = 1.0f / (lane[1][i] + 1.0f);
        lane[3][i] = 1.0f + 0.8f * std::sin (0.007f * t);
        lane[4][i] = 1.0f / lane[3][i];
        // From sample 500 on, every value is at most 1.2e-38. Many of these fall below the
        // smallest normal float, as the stage's filters decay toward them.
        const float scale = i < 500 ? 1.0f : 1.0e-38f;
        for (int c = 0; c < 2; ++c)
        {
            // The peak of 1.2 reaches the final clip. The second channel is shifted by one radian
            // so the channels differ.
            processed[c][i] = 1.2f * scale * std::sin (0.05f * t + (float) c);
            dry[c][i] = 0.9f * scale * std::sin (0.05f * t + 0.3f + (float) c);
        }
    }

    vellotrax::test::inBothFlushModes ([&]
    {
        for (int numChannels : { 1, 2 })
        {
            // Both stages start from the same prepared state. Each flush mode and channel count
            // creates new stages.
            auto block = preparedStage();
            auto single = preparedStage();
            std::vector<float> out[2] { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };
            float* const outs[] { out[0].data(), out[1].data() };
            const float* const ins[] { processed[0].data(), processed[1].data() };
            const float* const drys[] { dry[0].data(), dry[1].data() };
            // The one-channel pass fills only out[0], so the loop below compares only the channels
            // that were processed.
            block.process (outs, ins, drys, numChannels, { lane[0].data(), lane[1].data(), lane[2].data(), lane[3].data(), lane[4].data() }, n);

            for (size_t i = 0; i < (size_t) n; ++i)
                for (int c = 0; c < numChannels; ++c)
                {
                    const OutputStage::Lanes at { lane[0][i], lane[1][i], lane[2][i], lane[3][i], lane[4][i] };
                    // The single stage is driven in the same order as the block: sample by sample,
                    // each channel in turn.
                    const float expected = single.outputSample (c, processed[c][i], dry[c][i], at);
                    // memcmp compares bit patterns. A 0.0 against a -0.0, or two different NaNs,
                    // would fail here where ASSERT_EQ on floats might not.
                    ASSERT_EQ (std::memcmp (&out[c][i], &expected, sizeof (float)), 0)
                        << out[c][i] << " instead of " << expected << ": " << numChannels << " channels, sample " << i;
                }
        }
    });
}
