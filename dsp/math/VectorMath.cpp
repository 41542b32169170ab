/*
 * Computes correctly rounded log10 and 10^x for blocks of floats in three parts: the scalar
 * double-double versions used wherever the fast result cannot be trusted, the SSE2 block loops,
 * and the dispatch behind the public functions. A public call goes through run, which checks the
 * requested Path with isAvailable, replaces it with automaticPath() when the machine lacks it, and
 * calls that path's block function. Each vector loop evaluates the fast algorithm in double for a
 * group of lanes and rounds it to float. It then recomputes only the lanes the midpoint test
 * flags, or whose inputs are special, with log10Accurate or exp10Accurate. The detected path is
 * cached in one atomic, so the CPU is queried at most a few times per process.
 */
#include "VectorMath.h"
#include "VectorMathDetail.h"

#include <atomic>
#include <cmath>
#include <limits>

#if VELLOTRAX_VECTOR_MATH_X86
    #include <emmintrin.h>
#endif

namespace vellotrax::dsp::vectormath
{
namespace detail
{
namespace
{
// An unevaluated sum hi + lo, with hi carrying the leading bits and lo the rounding error of hi.
struct DoubleDouble { double hi, lo; };

// Exact sum: hi + lo == a + b.
inline DoubleDouble twoSum (double a, double b) noexcept
{
    const double s = a + b;
    const double bb = s - a;
    // bb is the part of s that came from b; the two brackets recover what rounding lost from a and
    // from b, so the order of a and b does not matter.
    return { s, (a - (s - bb)) + (b - bb) };
}

// Exact sum when |a| >= |b| (or a == 0).
inline DoubleDouble fastTwoSum (double a, double b) noexcept
{
    const double s = a + b;
    return { s, b - (s - a) };
}

// Exact product: hi + lo == a * b.
inline DoubleDouble twoProd (double a, double b) noexcept
{
    const double p = a * b;
#if defined(__FMA__) || defined(__ARM_FEATURE_FMA)
    // fma rounds a * b - p only once, so its result is exactly the error of p.
    return { p, __builtin_fma (a, b, -p) };
#else
    // Veltkamp split; needs the multiplications below to stay unfused (-ffp-contract=off).
    constexpr double splitter = 0x1p27 + 1.0;
    // ah holds the upper half of a's significand and al the rest, so every partial product below
    // is exact in double.
    const double ta = splitter * a, ah = ta - (ta - a), al = a - ah;
    const double tb = splitter * b, bh = tb - (tb - b), bl = b - bh;
    // The partial products are added from the largest down, each subtracting part of p, so the sum
    // is the exact error of p.
    return { p, ((ah * bh - p) + ah * bl + al * bh) + al * bl };
#endif
}

// Correct rounding of hi + lo (hi == RN(hi + lo)) to float. Rounding hi alone is wrong only when
// hi sits exactly on a midpoint between two floats; then lo tells on which side the value is.
inline float roundToFloat (double hi, double lo) noexcept
{
    const float f = static_cast<float> (hi);
    const double fd = f;
    // If hi is already a float, or lo adds nothing, then rounding hi alone already gives the right
    // float.
    if (fd == hi || lo == 0.0)
        return f;
    // neighbour of f on the other side of hi (works for zero, subnormals and infinity)
    const float g = floatOf (bitsOf (f) + (std::fabs (hi) > std::fabs (fd) ? 1u : 0xffffffffu));
    const double gd = g;
    // When f overflowed, the midpoint is the point between the largest float and 2^128 where
    // rounding starts to give infinity.
    const double mid = std::isinf (f) ? std::copysign (0x1.ffffffp127, hi) : 0.5 * (fd + gd);
    // hi is not a midpoint, so the true value cannot lie across one and f is correct.
    if (hi != mid)
        return f;
    // lo is nonzero here, so there is no true tie; the result is g exactly when g lies on the side
    // of hi that lo points to.
    return ((lo > 0.0) == (gd > hi)) ? g : f;
}

// Evaluates c[0] + c[1] x + ... + c[count-1] x^(count-1); count must be at least 1. For c = {1, 2,
// 3} and x = 2: r = 3, then 3*2+2 = 8, then 8*2+1 = 17 = 1 + 4 + 12.
inline double horner (const double* c, int count, double x) noexcept
{
    double r = c[count - 1];
    for (int i = count - 2; i >= 0; --i)
        r = r * x + c[i];
    return r;
}
} // namespace

float log10Accurate (float x) noexcept
{
    auto ix = bitsOf (x);
    // NaN: x + x gives a quiet NaN.
    if (x != x)
        return x + x;
    // The sign bit is set: -0 gives -inf and every other negative gives NaN.
    if (ix >= 0x80000000u)
        return (ix == 0x80000000u) ? -std::numeric_limits<float>::infinity()
                                   : std::numeric_limits<float>::quiet_NaN();
    if (ix == 0)
        return -std::numeric_limits<float>::infinity();
    if (ix == 0x7f800000u)
        return x;

    // The smallest subnormal, bits 1, has clz 31, so shift is 23; ix becomes 0x00800000, which is
    // the bit pattern of 2^-126, and extraExponent -23 makes the exponent right for 2^-149.
    int extraExponent = 0;
    if (ix < 0x00800000u)
    {
        // subnormal: normalise with integer shifts (a float multiply would see zero under DAZ)
        const int shift = __builtin_clz (ix) - 8;
        ix <<= shift;
        extraExponent = -shift;
    }

    // Splits x = 2^e * m: e comes from the exponent field of tmp, and the arithmetic shift keeps
    // it signed. i comes from tmp's top logTableBits mantissa bits. Subtracting e << 23 from the
    // bits lowers only the exponent field, so m is exactly x * 2^-e.
    const auto tmp = ix - logOffset;
    const int e = static_cast<int> (static_cast<std::int32_t> (tmp) >> 23) + extraExponent;
    const auto i = (tmp >> (23 - logTableBits)) & ((1u << logTableBits) - 1);
    const double m = floatOf (ix - (tmp & 0xff800000u));
    // The result is e log10 2 + logT[i] + log10 (1 + z), where each table entry is given as a
    // hi/lo pair.
    const double z = m * logInv[i] - 1.0;   // exact: logInv has 20 significant bits

    // log10 (1 + z) = c1 z + c2 z^2 + z^3 Q(z); the first two terms in double-double
    auto p1 = twoProd (z, logSlowC1Hi);
    p1.lo += z * logSlowC1Lo;
    const auto zz = twoProd (z, z);
    auto p2 = twoProd (zz.hi, logSlowC2Hi);
    p2.lo += zz.hi * logSlowC2Lo + zz.lo * logSlowC2Hi;
    // The cubic and higher terms are small enough to need only plain double.
    const double p3 = (zz.hi * z) * horner (logSlow, 7, z);

    const double ed = e;
    // The large terms are added with twoSum so that their rounding errors are collected in the low
    // parts.
    const auto a = twoSum (ed * log10Of2Hi, logTHi[i]);   // ed * log10Of2Hi is exact
    const auto b = twoSum (a.hi, p1.hi);
    const auto c = twoSum (b.hi, p2.hi);
    const double lo = a.lo + b.lo + c.lo + p1.lo + p2.lo + p3 + ed * log10Of2Lo + logTLo[i];
    // The final twoSum makes s.hi equal the rounded value of s.hi + s.lo, which roundToFloat
    // requires.
    const auto s = twoSum (c.hi, lo);
    return roundToFloat (s.hi, s.lo);
}

float exp10Accurate (float x) noexcept
{
    // NaN gives a quiet NaN; -inf is below the low clamp and gives 0.
    if (x != x)
        return x + x;
    if (x > static_cast<float> (exp10ClampHigh))
        return std::numeric_limits<float>::infinity();
    if (x < static_cast<float> (exp10ClampLow))
        return 0.0f;

    const double xd = x;
    // Adding roundingShift and subtracting it again rounds x * expK to the nearest integer k.
    const double k = (xd * expK + roundingShift) - roundingShift;
    const int ki = static_cast<int> (k);
    const double r = xd - k * expCHi;   // exact: k * expCHi fits 52 bits and is close to x
    // x = k * expC + t with expC split into hi and lo parts, so 10^x = 2^(ki >> expTableBits) *
    // expT[j] * 10^t.
    const auto t = twoSum (r, -(k * expCLo));

    // u = t * ln(10); 10^t = e^u = 1 + u + u^2/2 + u^3 P(u)
    auto u = twoProd (t.hi, ln10Hi);
    // The cross terms restore the part of t * ln 10 that the hi-by-hi product drops.
    u.lo += t.hi * ln10Lo + t.lo * ln10Hi;
    auto sq = twoProd (u.hi, u.hi);
    // (u.hi + u.lo)^2 = u.hi^2 + 2 u.hi u.lo plus a negligible u.lo^2.
    sq.lo += 2.0 * u.hi * u.lo;
    const double q = (u.hi * u.hi * u.hi) * horner (expSlow, 6, u.hi);
    // fastTwoSum relies on 1 being at least as large as |u.hi|.
    const auto a = fastTwoSum (1.0, u.hi);
    const auto b = twoSum (a.hi, 0.5 * sq.hi);
    const auto e = fastTwoSum (b.hi, a.lo + b.lo + u.lo + 0.5 * sq.lo + q);

    // j is nonnegative and ki >> expTableBits rounds down, so the table index and the power of two
    // together stand for ki even when ki is negative.
    const int j = ki & ((1 << expTableBits) - 1);
    auto p = twoProd (expTHi[j], e.hi);
    p.lo += expTHi[j] * e.lo + expTLo[j] * e.hi;
    const auto s = fastTwoSum (p.hi, p.lo);
    // Writes 1023 + n into the exponent field, giving exactly 2^n. The clamps keep x within
    // -46..39, so n stays roughly within -153..130 and this double stays normal.
    const double scale = doubleOf (static_cast<std::uint64_t> (1023 + (ki >> expTableBits)) << 52);
    // Scaling by a power of two is exact in double, so hi still equals the rounded value of hi +
    // lo. roundToFloat then rounds subnormal and overflowing results correctly.
    return roundToFloat (s.hi * scale, s.lo * scale);
}

// ------------------------------------------------------------------ SSE2
#if VELLOTRAX_VECTOR_MATH_X86
namespace
{
// Two lanes of the fast log10 in double. SSE2 has no gather, so the table entries are loaded one
// by one from idx. Only logTHi is used, and the midpoint test covers the error that adds.
inline __m128d sse2Log10Half (__m128 m, __m128i e, const std::int32_t* idx) noexcept
{
    const __m128d md = _mm_cvtps_pd (m);
    const __m128d ed = _mm_cvtepi32_pd (e);
    const __m128d inv = _mm_set_pd (logInv[idx[1]], logInv[idx[0]]);
    const __m128d t = _mm_set_pd (logTHi[idx[1]], logTHi[idx[0]]);
    const __m128d z = _mm_sub_pd (_mm_mul_pd (md, inv), _mm_set1_pd (1.0));
    const __m128d z2 = _mm_mul_pd (z, z);
    const __m128d q01 = _mm_add_pd (_mm_set1_pd (logFast[0]), _mm_mul_pd (z, _mm_set1_pd (logFast[1])));
    const __m128d q23 = _mm_add_pd (_mm_set1_pd (logFast[2]), _mm_mul_pd (z, _mm_set1_pd (logFast[3])));
    const __m128d q45 = _mm_add_pd (_mm_set1_pd (logFast[4]), _mm_mul_pd (z, _mm_set1_pd (logFast[5])));
    // q = q01 + z^2 (q23 + z^2 q45), so the result adds z q, a degree-6 polynomial with no
    // constant term.
    const __m128d q = _mm_add_pd (q01, _mm_mul_pd (z2, _mm_add_pd (q23, _mm_mul_pd (z2, q45))));
    const __m128d hi = _mm_add_pd (_mm_mul_pd (ed, _mm_set1_pd (log10Of2)), t);
    return _mm_add_pd (hi, _mm_mul_pd (z, q));
}

inline __m128d sse2Exp10Half (__m128d x, const std::int32_t* idx, __m128i kbits) noexcept
{
    const __m128d shift = _mm_set1_pd (roundingShift);
    // kbits are the bits of x * expK + roundingShift, so subtracting the shift gives k as a
    // double.
    const __m128d k = _mm_sub_pd (_mm_castsi128_pd (kbits), shift);
    __m128d r = _mm_sub_pd (x, _mm_mul_pd (k, _mm_set1_pd (expCHi)));
    r = _mm_sub_pd (r, _mm_mul_pd (k, _mm_set1_pd (expCLo)));
    const __m128d r2 = _mm_mul_pd (r, r);
    const __m128d q01 = _mm_add_pd (_mm_set1_pd (expFast[0]), _mm_mul_pd (r, _mm_set1_pd (expFast[1])));
    const __m128d q23 = _mm_add_pd (_mm_set1_pd (expFast[2]), _mm_mul_pd (r, _mm_set1_pd (expFast[3])));
    const __m128d q = _mm_add_pd (q01, _mm_mul_pd (r2, _mm_add_pd (q23, _mm_mul_pd (r2, _mm_set1_pd (expFast[4])))));
    const __m128d p = _mm_mul_pd (r, q);
    // Keeps the bits of k above the table index and moves them into the exponent field. The left
    // shift drops kd's own exponent bits, and the wrapping 64-bit add below lowers the exponent
    // when k is negative.
    const __m128i scale = _mm_slli_epi64 (_mm_srli_epi64 (kbits, expTableBits), 52);
    const __m128d t = _mm_castsi128_pd (_mm_add_epi64 (_mm_castpd_si128 (_mm_set_pd (expTHi[idx[1]], expTHi[idx[0]])), scale));
    // t * (1 + p).
    return _mm_add_pd (t, _mm_mul_pd (t, p));
}

// Low 32 bits of the four doubles, in float-lane order.
inline __m128i lowWords (__m128d a, __m128d b) noexcept
{
    // Elements 0 and 2 of each input are the low halves of its two doubles.
    return _mm_castps_si128 (_mm_shuffle_ps (_mm_castpd_ps (a), _mm_castpd_ps (b), _MM_SHUFFLE (2, 0, 2, 0)));
}

// The same test as nearMidpoint on four lanes, as a 4-bit mask. w is masked to 29 bits, so the
// signed compare sees only nonnegative values.
inline int sse2NearMidpointMask (__m128d y0, __m128d y1) noexcept
{
    const __m128i w = _mm_and_si128 (_mm_add_epi32 (lowWords (y0, y1), _mm_set1_epi32 (static_cast<int> (midpointTolerance - 0x10000000u))),
                                     _mm_set1_epi32 (0x1fffffff));
    return _mm_movemask_ps (_mm_castsi128_ps (_mm_cmplt_epi32 (w, _mm_set1_epi32 (2 * midpointTolerance))));
}

inline __m128 toFloats (__m128d y0, __m128d y1) noexcept
{
    // Each double is rounded to float in the current rounding mode; movelh joins the two pairs in
    // lane order.
    return _mm_movelh_ps (_mm_cvtpd_ps (y0), _mm_cvtpd_ps (y1));
}
} // namespace

void log10Sse2 (const float* in, float* out, int n) noexcept
{
    const __m128i offset = _mm_set1_epi32 (static_cast<int> (logOffset));
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 x = _mm_loadu_ps (in + i);
        const __m128i ix = _mm_castps_si128 (x);
        // lanes that are not positive normal finite numbers go to the scalar code
        const __m128i special = _mm_cmpgt_epi32 (_mm_add_epi32 (ix, _mm_set1_epi32 (0x7f800000)), _mm_set1_epi32 (static_cast<int> (0xfeffffffu)));
        // One special lane sends all four to the scalar code, which is right for every lane.
        if (_mm_movemask_epi8 (special) != 0)
        {
            log10ScalarBlock (in + i, out + i, 4);
            continue;
        }
        const __m128i tmp = _mm_sub_epi32 (ix, offset);
        const __m128i e = _mm_srai_epi32 (tmp, 23);
        // Stored to memory because the table loads take one index at a time.
        alignas (16) std::int32_t idx[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (idx), _mm_and_si128 (_mm_srli_epi32 (tmp, 23 - logTableBits), _mm_set1_epi32 ((1 << logTableBits) - 1)));
        const __m128 m = _mm_castsi128_ps (_mm_sub_epi32 (ix, _mm_and_si128 (tmp, _mm_set1_epi32 (static_cast<int> (0xff800000u)))));

        const __m128d y0 = sse2Log10Half (m, e, idx);
        // movehl brings m's upper two floats down, and the shuffle does the same for e's lanes 2
        // and 3.
        const __m128d y1 = sse2Log10Half (_mm_movehl_ps (m, m), _mm_shuffle_epi32 (e, _MM_SHUFFLE (3, 2, 3, 2)), idx + 2);
        __m128 result = toFloats (y0, y1);
        if (sse2NearMidpointMask (y0, y1) != 0)
        {
            alignas (16) float xs[4], rs[4];
            alignas (16) double ys[4];
            _mm_store_ps (xs, x);
            _mm_store_pd (ys, y0);
            _mm_store_pd (ys + 2, y1);
            for (int l = 0; l < 4; ++l)
                rs[l] = nearMidpoint (ys[l]) ? log10Accurate (xs[l]) : static_cast<float> (ys[l]);
            result = _mm_load_ps (rs);
        }
        _mm_storeu_ps (out + i, result);
    }
    // The fewer than four inputs left over.
    log10ScalarBlock (in + i, out + i, n - i);
}

void exp10Sse2 (const float* in, float* out, int n) noexcept
{
    const __m128 limit = _mm_set1_ps (exp10SubnormalLimit);
    const __m128 high = _mm_set1_ps (static_cast<float> (exp10ClampHigh));
    const __m128d shift = _mm_set1_pd (roundingShift);
    const __m128d k10 = _mm_set1_pd (expK);
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 x = _mm_loadu_ps (in + i);
        // subnormal results, -inf and NaN are left to the accurate code
        const int tiny = _mm_movemask_ps (_mm_cmpnge_ps (x, limit));
        // Clamping keeps the reduction in range even for lanes whose result is replaced below.
        const __m128 xc = _mm_max_ps (_mm_min_ps (x, high), limit);
        const __m128d x0 = _mm_cvtps_pd (xc);
        const __m128d x1 = _mm_cvtps_pd (_mm_movehl_ps (xc, xc));
        const __m128d kd0 = _mm_add_pd (_mm_mul_pd (x0, k10), shift);
        const __m128d kd1 = _mm_add_pd (_mm_mul_pd (x1, k10), shift);
        alignas (16) std::int32_t idx[4];
        // The low mantissa bits of kd hold k, so their low expTableBits bits are the table index.
        _mm_store_si128 (reinterpret_cast<__m128i*> (idx), _mm_and_si128 (lowWords (kd0, kd1), _mm_set1_epi32 ((1 << expTableBits) - 1)));

        const __m128d y0 = sse2Exp10Half (x0, idx, _mm_castpd_si128 (kd0));
        const __m128d y1 = sse2Exp10Half (x1, idx + 2, _mm_castpd_si128 (kd1));
        __m128 result = toFloats (y0, y1);
        if ((sse2NearMidpointMask (y0, y1) | tiny) != 0)
        {
            alignas (16) float xs[4], rs[4];
            alignas (16) double ys[4];
            _mm_store_ps (xs, x);
            _mm_store_pd (ys, y0);
            _mm_store_pd (ys + 2, y1);
            for (int l = 0; l < 4; ++l)
                rs[l] = (! (xs[l] >= exp10SubnormalLimit) || nearMidpoint (ys[l])) ? exp10Accurate (xs[l]) : static_cast<float> (ys[l]);
            result = _mm_load_ps (rs);
        }
        _mm_storeu_ps (out + i, result);
    }
    exp10ScalarBlock (in + i, out + i, n - i);
}
#endif
} // namespace detail

