// Scans every float input of log10 and exp10 and reports
//  - the largest relative error of the fast double evaluation (the midpoint test must cover it),
//  - how many inputs the midpoint test sends to the accurate code,
//  - the inputs whose exact result lies closest to a rounding midpoint (the hardest cases).
// Exact values come from x87 long double (64-bit significand); distances below ~2^-38 float ulp
// are therefore approximate, which is fine for ranking.
// Usage: hard_cases [log10] [exp10]

#include "dsp/math/VectorMathDetail.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace vellotrax::dsp::vectormath::detail;

namespace
{
struct Hard { long double distance; std::uint32_t input; };

struct Stats
{
    long double maxError = 0;
    std::uint32_t maxErrorInput = 0;
    std::uint64_t flagged = 0, scanned = 0;
    std::vector<Hard> hardest;   // sorted, closest first

    void addHard (long double d, std::uint32_t u, size_t keep)
    {
        if (hardest.size() == keep && d >= hardest.back().distance)
            return;
        hardest.insert (std::upper_bound (hardest.begin(), hardest.end(), d, [] (long double v, const Hard& h) { return v < h.distance; }), { d, u });
        if (hardest.size() > keep)
            hardest.pop_back();
    }
};

// Distance of v (> 0) to the nearest float rounding midpoint, in float ulps (0 .. 0.5).
long double midpointDistance (long double v)
{
    long double s;
    if (v < 0x1p-126L)
        s = std::ldexp (v, 149);
    else
    {
        int e;
        const long double m = std::frexp (v, &e);
        s = std::ldexp (m, 24);
    }
    return std::fabs ((s - std::floor (s)) - 0.5L);
}

void scan (bool isLog, Stats& out, unsigned threadIndex, unsigned threads)
{
    Stats st;
    for (std::uint64_t u64 = threadIndex; u64 < (std::uint64_t { 1 } << 32); u64 += threads)
    {
        const auto u = static_cast<std::uint32_t> (u64);
        const float x = floatOf (u);
        long double exact;
        double fast = 0;
        bool hasFast;
        if (isLog)
        {
            if (u == 0x3f800000u || u - 0x00800000u >= 0x7f000000u)
                continue;   // exact result 0, or special
            exact = std::log10 (static_cast<long double> (x));
            hasFast = true;
            fast = log10FastCore (u, 0);
        }
        else
        {
            if (! (x >= -45.5f && x <= 38.6f))
                continue;   // results round to 0 or overflow far from any boundary, or NaN
            exact = ::exp10l (static_cast<long double> (x));   // GNU libm extension
            hasFast = x >= exp10SubnormalLimit;
            if (hasFast)
                fast = exp10FastCore (x);
            if (x == std::nearbyint (x) && x >= 0 && x <= 10)
                continue;   // exact powers of ten
        }
        ++st.scanned;
        if (hasFast)
        {
            const long double err = std::fabs ((fast - exact) / exact);
            if (err > st.maxError)
            {
                st.maxError = err;
                st.maxErrorInput = u;
            }
            st.flagged += nearMidpoint (fast) ? 1 : 0;
        }
        st.addHard (midpointDistance (std::fabs (exact)), u, 12);
    }
    static std::mutex lock;
    std::lock_guard<std::mutex> g (lock);
    if (st.maxError > out.maxError)
    {
        out.maxError = st.maxError;
        out.maxErrorInput = st.maxErrorInput;
    }
    out.flagged += st.flagged;
    out.scanned += st.scanned;
    for (auto& h : st.hardest)
        out.addHard (h.distance, h.input, 12);
}

void report (const char* name, bool isLog)
{
    Stats total;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 2; ++t)
        threads.emplace_back ([&, t] { scan (isLog, total, t, 2); });
    for (auto& t : threads)
        t.join();

    std::printf ("%s: scanned %llu, fast max relative error 2^%.2f (input 0x%08x), flagged for the accurate path %llu\n",
                 name, static_cast<unsigned long long> (total.scanned), static_cast<double> (std::log2 (total.maxError)), total.maxErrorInput,
                 static_cast<unsigned long long> (total.flagged));
    for (auto& h : total.hardest)
    {
        const float x = floatOf (h.input);
        std::printf ("  0x%08x  %-16.9g  midpoint distance 2^%.2f ulp\n", h.input, static_cast<double> (x), static_cast<double> (std::log2 (h.distance)));
    }
}
} // namespace

int main (int argc, char** argv)
{
    auto wanted = [&] (const char* n)
    {
        if (argc < 2)
            return true;
        for (int a = 1; a < argc; ++a)
            if (std::string (argv[a]) == n)
                return true;
        return false;
    };
    if (wanted ("log10"))
        report ("log10", true);
    if (wanted ("exp10"))
        report ("exp10", false);
}
