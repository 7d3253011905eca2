#pragma once

#include <cstdint>

// Linear prediction of the fixed-point signal-processing library. Pure functions on caller
// memory; any thread.
namespace tessaromedia {

// r[k] = (Σ_i in[i] × in[i + k]) >> *scale for k = 0..order, where *scale is the least shift
// that keeps r[0] below 2^31. `r` holds order + 1 values. Returns order + 1, or -1 for an order
// outside 0..32 or not below `length`.
int TessaroSpl_AutoCorrelation(const int16_t* in, int length, int order, int32_t* r, int* scale);

// Levinson-Durbin recursion over r[0..order]: the prediction-error filter
// A(z) = 1 + a[1] z^-1 + … + a[order] z^-order in Q12 (a[0] = 4096; order + 1 values) and its
// reflection coefficients k[0..order-1] in Q15 (a[m] of the order-m stage equals k[m-1]).
// Returns 1, or 0 when the recursion met a reflection coefficient of magnitude 1 or more (the
// filter would be unstable); a and k then hold nothing usable. r[0] <= 0 and an order
// above 32 count as unstable.
int16_t TessaroSpl_LevinsonDurbin(const int32_t* r, int16_t* a, int16_t* k, int order);

}  // namespace tessaromedia