// ------------------------------------------------------------------ dispatch
namespace
{
#if VELLOTRAX_VECTOR_MATH_X86
bool cpuHasAvx2Fma() noexcept
{
    // Fills in the CPU data that __builtin_cpu_supports reads.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
}
#endif

Path detectBestPath() noexcept
{
#if VELLOTRAX_VECTOR_MATH_X86
    // The AVX2 loops need both features; otherwise SSE2, which every x86-64 CPU has.
    return cpuHasAvx2Fma() ? Path::avx2 : Path::sse2;
#else
    return Path::lanes;
#endif
}

// 0 = not yet detected, otherwise Path + 1. Detection is idempotent, so a race only repeats it.
std::atomic<int> detectedPath { 0 };
} // namespace

// From the cached detection, so that a block pays no CPU query.
bool isAvailable (Path path) noexcept
{
    // avx2 is reported only when detection chose it, which happens only when the CPU has AVX2 and
    // FMA.
    switch (path)
    {
        case Path::scalar:
        case Path::lanes: return true;
        case Path::sse2:  return VELLOTRAX_VECTOR_MATH_X86 != 0;
        case Path::avx2:  return automaticPath() == Path::avx2;
    }
    // Reached only for a value outside the enum, which run then replaces with the automatic path.
    return false;
}

