#include "dsp/ClipStage2x.h"
#include "dsp/Lanes.h"
#include "dsp/math/CorrectlyRounded.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vellotrax::dsp
{
const std::array<float, ClipStage2x::numTaps> ClipStage2x::oddTaps {
    -2.50976336e-05f, 7.03013939e-05f, -0.000152942826f, 0.00029095888f, -0.000507180754f, 0.000829857599f,
    -0.00129314349f,  0.00193759031f,  -0.00281073689f,  0.00396795524f, -0.00547382236f,  0.00740446243f,
    -0.00985160191f,  0.0129296184f,   -0.0167878829f,   0.0216328334f,  -0.0277687982f,   0.0356776491f,
    -0.0461864434f,   0.0608594529f,   -0.0830626264f,   0.121582396f,   -0.208717018f,    0.635451734f,
    0.635451734f,     -0.208717018f,   0.121582396f,     -0.0830626264f, 0.0608594529f,    -0.0461864434f,
    0.0356776491f,    -0.0277687982f,  0.0216328334f,    -0.0167878829f, 0.0129296184f,    -0.00985160191f,
    0.00740446243f,   -0.00547382236f, 0.00396795524f,   -0.00281073689f, 0.00193759031f,  -0.00129314349f,
    0.000829857599f,  -0.000507180754f, 0.00029095888f,  -0.000152942826f, 7.03013939e-05f, -2.50976336e-05f
};

namespace
{
    // Eight side-by-side samples (AVX2), beside the four of FourLanes; the operators act on each lane alone.
    using EightLanes = float __attribute__ ((vector_size (8 * sizeof (float))));

    // acc[i] += oddTaps[k] * newest[i - k] for k = 0..47 in turn, for `groups` vectors of
    // samples at once: their sums stay in registers for all taps instead of passing over
    // memory once per tap. Returns the first sample not done.
    template <typename Lanes, int groups>
    [[gnu::always_inline]] inline int accumulateGroups (float* acc, const float* newest, int i, int numSamples) noexcept
    {
        constexpr int lanes = static_cast<int> (sizeof (Lanes) / sizeof (float));
        for (; i + groups * lanes <= numSamples; i += groups * lanes)
        {
            Lanes sum[static_cast<size_t> (groups)];
            std::memcpy (sum, acc + i, sizeof (sum));

            for (int k = 0; k < ClipStage2x::numTaps; ++k)
            {
                const float tap = ClipStage2x::oddTaps[static_cast<size_t> (k)];
                for (int g = 0; g < groups; ++g)
                {
                    Lanes source;
                    std::memcpy (&source, newest + i + g * lanes - k, sizeof (source));
                    sum[g] = sum[g] + tap * source;
                }
            }

            std::memcpy (acc + i, sum, sizeof (sum));
        }
        return i;
    }

    // Every sum is accumulated in tap order, however the samples are grouped. The group
    // sizes keep all sums in registers: eight of four lanes (SSE2, NEON), four of eight (AVX2).
    template <typename Lanes, int groups>
    [[gnu::always_inline]] inline void accumulateTapsIn (float* acc, const float* newest, int numSamples) noexcept
    {
        int i = accumulateGroups<Lanes, groups> (acc, newest, 0, numSamples);
        i = accumulateGroups<Lanes, 1> (acc, newest, i, numSamples);
        for (; i < numSamples; ++i)
            for (int k = 0; k < ClipStage2x::numTaps; ++k)
                acc[i] = acc[i] + ClipStage2x::oddTaps[static_cast<size_t> (k)] * newest[i - k];
    }

#if defined(__GNUC__) && defined(__x86_64__) && ! defined(__clang__)
    // Without contraction into fused multiply-adds, AVX2 rounds every product and sum as SSE2 does.
    __attribute__ ((target ("avx2"))) void accumulateTapsAvx2 (float* acc, const float* newest, int numSamples) noexcept
    {
        accumulateTapsIn<EightLanes, 4> (acc, newest, numSamples);
    }

    // Decided once, when the library loads, so that no block waits for it.
    const bool hasAvx2 = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();

    void accumulateTaps (float* acc, const float* newest, int numSamples) noexcept
    {
        if (hasAvx2)
            accumulateTapsAvx2 (acc, newest, numSamples);
        else
            accumulateTapsIn<FourLanes, 8> (acc, newest, numSamples);
    }
#else
    void accumulateTaps (float* acc, const float* newest, int numSamples) noexcept
    {
        accumulateTapsIn<FourLanes, 8> (acc, newest, numSamples);
    }
#endif

    float softClipOf (float value, float threshold) noexcept
    {
        return ClipStage2x::softClip (value, threshold);
    }

    // Four samples at a time: below the knee they pass as they are, and any lane above it
    // sends every lane through the scalar knee.
    FourLanes softClipOf (FourLanes value, FourLanes threshold) noexcept
    {
        if (! anyOf (~(threshold >= magnitude (value))))
            return value;

        for (int lane = 0; lane < 4; ++lane)
            value[lane] = ClipStage2x::softClip (value[lane], threshold[lane]);
        return value;
    }

    void keepHistory (std::vector<float>& line, int historyLength, int numSamples) noexcept
    {
        std::memmove (line.data(), line.data() + numSamples, static_cast<size_t> (historyLength) * sizeof (float));
    }
} // namespace

float ClipStage2x::softClip (float value, float threshold) noexcept
{
    const float magnitude = std::abs (value);
    if (threshold >= magnitude)
        return value;

    const float shaped = math::tanhf ((magnitude - threshold) * 2.0f) * 0.5f + threshold;
    return value < 0.0f ? -shaped : shaped;
}

void ClipStage2x::prepare (int maxBlockSize)
{
    capacity = std::max (1, maxBlockSize);
    const auto size = [this] (int history) { return static_cast<size_t> (history + capacity); };

    for (auto& slot : slots)
    {
        slot.driven.assign (size (numTaps), 0.0f);
        slot.clippedEven.assign (size (evenDelay), 0.0f);
        slot.clippedOdd.assign (size (numTaps), 0.0f);
    }
    sums.assign (static_cast<size_t> (capacity), 0.0f);
}

void ClipStage2x::reset() noexcept
{
    for (auto& slot : slots)
        for (auto* line : { &slot.driven, &slot.clippedEven, &slot.clippedOdd })
            std::fill (line->begin(), line->end(), 0.0f);
}

void ClipStage2x::process (int slotIndex, const float* driven, const float* threshold, float* output, int numSamples) noexcept
{
    auto& slot = slots[slotIndex == 0 ? 0 : 1];
    for (int start = 0; start < numSamples; start += capacity)
    {
        const int n = std::min (capacity, numSamples - start);
        processChunk (slot, driven + start, threshold + start, output + start, n);
    }
}

float ClipStage2x::processSample (int slot, float driven, float threshold) noexcept
{
    float output = 0.0f;
    process (slot, &driven, &threshold, &output, 1);
    return output;
}

void ClipStage2x::processChunk (Slot& slot, const float* driven, const float* threshold, float* output, int n) noexcept
{
    float* const drivenLine = slot.driven.data();
    float* const evenLine = slot.clippedEven.data();
    float* const oddLine = slot.clippedOdd.data();
    float* const acc = sums.data();

    std::copy (driven, driven + n, drivenLine + numTaps);

    // Interpolator: the odd phase lies halfway between the driven samples 24 and 23
    // samples ago; the even phase is the driven sample 24 samples ago.
    std::fill (acc, acc + n, 0.0f);
    accumulateTaps (acc, drivenLine + numTaps, n);

    inLanes (n, [=] (auto lanes, int i)
    {
        using V = decltype (lanes);
        const V limit = load<V> (threshold + i);
        store (evenLine + evenDelay + i, softClipOf (load<V> (drivenLine + numTaps - evenDelay + i), limit));
        store (oddLine + numTaps + i, softClipOf (load<V> (acc + i), limit));
    });

    // Decimator: the even phase from 24 samples earlier plus the odd phases of the
    // 48 samples before this one.
    std::copy (evenLine, evenLine + n, acc);
    accumulateTaps (acc, oddLine + numTaps - 1, n);

    for (int i = 0; i < n; ++i)
        output[i] = acc[i] * 0.5f;

    keepHistory (slot.driven, numTaps, n);
    keepHistory (slot.clippedEven, evenDelay, n);
    keepHistory (slot.clippedOdd, numTaps, n);
}
} // namespace vellotrax::dsp
