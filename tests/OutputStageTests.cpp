#include "dsp/OutputStage.h"

#include <cmath>
#include <gtest/gtest.h>

using vellotrax::dsp::OutputStage;

namespace
{
OutputStage preparedStage()
{
    OutputStage stage;
    stage.prepare (48000.0f);
    return stage;
}

constexpr OutputStage::Lanes neutral {};
} // namespace

TEST (OutputStage, FinalClipKneeAt088)
{
    const std::pair<float, float> cases[] {
        { 0.88f, 0.88f }, { -0.5f, -0.5f }, { 1.0f, 0.971391f }, { -1.0f, -0.971391f }, { 1.0e30f, 1.0f }, { -1.0e30f, -1.0f },
    };
    for (const auto& [in, out] : cases)
        EXPECT_NEAR (OutputStage::finalClip (in), out, 1e-6f) << in;
    EXPECT_EQ (OutputStage::finalClip (1.0e30f), 1.0f);
}

TEST (OutputStage, SilenceInGivesSilenceOut)
{
    auto stage = preparedStage();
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
    const float squeezed = 0.25f * (1.0f + 0.9f * 2.0048f) / 1.9f;
    const float dcCoef = 1.0f - std::exp (-(6.2831855f * 15.0f) / 48000.0f);
    EXPECT_NEAR (first, squeezed - squeezed * dcCoef, 1e-6f);

    auto loud = preparedStage();
    EXPECT_FLOAT_EQ (loud.outputSample (0, 0.6f, 0.6f, lanes), 0.6f) << "loud samples keep gain 1";
}

TEST (OutputStage, NeutralSettingsSettleOnTheDrySignal)
{
    auto stage = preparedStage();
    float out = 0.0f;
    for (int i = 0; i < 48000; ++i)
        out = stage.outputSample (0, 0.3f, 0.5f, neutral);
    EXPECT_NEAR (out, 0.5f, 1e-5f);

    auto full = preparedStage();
    for (int i = 0; i < 48000; ++i)
        out = full.outputSample (1, 1.0f, 1.0f, neutral);
    EXPECT_NEAR (out, 0.971391f, 1e-6f) << "the final clip acts on the dry path too";
}

TEST (OutputStage, TiltActsOnlyOnTheDifference)
{
    auto stage = preparedStage();
    const OutputStage::Lanes tilted { 1.0f, 0.0f, 1.0f, 0.3548f, 2.8184f };
    for (int i = 0; i < 1000; ++i)
    {
        const float x = 0.5f * std::sin (0.3f * (float) i);
        EXPECT_EQ (stage.outputSample (0, x, x, tilted), x);
    }
}
