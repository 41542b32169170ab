#pragma once

// Correctly rounded (round to nearest, ties to even) log10 and 10^x for blocks of floats.
// Every float input gives the same bits as a correctly rounded scalar log10f / exp10f, on every
// path. Real-time safe: no allocation, no locks, no errno or floating-point exception reliance.

namespace vellotrax::dsp::vectormath
{
// lanes: four floats at a time in the compiler's vector extensions (NEON on 64-bit Arm,
// SSE2 on x86-64); the automatic path where sse2 and avx2 do not exist.
enum class Path { scalar, sse2, avx2, lanes };

// scalar and lanes are always available. sse2 and avx2 exist only on x86-64, where sse2
// always is and avx2 needs AVX2 and FMA on the running CPU.
bool isAvailable (Path) noexcept;

// Fastest available path, detected on first use.
Path automaticPath() noexcept;

// out[i] = log10 (in[i]) / 10^in[i] for 0 <= i < n. in == out is allowed; other overlaps are not.
// log10: negative -> NaN, +-0 -> -inf, +inf -> +inf. exp10: overflow -> +inf, underflow ->
// correctly rounded subnormal or +0. NaN -> NaN.
void log10 (const float* in, float* out, int n) noexcept;
void exp10 (const float* in, float* out, int n) noexcept;

// Same with an explicit path; an unavailable path falls back to the automatic one.
void log10 (Path, const float* in, float* out, int n) noexcept;
void exp10 (Path, const float* in, float* out, int n) noexcept;
} // namespace vellotrax::dsp::vectormath
