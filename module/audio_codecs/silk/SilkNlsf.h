#pragma once

#include <cstdint>

#include "module/audio_codecs/silk/SilkTables.h"

// SILK's short-term predictor as normalised line spectral frequencies (NLSFs, Q15, 32768 for the
// Nyquist frequency, increasing and at least the codebook's spacings apart): the encoder's
// multi-stage vector quantiser (a survivor search trading weighted error against code length and
// fluctuation from the previous frame), the reconstruction from stage indices with
// stabilisation, the perceptual weights, and the conversion to a stable Q12 LPC filter. The
// reconstruction, stabilisation and conversion decide the decoded signal. Pure functions; any
// thread.
namespace tessaromedia {

constexpr int kSilkNlsfMaxSurvivors = 16;

// Chooses the stage indices for nlsfQ15 and replaces the vector by its quantised, stabilised
// value. survivors 1..16; fluctuationOff = 1 takes the survivor of the lowest cost.
void SilkNlsfEncode(int32_t* indices, int32_t* nlsfQ15, const SilkNlsfCodebook& codebook,
                    const int32_t* previousQ15, const int32_t* weightsQ6, int32_t muQ15,
                    int32_t fluctuationWeightQ16, int survivors, int d, int fluctuationOff);
// Sums the chosen stage vectors and stabilises the result.
void SilkNlsfDecode(int32_t* nlsfQ15, const SilkNlsfCodebook& codebook, const int32_t* indices,
                    int d);
// Enforces the minimum spacings (d + 1 values).
void SilkNlsfStabilise(int32_t* nlsfQ15, const int32_t* minSpacingQ15, int d);
// Cost of every candidate j and stage vector v at costs[j × K + v]: weighted error plus code
// length times mu.
void SilkNlsfRateDistortion(int32_t* costs, const SilkNlsfCodebookStage& stage,
                            const int32_t* residualsQ15, const int32_t* weightsQ6,
                            const int32_t* lengthsQ5, int32_t muQ15, int candidates, int d);
// Weighted squared error (Q20) of every candidate and vector, at errors[j × K + v].
void SilkNlsfWeightedError(int32_t* errors, const int32_t* residualsQ15, const int32_t* weightsQ6,
                           const int16_t* vectorsQ15, int candidates, int vectors, int d);
// Perceptual weights (Q6) of an NLSF vector (d even).
void SilkNlsfWeights(int32_t* weightsQ6, const int32_t* nlsfQ15, int d);
// Converts to d Q12 coefficients and guarantees a stable filter (all zeros as the last resort).
void SilkNlsfToLpcStable(int16_t* aQ12, const int32_t* nlsfQ15, int d);
// The plain conversion.
void SilkNlsfToLpc(int16_t* aQ12, const int32_t* nlsfQ15, int d);
// One of the two symmetric polynomials: dd + 1 values (Q20) from dd 2cos values (Q20) taken
// every `stride` entries of cosQ20.
void SilkNlsfPolynomial(int32_t* out, const int32_t* cosQ20, int stride, int dd);

}  // namespace tessaromedia
