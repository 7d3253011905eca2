#pragma once

#include <cstdint>

#include "module/audio_codecs/silk/SilkEncoderState.h"

// The SILK encoder's parameter stages between analysis and quantisation: the prefilter that
// turns the input into the perceptually weighted signal the noise-shaping quantiser codes, the
// gain stage (adjust, limit and quantise the subframe gains; offset type; rate-distortion
// weight), the NLSF stage (weights, quantisation, both LPC sets of the frame) and the LTP gain
// quantiser (codebook and vector per subframe by weighted rate-distortion search). Their choices
// reach a decoder only as indices, so they decide quality and rate, not compatibility. One
// thread per encoder.
namespace tessaromedia {

// One frame (four subframes) of input into the weighted signal; keeps its history in the
// encoder's prefilter state.
void SilkPrefilterFrame(SilkEncoderState* encoder, const SilkEncoderFrameControl& control,
                        int16_t* weighted, const int16_t* input);
// Adjusts, limits and quantises the four gains; sets the offset type of a voiced frame and
// lambda.
void SilkGainStage(SilkEncoderState* encoder, SilkEncoderFrameControl* control);
// Quantises nlsfQ15 in place (indices into the control) and sets both LPC sets.
void SilkNlsfStage(SilkEncoderState* encoder, SilkEncoderFrameControl* control, int32_t* nlsfQ15);
// Quantises the 4 × 5 LTP taps in place over the three codebooks; indices[4] and periodicity
// get the choice. lowComplexity stops at the first codebook whose total is below 11010.
void SilkLtpGainQuantizer(int16_t* bQ14, int32_t* indices, int32_t* periodicity,
                          const int32_t* weightsQ18, int32_t muQ8, int lowComplexity);

// Warped short-term analysis of n samples with Q13 coefficients (order even).
void SilkWarpedResidual(int32_t* stateQ14, int16_t* out, const int16_t* coefQ13, const int16_t* in,
                        int32_t warpQ16, int n, int order);
// Harmonic, tilt and low-frequency shaping of one subframe of the tilt-filtered residual (Q12).
void SilkPrefilterSubframe(SilkPrefilterState* state, int16_t* weighted, const int32_t* filteredQ12,
                           int32_t harmonicTaps, int32_t tiltQ14, int32_t lowFrequency, int lag,
                           int n);
// The vector of one codebook nearest to vectorQ14 under the weights plus mu times its code
// length; the first of equal costs wins.
void SilkLtpCodebookSearch(int32_t* index, int32_t* rateDistortion, const int16_t* vectorQ14,
                           const int32_t* weightsQ18, const int16_t* codebookQ14,
                           const int16_t* lengthsQ6, int32_t muQ8, int size);

}  // namespace tessaromedia