Path automaticPath() noexcept
{
    // Relaxed order is enough because this int is the only data shared between threads.
    int p = detectedPath.load (std::memory_order_relaxed);
    if (p == 0)
    {
        p = 1 + static_cast<int> (detectBestPath());
        detectedPath.store (p, std::memory_order_relaxed);
    }
    return static_cast<Path> (p - 1);
}

namespace
{
using BlockFunction = void (*) (const float*, float*, int) noexcept;

// One block function for each Path.
struct Implementations
{
    BlockFunction scalar, lanes, sse2, avx2;
};

#if VELLOTRAX_VECTOR_MATH_X86
constexpr Implementations log10Implementations { detail::log10ScalarBlock, detail::log10Lanes, detail::log10Sse2, detail::log10Avx2 };
constexpr Implementations exp10Implementations { detail::exp10ScalarBlock, detail::exp10Lanes, detail::exp10Sse2, detail::exp10Avx2 };
#else
// Never called: isAvailable turns these paths away in a build without them.
constexpr Implementations log10Implementations { detail::log10ScalarBlock, detail::log10Lanes, nullptr, nullptr };
constexpr Implementations exp10Implementations { detail::exp10ScalarBlock, detail::exp10Lanes, nullptr, nullptr };
#endif

// A path the machine lacks is never run; the best path it has runs instead.
void run (Path path, const Implementations& functions, const float* in, float* out, int n) noexcept
{
    if (! isAvailable (path))
        path = automaticPath();
    // path is available here, so the null entries of a non-x86 build are never reached.
    switch (path)
    {
        case Path::scalar: functions.scalar (in, out, n); break;
        case Path::lanes:  functions.lanes (in, out, n); break;
        case Path::sse2:   functions.sse2 (in, out, n); break;
        case Path::avx2:   functions.avx2 (in, out, n); break;
    }
}
} // namespace

void log10 (Path path, const float* in, float* out, int n) noexcept { run (path, log10Implementations, in, out, n); }
void exp10 (Path path, const float* in, float* out, int n) noexcept { run (path, exp10Implementations, in, out, n); }

void log10 (const float* in, float* out, int n) noexcept { log10 (automaticPath(), in, out, n); }
void exp10 (const float* in, float* out, int n) noexcept { exp10 (automaticPath(), in, out, n); }
} // namespace vellotrax::dsp::vectormath
