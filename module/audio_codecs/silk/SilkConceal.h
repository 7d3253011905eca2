#pragma once

#include <cstdint>

#include "module/audio_codecs/silk/SilkTables.h"

// SILK's packet-loss concealment: a record refreshed from every correctly decoded frame, a
// replacement frame synthesised from it when a frame is lost (a decaying pitch-periodic
// excitation plus scaled noise taken from the last excitation, shaped by the last LPC filter),
// and a fade-in of the first good frame after a loss when it is louder than the concealed signal.
// All integer and deterministic, the noise generator included: the same stream and losses give
// the same samples. The frame decoder calls it once per frame.
namespace tessaromedia {

struct SilkDecoderState;
struct SilkDecoderFrameParams;

struct SilkConcealState {
  int32_t pitchLagQ8 = 0;
  int16_t ltpTapsQ14[kSilkLtpTaps] = {};
  int16_t previousLpcQ12[kSilkMaxOrder] = {};
  int32_t lastFrameLost = 0;
  int32_t seed = 0;
  int32_t noiseScaleQ14 = 0;
  int32_t concealedEnergy = 0;
  int32_t concealedEnergyShift = 0;
  int32_t previousLtpScaleQ14 = 0;
  int32_t previousGainsQ16[kSilkSubframes] = {};
  int32_t rateKhz = 0;
};

void SilkConcealReset(SilkDecoderState* decoder);
// Resets the record when the decoder's rate changed; then synthesises a lost frame into `out`
// (and counts the loss), or tracks the good frame that `out` holds.
void SilkConceal(SilkDecoderState* decoder, SilkDecoderFrameParams* params, int16_t* out,
                 int length, int lost);
void SilkConcealTrack(SilkDecoderState* decoder, const SilkDecoderFrameParams& params);
void SilkConcealSynthesize(SilkDecoderState* decoder, SilkDecoderFrameParams* params, int16_t* out,
                           int length);
// Called on every frame once it is decoded or concealed: measures concealed frames and fades the
// first good frame after a loss in when it is louder.
void SilkConcealGlue(SilkDecoderState* decoder, const SilkDecoderFrameParams& params, int16_t* out,
                     int length);

}  // namespace tessaromedia
