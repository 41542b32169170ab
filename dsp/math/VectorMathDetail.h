#pragma once

// Shared pieces of the vector log10/exp10: bit helpers, the scalar versions of the fast
// algorithm and the accurate (double-double) fallback used near rounding boundaries.
//
// Fast algorithm: evaluate in double with a relative error far below 2^-44, round to float.
// The rounding is wrong only if the double lands within that error of a midpoint between two
// floats; those lanes are detected (nearMidpoint) and recomputed with the accurate version,
// whose error (< 2^-68) is below the distance of every float input's result to a midpoint.

#include "VectorMathTables.h"

#include <cstdint>
#include <cstring>

// The SSE2 and AVX2 paths exist only in x86-64 builds; the build adds the AVX2 file only there.
#if defined(__x86_64__)
    #define VELLOTRAX_VECTOR_MATH_X86 1
#else
    #define VELLOTRAX_VECTOR_MATH_X86 0
#endif

namespace vellotrax::dsp::vectormath::detail
{
inline std::uint32_t bitsOf (float x) noexcept      { std::uint32_t u; std::memcpy (&u, &x, 4); return u; }
inline float floatOf (std::uint32_t u) noexcept     { float x; std::memcpy (&x, &u, 4); return x; }
inline std::uint64_t bitsOf (double x) noexcept     { std::uint64_t u; std::memcpy (&u, &x, 8); return u; }
inline double doubleOf (std::uint64_t u) noexcept   { double x; std::memcpy (&x, &u, 8); return x; }

// Tolerance (in units of the last place of the double result) of the midpoint test. It
// corresponds to a relative error of 2^-44, about 60x the worst error of the fast evaluation.
constexpr std::uint32_t midpointTolerance = 512;

// The low 29 bits of a double are what float rounding discards; 0x10000000 there is a midpoint.
// Valid when the float result is normal (or overflows).
inline bool nearMidpoint (double y) noexcept
{
    const auto low = static_cast<std::uint32_t> (bitsOf (y));
    return ((low + (midpointTolerance - 0x10000000u)) & 0x1fffffffu) < 2 * midpointTolerance;
}

// Results below this need subnormal rounding; the fast paths send them to the accurate version.
constexpr float exp10SubnormalLimit = -37.92f;   // log10 (FLT_MIN) = -37.9297
// Clamp keeps the reduction in range; the clamped results still round to 0 and +inf.
constexpr double exp10ClampLow = -46.0, exp10ClampHigh = 39.0;

// 1.5 * 2^52: adding it rounds to an integer held in the low mantissa bits.
constexpr double roundingShift = 0x1.8p52;

// ------------------------------------------------------------------ scalar fast algorithm
inline double log10FastCore (std::uint32_t ix, int extraExponent) noexcept
{
    const auto tmp = ix - logOffset;
    const int e = static_cast<int> (static_cast<std::int32_t> (tmp) >> 23) + extraExponent;
    const auto i = (tmp >> (23 - logTableBits)) & ((1u << logTableBits) - 1);
    const double m = floatOf (ix - (tmp & 0xff800000u));
    const double z = m * logInv[i] - 1.0;   // exact
    const double z2 = z * z;
    const double p = z * ((logFast[0] + z * logFast[1]) + z2 * ((logFast[2] + z * logFast[3]) + z2 * (logFast[4] + z * logFast[5])));
    return (e * log10Of2 + logTHi[i]) + p;
}

inline double exp10FastCore (double x) noexcept
{
    const double kd = x * expK + roundingShift;
    const auto kbits = bitsOf (kd);
    const double k = kd - roundingShift;
    const double r = (x - k * expCHi) - k * expCLo;
    const double r2 = r * r;
    const double p = r * ((expFast[0] + r * expFast[1]) + r2 * ((expFast[2] + r * expFast[3]) + r2 * expFast[4]));
    const auto j = kbits & ((1u << expTableBits) - 1);
    const double t = doubleOf (bitsOf (expTHi[j]) + ((kbits >> expTableBits) << 52));
    return t + t * p;
}

// Accurate versions; handle every input (specials included) and round correctly.
float log10Accurate (float x) noexcept;
float exp10Accurate (float x) noexcept;

inline float log10Scalar (float x) noexcept
{
    const auto ix = bitsOf (x);
    if (ix - 0x00800000u >= 0x7f000000u)   // not a positive normal finite number
        return log10Accurate (x);
    const double y = log10FastCore (ix, 0);
    return nearMidpoint (y) ? log10Accurate (x) : static_cast<float> (y);
}

inline float exp10Scalar (float x) noexcept
{
    if (! (x >= exp10SubnormalLimit))   // subnormal or zero results, -inf, NaN
        return exp10Accurate (x);
    const double y = exp10FastCore (x < static_cast<float> (exp10ClampHigh) ? x : exp10ClampHigh);
    return nearMidpoint (y) ? exp10Accurate (x) : static_cast<float> (y);
}

// Block helpers for the parts a vector loop leaves to scalar code.
inline void log10ScalarBlock (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = log10Scalar (in[i]);
}

inline void exp10ScalarBlock (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = exp10Scalar (in[i]);
}

void log10Lanes (const float* in, float* out, int n) noexcept;
void exp10Lanes (const float* in, float* out, int n) noexcept;

#if VELLOTRAX_VECTOR_MATH_X86
void log10Sse2 (const float* in, float* out, int n) noexcept;
void exp10Sse2 (const float* in, float* out, int n) noexcept;
void log10Avx2 (const float* in, float* out, int n) noexcept;
void exp10Avx2 (const float* in, float* out, int n) noexcept;
#endif
} // namespace vellotrax::dsp::vectormath::detail
