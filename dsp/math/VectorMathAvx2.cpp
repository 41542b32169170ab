// AVX2 + FMA path. Only the functions below carry the target attribute, so this file builds with
// the baseline flags and nothing shared with other translation units is compiled for AVX2.
// They are called only after the dispatcher has checked the CPU.

#include "VectorMathDetail.h"

#include <immintrin.h>

// Enables AVX2 and FMA code generation only for the functions that carry it.
#define VELLOTRAX_AVX2 __attribute__ ((target ("avx2,fma")))

namespace vellotrax::dsp::vectormath::detail
{
namespace
{
// Masked form of the gather: the plain one trips a false uninitialised-value warning in some GCC headers.
VELLOTRAX_AVX2 inline __m256d gather (const double* table, __m128i idx) noexcept
{
    // With every mask bit set, all four lanes are loaded; the scale 8 is the size of a double.
    const __m256d all = _mm256_castsi256_pd (_mm256_set1_epi32 (-1));
    return _mm256_mask_i32gather_pd (_mm256_setzero_pd(), table, idx, all, 8);
}

// Four lanes of the fast log10, like the SSE2 half but with gathers and fused multiply-adds. fma
// rounds once, so the doubles can differ in their last bits from SSE2's, and the midpoint test
// covers both.
VELLOTRAX_AVX2 inline __m256d avx2Log10Quarter (__m128 m, __m128i e, __m128i idx) noexcept
{
    const __m256d md = _mm256_cvtps_pd (m);
    const __m256d ed = _mm256_cvtepi32_pd (e);
    const __m256d inv = gather (logInv, idx);
    const __m256d t = gather (logTHi, idx);
    const __m256d z = _mm256_fmsub_pd (md, inv, _mm256_set1_pd (1.0));   // exact
    const __m256d z2 = _mm256_mul_pd (z, z);
    const __m256d q01 = _mm256_fmadd_pd (z, _mm256_set1_pd (logFast[1]), _mm256_set1_pd (logFast[0]));
    const __m256d q23 = _mm256_fmadd_pd (z, _mm256_set1_pd (logFast[3]), _mm256_set1_pd (logFast[2]));
    const __m256d q45 = _mm256_fmadd_pd (z, _mm256_set1_pd (logFast[5]), _mm256_set1_pd (logFast[4]));
    // q = q01 + z^2 (q23 + z^2 q45), with each step a single fma.
    const __m256d q = _mm256_fmadd_pd (z2, _mm256_fmadd_pd (z2, q45, q23), q01);
    const __m256d hi = _mm256_fmadd_pd (ed, _mm256_set1_pd (log10Of2), t);
    return _mm256_fmadd_pd (z, q, hi);
}

// Unlike the SSE2 half, this computes kd itself from the clamped floats.
VELLOTRAX_AVX2 inline __m256d avx2Exp10Quarter (__m128 xf) noexcept
{
    const __m256d x = _mm256_cvtps_pd (xf);
    const __m256d shift = _mm256_set1_pd (roundingShift);
    const __m256d kd = _mm256_fmadd_pd (x, _mm256_set1_pd (expK), shift);
    const __m256d k = _mm256_sub_pd (kd, shift);
    // x - k * expCHi with a single rounding.
    __m256d r = _mm256_fnmadd_pd (k, _mm256_set1_pd (expCHi), x);
    r = _mm256_fnmadd_pd (k, _mm256_set1_pd (expCLo), r);
    const __m256d r2 = _mm256_mul_pd (r, r);
    const __m256d q01 = _mm256_fmadd_pd (r, _mm256_set1_pd (expFast[1]), _mm256_set1_pd (expFast[0]));
    const __m256d q23 = _mm256_fmadd_pd (r, _mm256_set1_pd (expFast[3]), _mm256_set1_pd (expFast[2]));
    const __m256d q = _mm256_fmadd_pd (r2, _mm256_fmadd_pd (r2, _mm256_set1_pd (expFast[4]), q23), q01);
    const __m256d p = _mm256_mul_pd (r, q);

    const __m256i kbits = _mm256_castpd_si256 (kd);
    // low 32 bits of each 64-bit lane hold the table index
    const __m128i lows = _mm256_castsi256_si128 (_mm256_permutevar8x32_epi32 (kbits, _mm256_setr_epi32 (0, 2, 4, 6, 0, 2, 4, 6)));
    const __m128i idx = _mm_and_si128 (lows, _mm_set1_epi32 ((1 << expTableBits) - 1));
    // The same wrapping exponent add as in the SSE2 version.
    const __m256i scale = _mm256_slli_epi64 (_mm256_srli_epi64 (kbits, expTableBits), 52);
    const __m256d t = _mm256_castsi256_pd (_mm256_add_epi64 (_mm256_castpd_si256 (gather (expTHi, idx)), scale));
    // t + t * p in one fma.
    return _mm256_fmadd_pd (t, p, t);
}

// Nonzero if any of the eight doubles is close to a float midpoint.
VELLOTRAX_AVX2 inline int avx2NearMidpointAny (__m256d y0, __m256d y1) noexcept
{
    // shuffle_ps works within each 128-bit half, so the lanes come out as y0[0], y0[1], y1[0],
    // y1[1], y0[2], y0[3], y1[2], y1[3]. This order is usable only as an any-lane test.
    const __m256i lows = _mm256_castps_si256 (_mm256_shuffle_ps (_mm256_castpd_ps (y0), _mm256_castpd_ps (y1), _MM_SHUFFLE (2, 0, 2, 0)));
    const __m256i w = _mm256_and_si256 (_mm256_add_epi32 (lows, _mm256_set1_epi32 (static_cast<int> (midpointTolerance - 0x10000000u))),
                                        _mm256_set1_epi32 (0x1fffffff));
    // Same as w < 2 * midpointTolerance.
    return _mm256_movemask_ps (_mm256_castsi256_ps (_mm256_cmpgt_epi32 (_mm256_set1_epi32 (2 * midpointTolerance), w)));
}

VELLOTRAX_AVX2 inline __m256 avx2ToFloats (__m256d y0, __m256d y1) noexcept
{
    // y1's four floats go into the upper half, so the result is in the order of the inputs.
    return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm256_cvtpd_ps (y0)), _mm256_cvtpd_ps (y1), 1);
}
} // namespace

