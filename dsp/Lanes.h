#pragma once

#include <cstdint>

namespace vellotrax::dsp
{
/** Four floats side by side in one register (SSE2 on x86-64, NEON on Arm). Each operator
    acts on every lane alone with the IEEE operation a float would get, rounding and
    flushing alike, so a lane holds the bits its scalar twin would. */
using Lanes = float __attribute__ ((vector_size (4 * sizeof (float))));
/** A comparison of lanes: all bits set where it holds. */
using LaneMask = std::int32_t __attribute__ ((vector_size (4 * sizeof (float))));

// One spelling for a float and for lanes, so that a template states each rule once.

[[nodiscard]] inline float select (bool condition, float ifTrue, float ifFalse) noexcept
{
    return condition ? ifTrue : ifFalse;
}

[[nodiscard]] inline Lanes select (LaneMask condition, Lanes ifTrue, Lanes ifFalse) noexcept
{
    return (Lanes) ((condition & (LaneMask) ifTrue) | (~condition & (LaneMask) ifFalse));
}

[[nodiscard]] inline bool anyOf (bool condition) noexcept { return condition; }

[[nodiscard]] inline bool anyOf (LaneMask condition) noexcept
{
    return (condition[0] | condition[1] | condition[2] | condition[3]) != 0;
}

[[nodiscard]] inline float magnitude (float value) noexcept
{
    return __builtin_fabsf (value);
}

[[nodiscard]] inline Lanes magnitude (Lanes value) noexcept
{
    return (Lanes) ((LaneMask) value & 0x7fffffff);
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

/** juce::jlimit's choice, lane by lane. */
template <typename V>
[[nodiscard]] V limited (V lower, V upper, V value) noexcept
{
    return select (value < lower, lower, select (upper < value, upper, value));
}

/** Left and right in the first two lanes. */
[[nodiscard]] inline Lanes pairOf (float left, float right) noexcept
{
    return Lanes { left, right, 0.0f, 0.0f };
}
} // namespace vellotrax::dsp
