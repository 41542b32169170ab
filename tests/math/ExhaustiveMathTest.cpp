// Compares the vector log10 / exp10 with the correctly rounded reference for all 2^32 float inputs,
// on every path this CPU offers. Usage: vellotrax-exhaustive-math [log10] [exp10]  (default: both)
// Exit code is non-zero on any mismatch.
//
// Where the exact result is a constant (log10 of a negative number: NaN; 10^x for x > 39: +inf,
// for x < -46: +0) the reference spends ~200 ns per call raising floating-point exceptions, which
// would make the run take an hour. There every input is checked against the constant and the
// reference is called on every 256th input to confirm the constant. NaN inputs need a NaN output.

#include "math/ReferenceMath.h"
#include "dsp/math/VectorMath.h"

#include <array>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vm = vellotrax::dsp::vectormath;

namespace
{
constexpr int blockSize = 1 << 16;
// 2^32 / 2^16 = 65536 blocks, together covering every 32-bit pattern once.
constexpr std::uint64_t blockCount = (std::uint64_t { 1 } << 32) / blockSize;
// Thread t takes blocks t, t + 2, t + 4 and so on, so the two threads split the blocks between
// them.
constexpr int threadCount = 2;
// At most this many mismatches are kept and printed for each path.
constexpr int mismatchesShown = 8;

using VectorFunction = void (*) (vm::Path, const float*, float*, int);
using ReferenceFunction = float (*) (float);

struct Function
{
    const char* name;
    VectorFunction vector;
    ReferenceFunction reference;
    // Sets result to the constant and returns true where the constant applies; otherwise result is
    // not used.
    bool (*constantResult) (float x, float& result);   // true if the exact result is known to be constant there
};

// In a constant range the reference runs only on inputs whose bit pattern is a multiple of 256.
constexpr std::uint32_t constantRangeSampling = 256;

// Holds the input and both results as bit patterns, for printing in hex.
struct Mismatch { std::uint32_t input, expected, actual; };

struct PathResult
{
    vm::Path path;
    std::uint64_t compared = 0, mismatched = 0, referenceCalls = 0;
    std::vector<Mismatch> first;
};

std::uint32_t bits (float x) { std::uint32_t u; std::memcpy (&u, &x, 4); return u; }
// NaN when the exponent bits are all ones and the mantissa is nonzero. Example: 0x7fc00000 masks
// to above 0x7f800000, while infinity, 0x7f800000 itself, is not above it.
bool isNan (std::uint32_t u) { return (u & 0x7fffffffu) > 0x7f800000u; }
float floatFrom (std::uint32_t u) { float x; std::memcpy (&x, &u, 4); return x; }

bool log10Constant (float x, float& result)
{
    result = std::numeric_limits<float>::quiet_NaN();
    // -0.0f is not below zero, so it falls through to the reference; NaN inputs are caught before
    // this is called.
    return x < 0.0f;
}

bool exp10Constant (float x, float& result)
{
    // 10^39 > FLT_MAX; 10^-46 is below half the smallest subnormal
    result = x > 0.0f ? std::numeric_limits<float>::infinity() : 0.0f;
    // The result is picked by sign before the range test, so -inf, being below -46, gets +0 and
    // +inf gets +inf.
    return x > 39.0f || x < -46.0f;
}

const char* pathName (vm::Path p)
{
    switch (p)
    {
        case vm::Path::scalar: return "scalar";
        case vm::Path::sse2:   return "sse2";
        case vm::Path::avx2:   return "avx2";
        case vm::Path::lanes:  return "lanes";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

// NaN expected: any NaN is accepted. Otherwise the bits must match (so -0 and +0 differ).
bool matches (std::uint32_t expected, std::uint32_t actual)
{
    return isNan (expected) ? isNan (actual) : expected == actual;
}

bool runFunction (const Function& f, const std::vector<vm::Path>& paths)
{
    // Follows the order of paths, as every thread's local list does, so index k means the same
    // path in both.
    std::vector<PathResult> results;
    for (auto p : paths)
        results.push_back ({ p, 0, 0, 0, {} });
    std::mutex resultLock;
    std::uint64_t totalReferenceCalls = 0;
    bool constantsConfirmed = true;

    const auto start = std::chrono::steady_clock::now();
    auto worker = [&] (int threadIndex)
    {
        // Each thread has its own buffers and counters and touches shared state only under the
        // lock at its end.
        std::vector<float> in (blockSize), out (blockSize), ref (blockSize);
        std::vector<PathResult> local;
        for (auto p : paths)
            local.push_back ({ p, 0, 0, 0, {} });
        std::uint64_t referenceCalls = 0;
        bool referenceAgrees = true;

        for (std::uint64_t b = static_cast<std::uint64_t> (threadIndex); b < blockCount; b += threadCount)
        {
            // b is below 65536, so b * 65536 fits in 32 bits; base + i runs up to 0xffffffff
            // without wrapping.
            const auto base = static_cast<std::uint32_t> (b * blockSize);
            for (int i = 0; i < blockSize; ++i)
            {
                const std::uint32_t u = base + static_cast<std::uint32_t> (i);
                const float x = floatFrom (u);
                in[static_cast<size_t> (i)] = x;
                float expected;
                // x != x is true only for NaN.
                if (x != x)
                    expected = x;   // only NaN-ness is compared
                else if (f.constantResult (x, expected))
                {
                    // The constant is always used as the expected value; the sampled reference
                    // call only confirms it.
                    if (u % constantRangeSampling == 0)
                    {
                        ++referenceCalls;
                        referenceAgrees = referenceAgrees && matches (bits (expected), bits (f.reference (x)));
                    }
                }
                else
                {
                    // Outside the constant ranges every input is checked against a reference call.
                    ++referenceCalls;
                    expected = f.reference (x);
                }
                // Expected values are computed once per block and shared by every path compared
                // below.
                ref[static_cast<size_t> (i)] = expected;
            }
            for (auto& r : local)
            {
                f.vector (r.path, in.data(), out.data(), blockSize);
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto e = bits (ref[static_cast<size_t> (i)]), a = bits (out[static_cast<size_t> (i)]);
                    if (! matches (e, a))
                    {
                        ++r.mismatched;
                        if (r.first.size() < mismatchesShown)
                            r.first.push_back ({ base + static_cast<std::uint32_t> (i), e, a });
                    }
                }
                // Counted so the final check can confirm that every path saw all 2^32 inputs.
                r.compared += blockSize;
            }
        }

        // Merged once per thread. The thread that locks first fills the mismatch list first, so
        // the printed mismatches need not be the lowest inputs.
        std::lock_guard<std::mutex> lock (resultLock);
        totalReferenceCalls += referenceCalls;
        constantsConfirmed = constantsConfirmed && referenceAgrees;
        for (size_t k = 0; k < local.size(); ++k)
        {
            results[k].compared += local[k].compared;
            results[k].mismatched += local[k].mismatched;
            for (auto& m : local[k].first)
                if (results[k].first.size() < mismatchesShown)
                    results[k].first.push_back (m);
        }
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back (worker, t);
    for (auto& t : threads)
        t.join();
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

    bool ok = constantsConfirmed;
    std::printf ("%-6s reference called for %" PRIu64 " inputs%s\n", f.name, totalReferenceCalls,
                 constantsConfirmed ? "" : "; REFERENCE DISAGREES WITH A CONSTANT RANGE");
    for (auto& r : results)
    {
        std::printf ("%-6s %-6s compared %" PRIu64 " mismatched %" PRIu64 "\n", f.name, pathName (r.path), r.compared, r.mismatched);
        for (auto& m : r.first)
            std::printf ("    input 0x%08" PRIx32 " expected 0x%08" PRIx32 " got 0x%08" PRIx32 "\n", m.input, m.expected, m.actual);
        // Passes only if the constants were confirmed, nothing mismatched and exactly 2^32 inputs
        // were compared on this path.
        ok = ok && r.mismatched == 0 && r.compared == (std::uint64_t { 1 } << 32);
    }
    std::printf ("%-6s %.1f s\n", f.name, seconds);
    std::fflush (stdout);
    return ok;
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<vm::Path> paths;
    // Only paths this CPU reports as available are checked.
    for (auto p : { vm::Path::scalar, vm::Path::sse2, vm::Path::avx2, vm::Path::lanes })
        if (vm::isAvailable (p))
            paths.push_back (p);

    const std::array<Function, 2> functions { {
        { "log10", static_cast<VectorFunction> (&vm::log10), [] (float x) { return referenceLog10 (x); }, &log10Constant },
        { "exp10", static_cast<VectorFunction> (&vm::exp10), [] (float x) { return referenceExp10 (x); }, &exp10Constant },
    } };

    int passed = 0, failed = 0;
    for (auto& f : functions)
    {
        // With no arguments both functions run; otherwise only those named exactly, and unknown
        // names select nothing.
        bool selected = argc < 2;
        for (int a = 1; a < argc; ++a)
            selected = selected || std::string (argv[a]) == f.name;
        if (selected)
            (runFunction (f, paths) ? passed : failed) += 1;
    }
    std::printf ("%d passed, %d failed\n", passed, failed);
    // Exit 0 needs at least one function run and none failed, so arguments naming no function give
    // exit 1.
    return failed == 0 && passed > 0 ? 0 : 1;
}
