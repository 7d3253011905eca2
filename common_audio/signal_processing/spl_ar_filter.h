#pragma once

#include <cstdint>

// The all-pole (AR) filter of the fixed-point signal-processing library, with a memory kept in
// two 16-bit halves so that a filter run block by block continues exactly. Pure function on
// caller memory; any thread.
namespace tessaromedia {

// Filters `length` samples through 1 / A(z), A(z) = a[0] + a[1] z^-1 + … + a[aLength-1]
// z^-(aLength-1) with coefficients in Q12 (a[0] = 4096 for a normalised filter). Outputs are
// computed with 12 fractional bits: y[n] = (a[0] × x[n] - Σ_{j>=1} a[j] × y[n-j]) / a[0], saturated
// to the 16-bit range. The memory holds the last `stateLength` outputs, the latest last: stateHigh
// their integer parts, stateLow their fractions (0..4095). out[n] is y[n] rounded to an integer.
// Returns `length`, or -1 when aLength is outside 1..33, stateLength < aLength - 1 or a[0] <= 0.
int TessaroSpl_FilterAR(const int16_t* a, int aLength, const int16_t* in, int length,
                        int16_t* stateHigh, int16_t* stateLow, int stateLength, int16_t* out);

}  // namespace tessaromedia
