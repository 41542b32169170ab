/*
 * Tests CrackleGenerator: its first uniform draws from the default seed, their upper bound, the
 * impulse rate inferred from how far the random state has advanced, the shape of its output
 * spectrum, and that the block method addTo adds exactly what per-sample crackleSample calls give.
 * Draws are counted by stepping a second generator until randomState() matches, so these tests
 * depend on each call and each impulse consuming a fixed number of draws.
 */
#include "FlushModes.h"
#include "dsp/CrackleGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using vellotrax::dsp::CrackleGenerator;

TEST (Crackle, GeneratorStartsFromItsSeed)
{
    CrackleGenerator generator;
    // Exact equality holds only because a default generator always starts from the same seed.
    EXPECT_EQ (generator.nextUniform(), 0.619396031f);
    EXPECT_EQ (generator.nextUniform(), 0.251099169f);
}

TEST (Crackle, DrawsStayBelowOne)
{
    CrackleGenerator generator;
    float largest = 0.0f;
    for (int i = 0; i < 1000000; ++i)
        largest = std::max (largest, generator.nextUniform());
    // 0.99999988f is the largest float below one, so no draw may round up to 1.
    EXPECT_LE (largest, 0.99999988f);
    // Also requires the top of the range to be reached in a million draws.
    EXPECT_GT (largest, 0.999f);
}

TEST (Crackle, SilentTailGivesZeroButTheGeneratorRunsAtTheImpulseRate)
{
    // One second at 48 kHz: slot 0 at FLEK 1 (40 impulses a second), slot 1 at FLEK 0 (2).
    CrackleGenerator generator, reference;
    generator.prepare (48000.0f);
    for (int i = 0; i < 48000; ++i)
    {
        // With a tail of zero the sample is zero whatever FLEK is, yet draws are still consumed.
        EXPECT_EQ (generator.crackleSample (0, 1.0f, 0.0f), 0.0f);
        EXPECT_EQ (generator.crackleSample (1, 0.0f, 0.5f), 0.0f);
    }

    // Two draws per call, two more for each impulse.
    long draws = 0;
    // Steps an unprepared generator with the same seed one draw at a time until its state matches;
    // the cap of a million stops the loop if it never does.
    while (reference.randomState() != generator.randomState() && draws < 1000000)
    {
        (void) reference.nextUniform();
        ++draws;
    }
    // Removes two draws per call for 2 slots times 48000 calls, then halves what remains: e.g.
    // 192084 draws give (192084 - 192000) / 2 = 42 impulses, the 40 plus 2 expected.
    const long impulses = (draws - 2 * 2 * 48000) / 2;
    // The bounds leave room for the randomness of the impulse times.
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
    // sum / sqrt (energy * N) equals the mean divided by the RMS, so the mean must be under 2 % of
    // the RMS.
    EXPECT_LT (std::abs (sum) / std::sqrt (energy * 96000.0), 0.02) << "no DC";
    // The lag-one correlation over the energy is near 1 for slowly changing signals and goes
    // negative when energy sits near Nyquist.
    EXPECT_GT (lagProduct / energy, 0.5) << "no content near Nyquist";
}

TEST (Crackle, PreparationKeepsTheRandomSequence)
{
    CrackleGenerator generator;
    generator.prepare (44100.0f);
    (void) generator.nextUniform();
    const auto state = generator.randomState();
    // Preparing at another rate must not reseed or skip draws.
    generator.prepare (96000.0f);
    EXPECT_EQ (generator.randomState(), state);
}

TEST (Crackle, BlocksAddExactlyWhatSingleSamplesGive)
{
    // Block lengths around the internal chunk of 64, with FLEK and the tail moving and
    // impulses frequent, for one and two channels (side by side in the blocks); a stretch
    // of subnormal tails and signal, and one of subnormal FLEK, in both flush modes.
    const int length = 1000;
    std::vector<float> flek (length), tail (length), start (length);
    for (size_t i = 0; i < (size_t) length; ++i)
    {
        flek[i] = 0.5f + 0.5f * std::sin (0.01f * (float) i);
        tail[i] = 0.3f + 0.2f * std::cos (0.003f * (float) i);
        start[i] = 0.25f;
        if (i >= 300 && i < 500)
        {
            // About 0.3 times 1e-38 is below the smallest normal float, so samples 300 to 499 have
            // subnormal tails and a subnormal starting signal; 500 to 599 have a subnormal FLEK.
            tail[i] *= 1.0e-38f;
            start[i] = -3.0e-39f;
        }
        if (i >= 500 && i < 600)
            flek[i] = 1.0e-40f;
    }

    vellotrax::test::inBothFlushModes ([&]
    {
        for (int numChannels : { 1, 2 })
        {
            for (int blockSize : { 1, 3, 63, 64, 65, 200 })
            {
                CrackleGenerator block, single;
                block.prepare (8000.0f);
                single.prepare (8000.0f);

                // Both channels start equal; with one channel, channel 1 is never written.
                std::vector<float> signal[2] { start, start };
                for (int first = 0; first < length; first += blockSize)
                {
                    // The last block is shorter when blockSize does not divide 1000.
                    const int n = std::min (blockSize, length - first);
                    float* const channels[] { signal[0].data() + first, signal[1].data() + first };
                    block.addTo (channels, numChannels, flek.data() + first, tail.data() + first, n);
                }

                for (size_t i = 0; i < (size_t) length; ++i)
                    for (int c = 0; c < numChannels; ++c)
                    {
                        // The reference generator is driven sample by sample with channels inside
                        // each sample, so the block output only matches if addTo consumes its
                        // random draws in that same order.
                        const float expected = start[i] + single.crackleSample (c, flek[i], tail[i]);
                        // memcmp makes the sign of zero and every subnormal bit count.
                        ASSERT_EQ (std::memcmp (&signal[c][i], &expected, sizeof (float)), 0)
                            << signal[c][i] << " instead of " << expected << ": " << numChannels << " channels, blocks of " << blockSize << ", sample " << i;
                    }
                // Equal states show the block path used exactly as many draws.
                EXPECT_EQ (block.randomState(), single.randomState());
            }
        }
    });
}
