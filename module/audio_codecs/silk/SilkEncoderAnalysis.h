#pragma once

#include <cstdint>

#include "module/audio_codecs/silk/SilkEncoderState.h"

// The SILK encoder's analysis stages after the pitch search: the noise-shaping analysis (coding
// quality, unquantised gains, shaping filters, pre-gains, low-frequency, tilt and harmonic
// shaping), the long-term predictor estimate of voiced frames, and the prediction-coefficient
// stage that estimates and quantises the LTP and LPC predictors and the residual energies. One
// thread per encoder.
namespace tessaromedia {

// pitchResidual: the frame's whitened samples; input: the frame, with the shaping look-ahead
// before it and after it.
void SilkNoiseShapeAnalysis(SilkEncoderState* encoder, SilkEncoderFrameControl* control,
                            const int16_t* pitchResidual, const int16_t* input);
// The gain (Q16) that gives warped coefficients (Q24) a zero-mean log response.
int32_t SilkWarpedGain(const int32_t* aQ24, int32_t warpQ16, int order);
// Both sets to monic warped form, expanded until no coefficient exceeds limitQ24 (at most 10
// rounds).
void SilkLimitWarpedCoefs(int32_t* synthesisQ24, int32_t* analysisQ24, int32_t warpQ16,
                          int32_t limitQ24, int order);

// Five-tap predictors (Q14) and their weighting matrices (Q18 - shift) of the four subframes.
// residual: the frame's whitened samples with at least the longest lag + 2 samples of history
// before them. ltpGainQ7 may be null.
void SilkFindLtp(int16_t* tapsQ14, int32_t* weightsQ18, int32_t* ltpGainQ7, const int16_t* residual,
                 const int32_t* lags, const int32_t* weightsQ15, int subLength, int32_t* shifts);

// LTP and LPC estimation and quantisation; residual energies. pitchResidual as for the LTP
// estimate; input: the frame, with the prediction order's samples before it.
void SilkPredictionStage(SilkEncoderState* encoder, SilkEncoderFrameControl* control,
                         const int16_t* pitchResidual, const int16_t* input);
// The long-term prediction residual of four blocks of order + subLength samples (x starts order
// samples before the frame), scaled by the inverse gains (Q16).
void SilkLtpResidual(int16_t* out, const int16_t* x, const int16_t* tapsQ14, const int32_t* lags,
                     const int32_t* inverseGainsQ16, int subLength, int order);
// Chooses the LTP scale index and scale from the prediction gain, the loss and the packet.
void SilkLtpScaleControl(SilkEncoderState* encoder, SilkEncoderFrameControl* control);

}  // namespace tessaromedia
