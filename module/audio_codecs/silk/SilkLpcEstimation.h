#pragma once

#include <cstdint>

// The SILK encoder's short-term predictor estimate: a modified Burg analysis over several signal
// blocks at once, the conversion of its coefficients to normalised line spectral frequencies by
// a Chebyshev root search on a 128-interval cosine grid, and the per-frame estimate that also
// chooses how the first half of the frame interpolates from the previous frame's NLSF vector.
// Only the indices chosen from these results reach a packet. Pure functions; any thread.
namespace tessaromedia {

// Signal layout of `SilkFindLpc`: four blocks of n samples one after another, each the `order`
// samples before its subframe followed by the subframe (n = subframe length + order; order 10
// or 16). nlsfQ15 gets the frame's NLSF vector; interpolationQ2 0..3 when interpolating from
// previousNlsfQ15 lowers the first half's residual energy (strictly), else 4.
void SilkFindLpc(int32_t* nlsfQ15, int32_t* interpolationQ2, const int32_t* previousNlsfQ15,
                 int interpolationAllowed, int order, const int16_t* x, int n);

// The predictor (order coefficients, Q16) that minimises the forward and backward prediction
// errors of `blocks` blocks of n samples jointly; whiteNoiseQ32 of the energy is added to the
// zero-lag correlation. The residual energy comes as residualEnergy × 2^-residualQ.
void SilkBurg(int32_t* residualEnergy, int32_t* residualQ, int32_t* aQ16, const int16_t* x, int n,
              int blocks, int32_t whiteNoiseQ32, int order);

// NLSF vector (Q15, increasing) of the prediction coefficients aQ16 (order even, at most 16).
// Coefficients whose roots the grid cannot separate are bandwidth-expanded in place and tried
// again, up to 30 times; then the uniform vector is the answer.
void SilkLpcToNlsf(int32_t* nlsfQ15, int32_t* aQ16, int order);

// The sum and difference polynomials (half + 1 coefficients each, Q16) in the cosine domain.
void SilkRootSearchPolynomials(const int32_t* aQ16, int32_t* p, int32_t* q, int half);
// A polynomial's value at xQ12 (a point 2cos(w) of the grid).
int32_t SilkRootSearchEval(const int32_t* f, int32_t xQ12, int half);
// Rewrites a polynomial in z + 1/z as one in 2cos(w), in place.
void SilkRootSearchTransform(int32_t* f, int half);

}  // namespace tessaromedia
