#pragma once

#include <cstdint>

// Correlation, Q12 FIR and all-pole filtering, decimation and weighted sums of the fixed-point
// signal-processing library. Pure functions on caller memory; any thread.
namespace tessaromedia {

// crossCorrelation[i] = Σ_{j < dimSeq} (seq1[j] × seq2[i × stepSeq2 + j]) >> rightShifts, for
// i < dimCrossCorrelation. stepSeq2 is +1 (seq2 advances) or −1 (seq2 moves back, a growing lag).
void TessaroSpl_CrossCorrelation(int32_t* crossCorrelation, const int16_t* seq1,
                                 const int16_t* seq2, int dimSeq, int dimCrossCorrelation,
                                 int rightShifts, int stepSeq2);

// FIR filter in Q12: out[i] = sat16((Σ_j b[j] × in[i − j] + 2048) >> 12). `in` must have
// bLength − 1 readable samples before it. Inverse (analysis) filtering with an LPC polynomial.
void TessaroSpl_FilterMAFastQ12(const int16_t* in, int16_t* out, const int16_t* b, int bLength,
                                int length);
// All-pole filter in Q12: out[i] = (a[0] × in[i] − Σ_{j ≥ 1} a[j] × out[i − j] + 2048) >> 12,
// the sum saturated to 28 bits first. `out` must hold aLength − 1 samples of state before it.
void TessaroSpl_FilterARFastQ12(const int16_t* in, int16_t* out, const int16_t* a, int aLength,
                                int length);
// Decimation with a Q12 FIR: out[k] = sat16((2048 + Σ_i coefficients[i] ×
// in[k × factor + delay − i]) >> 12) for k < outLength. Returns 0, or −1 when an output would
// read outside the input (delay below coefficientsLength − 1, or past inLength).
int TessaroSpl_DownsampleFast(const int16_t* in, int inLength, int16_t* out, int outLength,
                              const int16_t* coefficients, int coefficientsLength, int factor,
                              int delay);

// out[i] = (in[i] × gain + round) >> rightShifts, round = 2^(rightShifts−1) (0 without a shift),
// cut to 16 bits. `out` may be `in`.
void TessaroSpl_ScaleVectorWithRound(const int16_t* in, int16_t gain, int rightShifts, int16_t* out,
                                     int length);
// out[i] = (in1[i] × scale1 + in2[i] × scale2 + round) >> rightShifts, round = 2^(rightShifts−1)
// (0 without a shift). Returns 0, or −1 for a null vector, a non-positive length or a negative
// shift.
int TessaroSpl_ScaleAndAddVectorsWithRound(const int16_t* in1, int16_t scale1, const int16_t* in2,
                                           int16_t scale2, int rightShifts, int16_t* out,
                                           int length);

}  // namespace tessaromedia
