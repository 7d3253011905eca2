#pragma once

#include <cstdint>

// Linear-prediction routines the SILK encoder and decoder share: windowing, plain and warped
// autocorrelation, Schur recursions, reflection to prediction coefficients, bandwidth expansion,
// the stability test with the inverse prediction gain, the analysis, moving-average and synthesis
// filters, a regularised LDL solver and residual energy estimators. Stateless apart from the
// filter states the caller passes; every 32-bit sum wraps. Any thread.
namespace tessaromedia {

// out = window × in over n samples (n a multiple of 4, 16..120): type 1 the rising half of a
// sine, type 2 the falling half.
void SilkSineWindow(int16_t* out, const int16_t* in, int type, int n);
// r[0 .. min(n, count) − 1] and the right shift applied to them.
void SilkAutocorrelation(int32_t* r, int32_t* scale, const int16_t* x, int n, int count);
// r[0..order] of the frequency-warped signal (order even, at most 16); the values are in
// Q(−scale).
void SilkWarpedCorrelation(int32_t* r, int32_t* scale, const int16_t* x, int32_t warpQ16, int n,
                           int order);
// Reflection coefficients from r[0..order]; both return the residual energy.
int32_t SilkSchurQ15(int16_t* rcQ15, const int32_t* r, int order);
int32_t SilkSchurPrecise(int32_t* rcQ16, const int32_t* r, int order);  // 0 when r[0] <= 0
void SilkReflectionToPrediction(int32_t* aQ24, const int16_t* rcQ15, int order);
void SilkReflectionToPredictionQ16(int32_t* aQ24, const int32_t* rcQ16, int order);
// a[i] *= chirp^(i+1), in place.
void SilkChirp16(int16_t* a, int d, int32_t chirpQ16);
void SilkChirp32(int32_t* a, int d, int32_t chirpQ16);
// 1 when the filter is unstable (its inverse gain is then not set), else 0 with the inverse
// prediction gain in Q30.
int SilkPredictionGainInverse(int32_t* invGainQ30, const int16_t* aQ12, int order);
int SilkPredictionGainInverseQ24(int32_t* invGainQ30, const int32_t* aQ24, int order);
// Analysis filter x − Σ b x_past (order even; 16-bit state, newest first), saturated.
void SilkLpcResidual(const int16_t* in, const int16_t* bQ12, int16_t* state, int16_t* out, int n,
                     int order);
// The same prediction filter with a 32-bit state of partial sums, saturated.
void SilkMaFilter(const int16_t* in, const int16_t* bQ12, int32_t* state, int16_t* out, int n,
                  int order);
// All-pole synthesis gain × x + Σ a y_past (order even; Q14 state, newest last), saturated.
void SilkLpcSynthesis(const int16_t* in, const int16_t* aQ12, int32_t gainQ26, int32_t* state,
                      int16_t* out, int n, int order);
void SilkLpcSynthesis16(const int16_t* in, const int16_t* aQ12, int32_t gainQ26, int32_t* state,
                        int16_t* out, int n);
// Solves A x = b (A symmetric, m × m row-major, m <= 16) in Q16. A's diagonal grows by a
// regularisation until the factorisation holds, for at most m passes.
void SilkSolveSymmetric(int32_t* a, int m, const int32_t* b, int32_t* xQ16);
// Energies (with their Q) of the four subframes' LPC residuals: x holds order samples of history
// before each subframe, the first two subframes filtered with aQ12[0], the others with aQ12[1].
void SilkSubframeResidualEnergies(int32_t* nrg, int32_t* nrgQ, const int16_t* x,
                                  const int16_t aQ12[2][16], const int32_t* gains, int subLength,
                                  int order);
// wxx − 2 b'wXx + b'wXX b for b in Q(bQ) (0 < bQ < 16, d <= 16), at least 1, in Q0.
int32_t SilkQuadraticResidualEnergy(const int16_t* b, const int32_t* wXX, const int32_t* wXx,
                                    int32_t wxx, int d, int bQ);
// noise added to each diagonal element of the d × d matrix xx and to the energy.
void SilkAddDiagonal(int32_t* xx, int32_t* energy, int32_t noise, int d);

}  // namespace tessaromedia
