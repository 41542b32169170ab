/*
 * Checks on every available path that the vector log10 and exp10 give the same bits as the
 * correctly rounded scalar functions, with any NaN accepted where the reference gives NaN. The
 * tests feed hand-picked edge and hard cases, exact powers, special values, every length up to 33
 * in and out of place, random and per-binade samples, and inputs under flush-to-zero. Each
 * compares the block's outputs one by one through sameAsReference. The last test checks which path
 * is picked automatically and that the path-free overloads agree with it.
 */
#include "math/ReferenceMath.h"
#include "dsp/math/VectorMath.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace vm = vellotrax::dsp::vectormath;

namespace
{
using Block = void (*) (vm::Path, const float*, float*, int);

struct Function
{
    const char* name;
    Block block;
    // The scalar function whose bits each vector result must equal.
    float (*reference) (float) noexcept;
};

// Both tables walk this array, so tests cover log10 and exp10 alike.
const Function functions[] = {
    { "log10", static_cast<Block> (&vm::log10), &referenceLog10 },
    { "exp10", static_cast<Block> (&vm::exp10), &referenceExp10 },
};

std::uint32_t bits (float x) { std::uint32_t u; std::memcpy (&u, &x, 4); return u; }
float fromBits (std::uint32_t u) { float x; std::memcpy (&x, &u, 4); return x; }

// scalar and lanes are checked here like the rest, although Dispatch expects both to be available
// everywhere.
std::vector<vm::Path> availablePaths()
{
    std::vector<vm::Path> paths;
    for (auto p : { vm::Path::scalar, vm::Path::sse2, vm::Path::avx2, vm::Path::lanes })
        if (vm::isAvailable (p))
            paths.push_back (p);
    return paths;
}

// Same bits as the reference; when the reference gives NaN, any NaN.
::testing::AssertionResult sameAsReference (const Function& f, float input, float actual)
{
    const float expected = f.reference (input);
    // Bits are compared rather than values, so +0 and -0 differ.
    if (std::isnan (expected) ? std::isnan (actual) : bits (expected) == bits (actual))
        return ::testing::AssertionSuccess();
    // snprintf truncates the message to 95 characters rather than overflow the buffer.
    char text[96];
    std::snprintf (text, sizeof (text), "input %a (0x%08x) expected 0x%08x got 0x%08x", static_cast<double> (input), bits (input), bits (expected), bits (actual));
    return ::testing::AssertionFailure() << f.name << " " << text;
}

constexpr float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();
const float minSubnormal = std::numeric_limits<float>::denorm_min();
const float maxSubnormal = fromBits (0x007fffffu);
const float minNormal = std::numeric_limits<float>::min();
const float maxFloat = std::numeric_limits<float>::max();

// Each centre together with the two floats below and above it by bit pattern. Example: 1.0f,
// 0x3f800000, gives 0x3f7ffffe through 0x3f800002.
std::vector<float> withNeighbours (std::initializer_list<float> centres)
{
    std::vector<float> v;
    for (float c : centres)
        for (int d = -2; d <= 2; ++d)
            v.push_back (fromBits (bits (c) + static_cast<std::uint32_t> (d)));
    return v;
}

// Edge cases for both functions. The hard cases are the inputs whose exact result lies closest to a
// rounding midpoint (within 2^-28 .. 2^-32 float ulp, found by tools/math/hard_cases); the double
// evaluation alone cannot round them, so they exercise the accurate fallback.
std::vector<float> log10Cases()
{
    std::vector<float> v { 0.0f, -0.0f, inf, -inf, nan, -nan, -1.0f, -minSubnormal, minSubnormal, maxSubnormal, fromBits (0x00000123u),
                           minNormal, maxFloat, 1.0f, 10.0f, 100.0f, 1e-12f, 0.5f, 2.0f, 1e10f, 1e-10f,
                           // hard cases
                           fromBits (0x610567e4u), fromBits (0x62a6c1ddu), fromBits (0x45bdedc8u), fromBits (0x0efeee7au),
                           fromBits (0x2f149212u), fromBits (0x427a28e9u) };
    for (float x : withNeighbours ({ 1.0f, 1e-12f, 1e-38f }))
        v.push_back (x);
    return v;
}

std::vector<float> exp10Cases()
{
    std::vector<float> v { 0.0f, -0.0f, inf, -inf, nan, -nan, minSubnormal, -minSubnormal, maxFloat, -maxFloat,
                           1e-30f, -1e-30f, 1e-8f, -1e-8f, -6.0f, 2.0f, -0.5f,
                           // hard cases
                           fromBits (0xbac4c65cu), fromBits (0x417d7f60u), fromBits (0xb326c4e3u), fromBits (0xbf230886u),
                           fromBits (0x35b1311fu), fromBits (0xbaac4a50u) };
    // overflow (log10 FLT_MAX = 38.5318), normal/subnormal boundary (-37.9297), the last
    // nonzero result (-45.1545) and the vector code's own thresholds
    for (float x : withNeighbours ({ 38.5318f, -37.9297f, -37.92f, -45.1545f, -44.85f, 39.0f, -46.0f }))
        v.push_back (x);
    // 10^-12 to 10^12 in whole powers.
    for (int k = -12; k <= 12; ++k)
        v.push_back (static_cast<float> (k));
    return v;
}

std::vector<float> casesFor (const Function& f)
{
    // Any name other than log10 gets the exp10 cases.
    return std::string (f.name) == "log10" ? log10Cases() : exp10Cases();
}

// Each case at every position of a block of ordinary values, so it is seen in every vector lane
// and in the scalar tail, next to lanes that take the fast route.
TEST (VectorMath, EdgeCasesInEveryLane)
{
    // Every case is put at each of the 19 positions in turn.
    constexpr int length = 19;   // two 8-lane blocks and a tail of 3
    for (const auto& f : functions)
        for (auto path : availablePaths())
        {
            SCOPED_TRACE (static_cast<int> (path));
            for (float c : casesFor (f))
                for (int pos = 0; pos < length; ++pos)
                {
                    // 0.7 fills the other positions, so the case sits among ordinary inputs of
                    // either function.
                    std::vector<float> in (length, 0.7f), out (length);
                    in[static_cast<size_t> (pos)] = c;
                    f.block (path, in.data(), out.data(), length);
                    for (int i = 0; i < length; ++i)
                        ASSERT_TRUE (sameAsReference (f, in[static_cast<size_t> (i)], out[static_cast<size_t> (i)])) << " position " << pos;
                }
        }
}

TEST (VectorMath, ExactPowersOfTen)
{
    for (auto path : availablePaths())
    {
        float in[11], out[11], back[11];
        for (int k = 0; k <= 10; ++k)
            in[k] = static_cast<float> (k);
        // 10^10 = 2^10 * 5^10, and 5^10 = 9765625 fits in a float's 24-bit mantissa, so every 10^k
        // here is exact, and so is the running product p.
        vm::exp10 (path, in, out, 11);
        vm::log10 (path, out, back, 11);
        float p = 1.0f;
        for (int k = 0; k <= 10; ++k, p *= 10.0f)
        {
            EXPECT_EQ (out[k], p) << k;
            EXPECT_EQ (back[k], static_cast<float> (k)) << k;
        }
    }
}

TEST (VectorMath, SpecialValues)
{
    const float log10In[] = { 0.0f, -0.0f, -1.0f, inf, -inf, nan, 1.0f };
    // 38.6 is above log10 of FLT_MAX (38.5318), so exp10 overflows to inf; 10^-46 is below half
    // the smallest subnormal, so it rounds to +0.
    const float exp10In[] = { -inf, inf, nan, 38.6f, -46.0f, 0.0f, -0.0f };
    for (auto path : availablePaths())
    {
        float l[7], e[7];
        vm::log10 (path, log10In, l, 7);
        vm::exp10 (path, exp10In, e, 7);
        EXPECT_EQ (l[0], -inf);
        EXPECT_EQ (l[1], -inf);
        EXPECT_TRUE (std::isnan (l[2]));
        EXPECT_EQ (l[3], inf);
        EXPECT_TRUE (std::isnan (l[4]));
        EXPECT_TRUE (std::isnan (l[5]));
        // log10 of 1 must be +0, checked by bits because -0 compares equal to it.
        EXPECT_EQ (bits (l[6]), 0u);   // +0
        EXPECT_EQ (bits (e[0]), 0u);
        EXPECT_EQ (e[1], inf);
        EXPECT_TRUE (std::isnan (e[2]));
        EXPECT_EQ (e[3], inf);
        EXPECT_EQ (bits (e[4]), 0u);
        EXPECT_EQ (e[5], 1.0f);
        EXPECT_EQ (e[6], 1.0f);
    }
}

// Every length up to 33 (all vector/tail splits), out of place and in place; nothing past n is written.
TEST (VectorMath, LengthsAndInPlace)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> level (-14.0f, 3.0f);
    for (const auto& f : functions)
        for (auto path : availablePaths())
            for (int n = 0; n <= 33; ++n)
            {
                SCOPED_TRACE (testing::Message() << f.name << " path " << static_cast<int> (path) << " n " << n);
                // One element past n in each buffer: out's is -7, and in's keeps its random value,
                // to show neither call writes beyond n.
                std::vector<float> in (static_cast<size_t> (n) + 1), out (static_cast<size_t> (n) + 1, -7.0f);
                for (auto& x : in)
                    x = std::string (f.name) == "log10" ? std::pow (10.0f, level (rng)) : level (rng);
                if (n > 5)
                    in[5] = -1.0f;   // a special lane in the middle of a block
                const float sentinel = in[static_cast<size_t> (n)];

                f.block (path, in.data(), out.data(), n);
                std::vector<float> inPlace = in;
                f.block (path, inPlace.data(), inPlace.data(), n);
                for (int i = 0; i < n; ++i)
                {
                    ASSERT_TRUE (sameAsReference (f, in[static_cast<size_t> (i)], out[static_cast<size_t> (i)]));
                    ASSERT_TRUE (sameAsReference (f, in[static_cast<size_t> (i)], inPlace[static_cast<size_t> (i)]));
                }
                EXPECT_EQ (out[static_cast<size_t> (n)], -7.0f);
                // Compared as bits so the check holds for any value the sentinel has.
                EXPECT_EQ (bits (inPlace[static_cast<size_t> (n)]), bits (sentinel));
            }
}

