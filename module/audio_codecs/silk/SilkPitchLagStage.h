#pragma once

#include <cstdint>

#include "module/audio_codecs/silk/SilkEncoderState.h"

// The encoder's pitch-lag stage: whitens the buffered signal with a short LPC filter estimated on
// a windowed stretch of it and runs the pitch search with a voicing threshold that follows the
// filter order, the speech activity, the previous frame's type and the spectral tilt.
namespace tessaromedia {

// x: the frame inside the analysis buffer, with one frame of history before it and the pitch
// look-ahead after it. Fills the control's prediction gain, signal type, lags and their indices
// and the encoder's pitch correlation; residual gets the whitened 2 frames + look-ahead (its
// first filter-order samples 0).
void SilkFindPitchLags(SilkEncoderState* encoder, SilkEncoderFrameControl* control,
                       int16_t* residual, const int16_t* x);

// The voicing threshold (Q15) of the pitch search.
int32_t SilkPitchVoicingThreshold(int32_t order, int32_t activityQ8, int32_t previousSignalType,
                                  int32_t inputTiltQ15);

}  // namespace tessaromedia
