// The only names this object keeps global after the build merges it with the math it
// takes from LLVM's C library; everything else of that library stays local to it.

#ifndef VELLOTRAX_LLVM_LIBC_NAMESPACE
#error "VELLOTRAX_LLVM_LIBC_NAMESPACE names the namespace of LLVM's C library"
#endif

namespace VELLOTRAX_LLVM_LIBC_NAMESPACE
{
float log10f (float);
float exp10f (float);
float expf (float);
float tanhf (float);
} // namespace VELLOTRAX_LLVM_LIBC_NAMESPACE

#define VELLOTRAX_MATH_EXPORT extern "C" __attribute__ ((visibility ("hidden")))

VELLOTRAX_MATH_EXPORT float vellotrax_log10f (float x) noexcept { return VELLOTRAX_LLVM_LIBC_NAMESPACE::log10f (x); }
VELLOTRAX_MATH_EXPORT float vellotrax_exp10f (float x) noexcept { return VELLOTRAX_LLVM_LIBC_NAMESPACE::exp10f (x); }
VELLOTRAX_MATH_EXPORT float vellotrax_expf (float x) noexcept { return VELLOTRAX_LLVM_LIBC_NAMESPACE::expf (x); }
VELLOTRAX_MATH_EXPORT float vellotrax_tanhf (float x) noexcept { return VELLOTRAX_LLVM_LIBC_NAMESPACE::tanhf (x); }
