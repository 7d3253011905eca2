#pragma once

#include <cstdint>
#include <vector>

// The SILK tables made by a rule rather than from speech.
namespace silk_tables {

// 2 cos(πi/128) in Q12 as even values, i = 0..128: the cosine raised by half the sag of linear
// interpolation between neighbouring entries (h²/16 of the curvature, h = π/128), which halves
// the worst interpolation error, rounded to the nearest even value.
std::vector<int32_t> CosineTable();

// The 144 × 3 fractional interpolation table: one Kaiser-windowed sinc prototype fitted to the
// fixed rows, sampled at the phases (k + 0.5) / 144 and rounded to Q15, the fixed rows kept.
std::vector<int16_t> FractionalInterpolationTable();

}  // namespace silk_tables