VELLOTRAX_AVX2 void log10Avx2 (const float* in, float* out, int n) noexcept
{
    const __m256i offset = _mm256_set1_epi32 (static_cast<int> (logOffset));
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 x = _mm256_loadu_ps (in + i);
        const __m256i ix = _mm256_castps_si256 (x);
        // lanes that are not positive normal finite numbers go to the scalar code
        const __m256i special = _mm256_cmpgt_epi32 (_mm256_add_epi32 (ix, _mm256_set1_epi32 (0x7f800000)), _mm256_set1_epi32 (static_cast<int> (0xfeffffffu)));
        // testz is 1 only when no lane is special.
        if (! _mm256_testz_si256 (special, special))
        {
            log10ScalarBlock (in + i, out + i, 8);
            continue;
        }
        const __m256i tmp = _mm256_sub_epi32 (ix, offset);
        const __m256i e = _mm256_srai_epi32 (tmp, 23);
        const __m256i idx = _mm256_and_si256 (_mm256_srli_epi32 (tmp, 23 - logTableBits), _mm256_set1_epi32 ((1 << logTableBits) - 1));
        const __m256 m = _mm256_castsi256_ps (_mm256_sub_epi32 (ix, _mm256_and_si256 (tmp, _mm256_set1_epi32 (static_cast<int> (0xff800000u)))));

        // The lower four and the upper four lanes are evaluated separately.
        const __m256d y0 = avx2Log10Quarter (_mm256_castps256_ps128 (m), _mm256_castsi256_si128 (e), _mm256_castsi256_si128 (idx));
        const __m256d y1 = avx2Log10Quarter (_mm256_extractf128_ps (m, 1), _mm256_extracti128_si256 (e, 1), _mm256_extracti128_si256 (idx, 1));
        __m256 result = avx2ToFloats (y0, y1);
        // The scalar loop is needed only when a lane is flagged; the mask's lane order does not
        // matter.
        if (avx2NearMidpointAny (y0, y1) != 0)
        {
            alignas (32) float xs[8], rs[8];
            alignas (32) double ys[8];
            _mm256_store_ps (xs, x);
            _mm256_store_pd (ys, y0);
            _mm256_store_pd (ys + 4, y1);
            for (int l = 0; l < 8; ++l)
                rs[l] = nearMidpoint (ys[l]) ? log10Accurate (xs[l]) : static_cast<float> (ys[l]);
            result = _mm256_load_ps (rs);
        }
        _mm256_storeu_ps (out + i, result);
    }
    // The fewer than eight inputs left over go straight to scalar code.
    log10ScalarBlock (in + i, out + i, n - i);
}

VELLOTRAX_AVX2 void exp10Avx2 (const float* in, float* out, int n) noexcept
{
    const __m256 limit = _mm256_set1_ps (exp10SubnormalLimit);
    const __m256 high = _mm256_set1_ps (static_cast<float> (exp10ClampHigh));
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 x = _mm256_loadu_ps (in + i);
        // subnormal results, -inf and NaN are left to the accurate code
        const int tiny = _mm256_movemask_ps (_mm256_cmp_ps (x, limit, _CMP_NGE_UQ));
        const __m256 xc = _mm256_max_ps (_mm256_min_ps (x, high), limit);
        const __m256d y0 = avx2Exp10Quarter (_mm256_castps256_ps128 (xc));
        const __m256d y1 = avx2Exp10Quarter (_mm256_extractf128_ps (xc, 1));
        __m256 result = avx2ToFloats (y0, y1);
        if ((avx2NearMidpointAny (y0, y1) | tiny) != 0)
        {
            alignas (32) float xs[8], rs[8];
            alignas (32) double ys[8];
            _mm256_store_ps (xs, x);
            _mm256_store_pd (ys, y0);
            _mm256_store_pd (ys + 4, y1);
            for (int l = 0; l < 8; ++l)
                rs[l] = (! (xs[l] >= exp10SubnormalLimit) || nearMidpoint (ys[l])) ? exp10Accurate (xs[l]) : static_cast<float> (ys[l]);
            result = _mm256_load_ps (rs);
        }
        _mm256_storeu_ps (out + i, result);
    }
    exp10ScalarBlock (in + i, out + i, n - i);
}
} // namespace vellotrax::dsp::vectormath::detail
