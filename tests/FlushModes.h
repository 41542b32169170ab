#pragma once

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

namespace vellotrax::test
{
/** Runs `check` with subnormal numbers kept, as a host's thread may leave them, and then
    flushed to zero, as the processor sets it for its blocks. */
template <typename Check>
void inBothFlushModes (Check&& check)
{
    juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);
    {
        SCOPED_TRACE ("subnormals kept");
        check();
    }

    const juce::ScopedNoDenormals flushed;
    ASSERT_TRUE (juce::FloatVectorOperations::areDenormalsDisabled());
    SCOPED_TRACE ("subnormals flushed to zero");
    check();
}

/** Values that take every path of a lane operation: signed zeros, the smallest and largest
    subnormals, normal values of both signs and magnitudes, infinities and NaN. */
inline std::vector<float> edgeValues()
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    return { 0.0f, -0.0f, 1.4e-45f, -1.4e-45f, 1.1754942e-38f, -5.0e-39f, 1.1754944e-38f, 1.0e-6f, 0.0001f, 0.00001f,
             0.5f, -0.5f, 0.88f, 1.0f, 1.0000001f, -6.0f, -100.0f, -120.0f, 7.0f, 3.0e38f, inf, -inf,
             std::numeric_limits<float>::quiet_NaN() };
}
} // namespace vellotrax::test
