#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
    #include <emmintrin.h>
#elif defined(__aarch64__)
    #include <arm_neon.h>
#endif

namespace vellotrax::dsp
{
/** Four floats side by side in one register (SSE2 on x86-64, NEON on Arm). Each operator
    acts on every lane alone with the IEEE operation a float would get, rounding and
    flushing alike, so a lane holds the bits its scalar twin would. */
using FourLanes = float __attribute__ ((vector_size (4 * sizeof (float))));
/** A comparison of lanes: all bits set where it holds. */
using LaneMask = std::int32_t __attribute__ ((vector_size (4 * sizeof (float))));

// One spelling for a float and for lanes, so that a template states each rule once.

[[nodiscard]] inline float select (bool condition, float ifTrue, float ifFalse) noexcept
{
    return condition ? ifTrue : ifFalse;
}

[[nodiscard]] inline FourLanes select (LaneMask condition, FourLanes ifTrue, FourLanes ifFalse) noexcept
{
#if defined(__SSE2__)
    // In the floating-point domain, so that no value waits to cross to the integer units.
    const auto mask = (__m128) condition;
    return _mm_or_ps (_mm_and_ps (mask, ifTrue), _mm_andnot_ps (mask, ifFalse));
#else
    return (FourLanes) ((condition & (LaneMask) ifTrue) | (~condition & (LaneMask) ifFalse));
#endif
}

[[nodiscard]] inline bool anyOf (bool condition) noexcept { return condition; }

[[nodiscard]] inline bool anyOf (LaneMask condition) noexcept
{
#if defined(__SSE2__)
    return _mm_movemask_ps ((__m128) condition) != 0;
#elif defined(__aarch64__) // umaxv is A64 only
    // one horizontal maximum, instead of moving three lanes out to OR them
    return vmaxvq_u32 (vreinterpretq_u32_s32 (condition)) != 0;
#else
    return (condition[0] | condition[1] | condition[2] | condition[3]) != 0;
#endif
}

[[nodiscard]] inline float magnitude (float value) noexcept
{
    return __builtin_fabsf (value);
}

[[nodiscard]] inline FourLanes magnitude (FourLanes value) noexcept
{
#if defined(__SSE2__)
    return _mm_and_ps (value, (__m128) _mm_set1_epi32 (0x7fffffff));
#else
    return (FourLanes) ((LaneMask) value & 0x7fffffff);
#endif
}

/** The same value in every lane (or just the value). */
template <typename V>
[[nodiscard]] V filled (float value) noexcept;

template <>
[[nodiscard]] inline float filled<float> (float value) noexcept
{
    return value;
}

template <>
[[nodiscard]] inline FourLanes filled<FourLanes> (float value) noexcept
{
    return FourLanes { value, value, value, value };
}

/** std::min's and std::max's choice, lane by lane: the first argument when they compare equal. */
template <typename V>
[[nodiscard]] V smaller (V a, V b) noexcept
{
    return select (b < a, b, a);
}

template <typename V>
[[nodiscard]] V larger (V a, V b) noexcept
{
    return select (a < b, b, a);
}

#if defined(__SSE2__)
// minss, minps, maxss and maxps give their second operand unless the first is smaller or
// larger: the same choice, in one instruction and without a branch.
template <>
[[nodiscard]] inline float smaller (float a, float b) noexcept
{
    return _mm_cvtss_f32 (_mm_min_ss (_mm_set_ss (b), _mm_set_ss (a)));
}

template <>
[[nodiscard]] inline float larger (float a, float b) noexcept
{
    return _mm_cvtss_f32 (_mm_max_ss (_mm_set_ss (b), _mm_set_ss (a)));
}

template <>
[[nodiscard]] inline FourLanes smaller (FourLanes a, FourLanes b) noexcept
{
    return _mm_min_ps (b, a);
}

template <>
[[nodiscard]] inline FourLanes larger (FourLanes a, FourLanes b) noexcept
{
    return _mm_max_ps (b, a);
}
#endif

/** juce::jlimit's choice, lane by lane. */
template <typename V>
[[nodiscard]] V limited (V lower, V upper, V value) noexcept
{
    return select (value < lower, lower, select (upper < value, upper, value));
}

/** Left and right in the first two lanes. */
[[nodiscard]] inline FourLanes pairOf (float left, float right) noexcept
{
    return FourLanes { left, right, 0.0f, 0.0f };
}

/** Four consecutive values (FourLanes) or one (float), from memory and back. */
template <typename V>
[[nodiscard]] V load (const float* values) noexcept;

template <>
[[nodiscard]] inline float load<float> (const float* values) noexcept
{
    return *values;
}

template <>
[[nodiscard]] inline FourLanes load<FourLanes> (const float* values) noexcept
{
    FourLanes lanes;
    std::memcpy (&lanes, values, sizeof (lanes));
    return lanes;
}

inline void store (float* values, float value) noexcept
{
    *values = value;
}

inline void store (float* values, FourLanes lanes) noexcept
{
    std::memcpy (values, &lanes, sizeof (lanes));
}

/** Runs `step (lanes, i)` over `n` values: groups of four side by side, with `lanes` a
    FourLanes, then the rest one by one, with `lanes` a float. */
template <typename Step>
void inLanes (int n, Step&& step) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        step (FourLanes {}, i);
    for (; i < n; ++i)
        step (0.0f, i);
}
} // namespace vellotrax::dsp
