#include "dsp/CrackleGenerator.h"

#include <cmath>
#include <gtest/gtest.h>

using vellotrax::dsp::CrackleGenerator;

TEST (Crackle, GeneratorStartsFromItsSeed)
{
    CrackleGenerator generator;
    EXPECT_EQ (generator.nextUniform(), 0.619396031f);
    EXPECT_EQ (generator.nextUniform(), 0.251099169f);
}

TEST (Crackle, DrawsStayBelowOne)
{
    CrackleGenerator generator;
    float largest = 0.0f;
    for (int i = 0; i < 1000000; ++i)
        largest = std::max (largest, generator.nextUniform());
    EXPECT_LE (largest, 0.99999988f);
    EXPECT_GT (largest, 0.999f);
}

TEST (Crackle, SilentTailGivesZeroButTheGeneratorRunsAtTheImpulseRate)
{
    // One second at 48 kHz: slot 0 at FLEK 1 (40 impulses a second), slot 1 at FLEK 0 (2).
    CrackleGenerator generator, reference;
    generator.prepare (48000.0f);
    for (int i = 0; i < 48000; ++i)
    {
        EXPECT_EQ (generator.crackleSample (0, 1.0f, 0.0f), 0.0f);
        EXPECT_EQ (generator.crackleSample (1, 0.0f, 0.5f), 0.0f);
    }

    // Two draws per call, two more for each impulse.
    long draws = 0;
    while (reference.randomState() != generator.randomState() && draws < 1000000)
    {
        (void) reference.nextUniform();
        ++draws;
    }
    const long impulses = (draws - 2 * 2 * 48000) / 2;
    EXPECT_GE (impulses, 25);
    EXPECT_LE (impulses, 60);
}

TEST (Crackle, IsBandLimitedNoise)
{
    CrackleGenerator generator;
    generator.prepare (48000.0f);
    double sum = 0.0, energy = 0.0, lagProduct = 0.0;
    float previous = 0.0f;
    for (int i = 0; i < 96000; ++i)
    {
        const float v = generator.crackleSample (0, 1.0f, 1.0f);
        sum += v;
        energy += (double) v * v;
        lagProduct += (double) v * previous;
        previous = v;
    }
    EXPECT_GT (energy, 0.0);
    EXPECT_LT (std::abs (sum) / std::sqrt (energy * 96000.0), 0.02) << "no DC";
    EXPECT_GT (lagProduct / energy, 0.5) << "no content near Nyquist";
}

TEST (Crackle, PreparationKeepsTheRandomSequence)
{
    CrackleGenerator generator;
    generator.prepare (44100.0f);
    (void) generator.nextUniform();
    const auto state = generator.randomState();
    generator.prepare (96000.0f);
    EXPECT_EQ (generator.randomState(), state);
}
