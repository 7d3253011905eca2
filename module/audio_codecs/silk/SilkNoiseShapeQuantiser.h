#pragma once

#include <cstdint>

#include "module/audio_codecs/silk/SilkEncoderState.h"

// SILK's noise-shaping quantisers: they turn one frame of the prefiltered input into excitation
// pulses (at most 64 in magnitude) while running the decoder's own long- and short-term
// synthesis, so that the coding noise takes the spectral shape the noise-shaping analysis chose.
// The plain quantiser decides each sample at once; the delayed-decision one keeps up to four
// competing paths and decides each sample up to 32 samples later by rate-distortion cost. The
// quantised output and the filter histories carry over from frame to frame in SilkNsqState.
// Both read the frame's filters, gains, lambda and LTP scale from the frame control. One thread
// per state.
namespace tessaromedia {

// The plain quantiser: one frame of `input` (frame length samples) into `pulses`.
void SilkNoiseShapeQuantise(const SilkEncoderState& encoder, SilkEncoderFrameControl* control,
                            SilkNsqState* nsq, const int16_t* input, int8_t* pulses);
// The delayed-decision quantiser with the encoder's number of states (1..4); writes the winning
// path's seed into the control.
void SilkNoiseShapeQuantiseDelayed(const SilkEncoderState& encoder,
                                   SilkEncoderFrameControl* control, SilkNsqState* nsq,
                                   const int16_t* input, int8_t* pulses);
// The decision delay the delayed quantiser uses for a frame: at most 32 and the subframe length,
// and for pitch lags l at most l - 3.
int SilkDelayedDecisionDelay(const SilkEncoderState& encoder,
                             const SilkEncoderFrameControl& control, const SilkNsqState& nsq);

}  // namespace tessaromedia