// A broad sample of all bit patterns, and of the ranges used in practice.
TEST (VectorMath, RandomInputsMatchReference)
{
    std::mt19937 rng (12345);
    constexpr int n = 1 << 15;
    std::vector<float> in (n), out (n);
    for (const auto& f : functions)
        for (int range = 0; range < 2; ++range)
        {
            for (auto& x : in)
            {
                // Range 0 draws raw bit patterns, NaNs, infinities, negatives and subnormals among
                // them.
                if (range == 0)
                    x = fromBits (static_cast<std::uint32_t> (rng()));
                else if (std::string (f.name) == "log10")
                    x = std::ldexp (0.5f + 0.5f * std::generate_canonical<float, 24> (rng), static_cast<int> (rng() % 45) - 40);
                else
                    x = -6.0f + 8.0f * std::generate_canonical<float, 24> (rng);
            }
            for (auto path : availablePaths())
            {
                f.block (path, in.data(), out.data(), n);
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (sameAsReference (f, in[static_cast<size_t> (i)], out[static_cast<size_t> (i)])) << " path " << static_cast<int> (path);
            }
        }
}

// Every exponent of both signs, each with its extreme mantissas and a spread between them: a
// sample of all floats, far smaller than the exhaustive check, that meets every binade.
TEST (VectorMath, EveryExponentMatchesReference)
{
    std::vector<float> in;
    // 512 values cover the sign bit and all eight exponent bits, shifted into bits 23 to 31.
    for (std::uint32_t signAndExponent = 0; signAndExponent < 512; ++signAndExponent)
    {
        const std::uint32_t top = signAndExponent << 23;
        for (std::uint32_t m = 0; m < 8; ++m)
            in.insert (in.end(), { fromBits (top | m), fromBits (top | (0x7fffffu - m)) });
        // m = 8 + 8191k below 0x7ffff8 gives k from 0 to 1024, so 1025 spread mantissas, 1041
        // inputs per pattern and 532992 in all, NaN and infinity patterns included.
        for (std::uint32_t m = 8; m < 0x7ffff8u; m += 8191)
            in.push_back (fromBits (top | m));
    }
    std::vector<float> out (in.size());
    for (const auto& f : functions)
        for (auto path : availablePaths())
        {
            f.block (path, in.data(), out.data(), static_cast<int> (in.size()));
            for (size_t i = 0; i < in.size(); ++i)
                ASSERT_TRUE (sameAsReference (f, in[i], out[i])) << " path " << static_cast<int> (path);
        }
}

