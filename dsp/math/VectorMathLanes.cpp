// The fast algorithm of the SSE2 path written once in the compiler's vector extensions, so
// that it becomes NEON on 64-bit Arm and SSE2 on x86-64. Each lane does the scalar fast
// code's operations in its order, so it rounds exactly as that code would; special lanes
// and results near a midpoint go to the same scalar and accurate code as the other paths.

#include "VectorMathDetail.h"
#include "../Lanes.h"

namespace vellotrax::dsp::vectormath::detail
{
namespace
{
using Words = std::uint32_t __attribute__ ((vector_size (16)));
using Doubles = double __attribute__ ((vector_size (16)));
using Longs = std::uint64_t __attribute__ ((vector_size (16)));
using FourDoubles = double __attribute__ ((vector_size (32)));

static_assert (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the low word of a double is taken as its first");

// Four floats to double and back, in the forms that become one or two instructions on both
// NEON and SSE2: GCC spells a conversion of two lanes on Arm lane by lane.
struct Halves { Doubles low, high; };

inline Halves toDoubles (FourLanes v) noexcept
{
    const auto d = __builtin_convertvector (v, FourDoubles);
    return { __builtin_shufflevector (d, d, 0, 1), __builtin_shufflevector (d, d, 2, 3) };
}

inline FourLanes toFloats (Doubles y0, Doubles y1) noexcept
{
    return __builtin_convertvector (__builtin_shufflevector (y0, y1, 0, 1, 2, 3), FourLanes);
}

// The lanes the fast code cannot round, recomputed; out of the loop, where it rarely goes.
[[gnu::cold, gnu::noinline]] FourLanes recomputed (float (*accurate) (float) noexcept, LaneMask lanes, FourLanes x, FourLanes y) noexcept
{
    alignas (16) float xs[4], ys[4];
    alignas (16) std::int32_t which[4];
    store (xs, x);
    store (ys, y);
    std::memcpy (which, &lanes, sizeof (which));
    for (int l = 0; l < 4; ++l)
        if (which[l] != 0)
            ys[l] = accurate (xs[l]);
    return load<FourLanes> (ys);
}

// nearMidpoint of four doubles at once, on their low 32 bits.
inline LaneMask nearMidpoint (Doubles y0, Doubles y1) noexcept
{
    const Words low = __builtin_shufflevector ((Words) y0, (Words) y1, 0, 2, 4, 6);
    // below 2^29 after the mask, so the signed compare that SSE2 has is the same test
    const auto w = (LaneMask) ((low + (midpointTolerance - 0x10000000u)) & 0x1fffffffu);
    return w < static_cast<std::int32_t> (2 * midpointTolerance);
}

inline Doubles log10Half (Doubles m, Doubles e, std::uint32_t i0, std::uint32_t i1) noexcept
{
    const Doubles inv { logInv[i0], logInv[i1] };
    const Doubles t { logTHi[i0], logTHi[i1] };
    const Doubles z = m * inv - 1.0;   // exact
    const Doubles z2 = z * z;
    const Doubles p = z * ((logFast[0] + z * logFast[1]) + z2 * ((logFast[2] + z * logFast[3]) + z2 * (logFast[4] + z * logFast[5])));
    return (e * log10Of2 + t) + p;
}

inline Doubles exp10Half (Doubles x) noexcept
{
    const Doubles kd = x * expK + roundingShift;
    const auto kbits = (Longs) kd;
    const Doubles k = kd - roundingShift;
    const Doubles r = (x - k * expCHi) - k * expCLo;
    const Doubles r2 = r * r;
    const Doubles p = r * ((expFast[0] + r * expFast[1]) + r2 * ((expFast[2] + r * expFast[3]) + r2 * expFast[4]));
    const Longs j = kbits & ((1u << expTableBits) - 1);
    const Longs table { bitsOf (expTHi[j[0]]), bitsOf (expTHi[j[1]]) };
    const auto t = (Doubles) (table + ((kbits >> expTableBits) << 52));
    return t + t * p;
}
} // namespace

void log10Lanes (const float* in, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const auto x = load<FourLanes> (in + i);
        const auto ix = (Words) x;
        // lanes that are not positive normal finite numbers go to the scalar code
        if (anyOf (ix - 0x00800000u >= 0x7f000000u))
        {
            log10ScalarBlock (in + i, out + i, 4);
            continue;
        }
        const Words tmp = ix - logOffset;
        const LaneMask e = (LaneMask) tmp >> 23;
        const Words idx = (tmp >> (23 - logTableBits)) & ((1u << logTableBits) - 1);
        const auto m = toDoubles ((FourLanes) (ix - (tmp & 0xff800000u)));
        const auto ed = toDoubles (__builtin_convertvector (e, FourLanes));   // through float, exact: |e| <= 128

        const Doubles y0 = log10Half (m.low, ed.low, idx[0], idx[1]);
        const Doubles y1 = log10Half (m.high, ed.high, idx[2], idx[3]);
        const FourLanes result = toFloats (y0, y1);
        const LaneMask near = nearMidpoint (y0, y1);
        store (out + i, anyOf (near) ? recomputed (log10Accurate, near, x, result) : result);
    }
    log10ScalarBlock (in + i, out + i, n - i);
}

void exp10Lanes (const float* in, float* out, int n) noexcept
{
    const auto limit = filled<FourLanes> (exp10SubnormalLimit);
    const auto high = filled<FourLanes> (static_cast<float> (exp10ClampHigh));
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const auto x = load<FourLanes> (in + i);
        // subnormal results, -inf and NaN are left to the accurate code
        const LaneMask tiny = ~(x >= limit);
        const auto xd = toDoubles (larger (smaller (x, high), limit));
        const Doubles y0 = exp10Half (xd.low);
        const Doubles y1 = exp10Half (xd.high);
        const FourLanes result = toFloats (y0, y1);
        const LaneMask accurate = nearMidpoint (y0, y1) | tiny;
        store (out + i, anyOf (accurate) ? recomputed (exp10Accurate, accurate, x, result) : result);
    }
    exp10ScalarBlock (in + i, out + i, n - i);
}
} // namespace vellotrax::dsp::vectormath::detail
