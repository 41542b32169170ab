#pragma once

#include "dsp/math/CorrectlyRounded.h"

// The correctly rounded scalar functions that the vector ones must match bit for bit.
inline float referenceLog10 (float x) noexcept { return vellotrax::math::log10f (x); }
inline float referenceExp10 (float x) noexcept { return vellotrax::math::exp10f (x); }
