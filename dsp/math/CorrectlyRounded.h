#pragma once

#include <cmath>

// The single-precision functions the processing names, correctly rounded: each has one
// right result for every input, so every system gives the same output bits. The build
// links LLVM's C library's implementations; without it (a build elsewhere) the system's
// libm stands in, exact only to its own last bit.

#if VELLOTRAX_CORRECTLY_ROUNDED_MATH
extern "C"
{
float vellotrax_log10f (float) noexcept;
float vellotrax_exp10f (float) noexcept;
float vellotrax_expf (float) noexcept;
float vellotrax_tanhf (float) noexcept;
}
#endif

namespace vellotrax::math
{
#if VELLOTRAX_CORRECTLY_ROUNDED_MATH
[[nodiscard]] inline float log10f (float x) noexcept { return vellotrax_log10f (x); }
[[nodiscard]] inline float exp10f (float x) noexcept { return vellotrax_exp10f (x); }
[[nodiscard]] inline float expf (float x) noexcept { return vellotrax_expf (x); }
[[nodiscard]] inline float tanhf (float x) noexcept { return vellotrax_tanhf (x); }
#else
[[nodiscard]] inline float log10f (float x) noexcept { return std::log10 (x); }
[[nodiscard]] inline float exp10f (float x) noexcept { return std::pow (10.0f, x); } // the same exact value
[[nodiscard]] inline float expf (float x) noexcept { return std::exp (x); }
[[nodiscard]] inline float tanhf (float x) noexcept { return std::tanh (x); }
#endif
} // namespace vellotrax::math