// Audio threads often run with flush-to-zero and denormals-are-zero. Results that are normal
// floats, and log10 of subnormal inputs, must not change.
TEST (VectorMath, UnaffectedByFlushToZero)
{
    std::vector<float> logIn = log10Cases(), expIn;
    for (float x : exp10Cases())
        if (! (x < -37.92f))
            expIn.push_back (x);
    for (auto path : availablePaths())
    {
        std::vector<float> logOut (logIn.size()), expOut (expIn.size());
        {
            const juce::ScopedNoDenormals flushed; // MXCSR FTZ and DAZ on x86, FPCR FZ on Arm
            volatile float smallest = minNormal;
            // With flushing on, half the smallest normal float, a subnormal, becomes 0; volatile
            // keeps the product from being folded at compile time.
            ASSERT_EQ (smallest * 0.5f, 0.0f) << "flush-to-zero is not on";
            vm::log10 (path, logIn.data(), logOut.data(), static_cast<int> (logIn.size()));
            vm::exp10 (path, expIn.data(), expOut.data(), static_cast<int> (expIn.size()));
        }
        // Compared after the scope ends, with the previous mode restored, since the reference is
        // also called here.
        for (size_t i = 0; i < logIn.size(); ++i)
            EXPECT_TRUE (sameAsReference (functions[0], logIn[i], logOut[i]));
        for (size_t i = 0; i < expIn.size(); ++i)
            EXPECT_TRUE (sameAsReference (functions[1], expIn[i], expOut[i]));
    }
}

