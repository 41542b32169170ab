// Throughput of the block log10 / exp10 per path against scalar calls to the correctly rounded
// reference (LLVM's C library) and to the system libm. items_per_second / 1e9 = values per nanosecond.

#include "dsp/math/CorrectlyRounded.h"
#include "dsp/math/VectorMath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace vm = vellotrax::dsp::vectormath;

namespace
{
// The ranges that matter in use: levels 1e-12..10 for log10, arguments -6..2 for exp10.
std::vector<float> inputs (bool forLog, size_t n)
{
    // The fixed seed gives every run the same inputs, and every benchmark of one function gets the
    // same values for the same n, so the paths and the scalar calls are timed over identical data.
    std::mt19937 rng (42);
    // For log10 the draw is an exponent from -12 to 1 and the value is ten to that power, so
    // inputs are spread evenly per decade; a draw of -3 gives 0.001. For exp10 the draw is the
    // argument itself, from -6 to 2.
    std::uniform_real_distribution<float> d (forLog ? -12.0f : -6.0f, forLog ? 1.0f : 2.0f);
    std::vector<float> v (n);
    for (auto& x : v)
        x = forLog ? std::pow (10.0f, d (rng)) : d (rng);
    return v;
}

template <bool forLog>
void vectorPath (benchmark::State& state, vm::Path path)
{
    // A path the CPU cannot run is reported as skipped, and the timed loop is never entered.
    if (! vm::isAvailable (path))
    {
        state.SkipWithError ("path not available on this CPU");
        return;
    }
    // range(0) is the Arg given at registration: 512 or 4096.
    const auto n = static_cast<size_t> (state.range (0));
    // Inputs and output are made before the timed loop, so only the transform itself is timed.
    const auto in = inputs (forLog, n);
    std::vector<float> out (n);
    for (auto _ : state)
    {
        // forLog is a template argument, so this branch is fixed at compile time and costs nothing
        // inside the loop.
        if (forLog)
            vm::log10 (path, in.data(), out.data(), static_cast<int> (n));
        else
            vm::exp10 (path, in.data(), out.data(), static_cast<int> (n));
        // These two calls make the stored results count as observed, so the compiler can neither
        // drop the transform nor move it out of the loop.
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    // Items are values, so items_per_second counts values per second; 1000 iterations at n = 4096
    // give 4,096,000 items.
    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * static_cast<int64_t> (n));
}

// fn is called once per value, so per-call overhead is part of the measured cost, unlike the block
// calls in vectorPath.
template <bool forLog, typename Fn>
void scalarCalls (benchmark::State& state, Fn fn)
{
    const auto n = static_cast<size_t> (state.range (0));
    const auto in = inputs (forLog, n);
    std::vector<float> out (n);
    for (auto _ : state)
    {
        for (size_t i = 0; i < n; ++i)
            out[i] = fn (in[i]);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * static_cast<int64_t> (n));
}

// Each function binds one path or one scalar function to one of the two shared harnesses.
void log10Scalar (benchmark::State& s)        { vectorPath<true> (s, vm::Path::scalar); }
void log10Sse2 (benchmark::State& s)          { vectorPath<true> (s, vm::Path::sse2); }
void log10Avx2 (benchmark::State& s)          { vectorPath<true> (s, vm::Path::avx2); }
void log10Lanes (benchmark::State& s)         { vectorPath<true> (s, vm::Path::lanes); }
void log10Reference (benchmark::State& s)     { scalarCalls<true> (s, [] (float x) { return vellotrax::math::log10f (x); }); }
void log10Libm (benchmark::State& s)          { scalarCalls<true> (s, [] (float x) { return ::log10f (x); }); }
void exp10Scalar (benchmark::State& s)        { vectorPath<false> (s, vm::Path::scalar); }
void exp10Sse2 (benchmark::State& s)          { vectorPath<false> (s, vm::Path::sse2); }
void exp10Avx2 (benchmark::State& s)          { vectorPath<false> (s, vm::Path::avx2); }
void exp10Lanes (benchmark::State& s)         { vectorPath<false> (s, vm::Path::lanes); }
void exp10Reference (benchmark::State& s)     { scalarCalls<false> (s, [] (float x) { return vellotrax::math::exp10f (x); }); }
// The system libm's exp10 is measured here as powf with base 10.
void exp10LibmPowf (benchmark::State& s)      { scalarCalls<false> (s, [] (float x) { return ::powf (10.0f, x); }); }
} // namespace

// Each benchmark is registered with two block sizes, which appear as name/512 and name/4096 in the
// report.
BENCHMARK (log10Scalar)->Arg (512)->Arg (4096);
BENCHMARK (log10Sse2)->Arg (512)->Arg (4096);
BENCHMARK (log10Avx2)->Arg (512)->Arg (4096);
BENCHMARK (log10Lanes)->Arg (512)->Arg (4096);
BENCHMARK (log10Reference)->Arg (512)->Arg (4096);
BENCHMARK (log10Libm)->Arg (512)->Arg (4096);
BENCHMARK (exp10Scalar)->Arg (512)->Arg (4096);
BENCHMARK (exp10Sse2)->Arg (512)->Arg (4096);
BENCHMARK (exp10Avx2)->Arg (512)->Arg (4096);
BENCHMARK (exp10Lanes)->Arg (512)->Arg (4096);
BENCHMARK (exp10Reference)->Arg (512)->Arg (4096);
BENCHMARK (exp10LibmPowf)->Arg (512)->Arg (4096);

// Defines main, which parses the benchmark flags and runs every registered benchmark.
BENCHMARK_MAIN();