TEST (VectorMath, Dispatch)
{
    EXPECT_TRUE (vm::isAvailable (vm::Path::scalar));
    EXPECT_TRUE (vm::isAvailable (vm::Path::lanes));
    const auto automatic = vm::automaticPath();
    EXPECT_TRUE (vm::isAvailable (automatic));
#if defined(__x86_64__)
    EXPECT_TRUE (vm::isAvailable (vm::Path::sse2));
    // On x86-64 the automatic path is avx2 where available, otherwise sse2.
    EXPECT_EQ (automatic, vm::isAvailable (vm::Path::avx2) ? vm::Path::avx2 : vm::Path::sse2);
#else
    EXPECT_FALSE (vm::isAvailable (vm::Path::sse2));
    EXPECT_FALSE (vm::isAvailable (vm::Path::avx2));
    EXPECT_EQ (automatic, vm::Path::lanes);
#endif

    const float in[3] = { 0.25f, 3.0f, 1e-7f };
    float viaDefault[3], viaAutomatic[3];
    vm::log10 (in, viaDefault, 3);
    vm::log10 (automatic, in, viaAutomatic, 3);
    // The overloads without a path must give the automatic path's exact bytes, 12 of them for
    // three floats.
    EXPECT_EQ (0, std::memcmp (viaDefault, viaAutomatic, sizeof (in)));
    vm::exp10 (in, viaDefault, 3);
    vm::exp10 (automatic, in, viaAutomatic, 3);
    EXPECT_EQ (0, std::memcmp (viaDefault, viaAutomatic, sizeof (in)));
}
} // namespace
