/*
 * Whitens the analysis buffer in two passes: a tapered window at its end yields autocorrelation,
 * reflection coefficients and a short prediction filter, and that filter then runs over the whole
 * buffer. The pitch search reads the resulting residual. Its voicing threshold comes from encoder
 * state and the control's tilt, so both must be set before the stage runs.
 */
#include "module/audio_codecs/silk/SilkPitchLagStage.h"

#include <algorithm>
#include <cstring>

#include "module/audio_codecs/silk/SilkLinearPrediction.h"
#include "module/audio_codecs/silk/SilkMath.h"
#include "module/audio_codecs/silk/SilkPitchAnalysis.h"

namespace tessaromedia {
namespace {

constexpr int kPitchMaxWindow = 24 * 24;

}  // namespace

int32_t SilkPitchVoicingThreshold(int32_t order, int32_t activityQ8, int32_t previousSignalType,
                                  int32_t inputTiltQ15) {
  // Order 16, activity 100, type 0 and tilt 0 give 14746 - 2080 - 1200 = 11466, about 0.35 in Q15.
  return SilkSat16(14746 - SilkMul16(130, order) - SilkMul16(12, activityQ8) +
                   SilkMul16(4915, previousSignalType) + SilkMulW16(-6553, inputTiltQ15));
}

void SilkFindPitchLags(SilkEncoderState* encoder, SilkEncoderFrameControl* control,
                       int16_t* residual, const int16_t* x) {
  const int length = encoder->frameLength;
  const int lookahead = encoder->pitchLookahead;
  const int bufferLength = lookahead + 2 * length;
  const int window = encoder->pitchWindowLength;
  const int order = encoder->pitchLpcOrder;
  const int16_t* buffer = x - length;

  // The last window of the buffer, its edges tapered.
  alignas(4) int16_t windowed[kPitchMaxWindow];
  const int16_t* w = buffer + bufferLength - window;
  SilkSineWindow(windowed, w, 1, lookahead);
  // Needs window >= 2 * lookahead, since a negative count would turn into a huge size.
  std::memcpy(windowed + lookahead, w + lookahead,
              sizeof(int16_t) * static_cast<size_t>(window - 2 * lookahead));
  SilkSineWindow(windowed + window - lookahead, w + window - lookahead, 2, lookahead);

  int32_t r[kSilkMaxOrder + 1];
  int32_t scale;
  SilkAutocorrelation(r, &scale, windowed, window, order + 1);
  // Adds about a thousandth (66/65536) to lag 0, like a faint noise floor, which keeps the
  // recursion well conditioned.
  r[0] = SilkMulAddW16(r[0], r[0], 66);
  int16_t rcQ15[kSilkMaxOrder];
  const int32_t residualEnergy = SilkSchurQ15(rcQ15, r, order);
  control->predictionGainQ16 = SilkDivideQ(r[0], std::max(residualEnergy, 1), 16);

  int32_t aQ24[kSilkMaxOrder];
  SilkReflectionToPrediction(aQ24, rcQ15, order);
  int16_t aQ12[kSilkMaxOrder];
  for (int i = 0; i < order; ++i) aQ12[i] = static_cast<int16_t>(SilkSat16(aQ24[i] >> 12));
  // 64881/65536 is about 0.99, which widens the filter's resonances slightly.
  SilkChirp16(aQ12, order, 64881);

  int32_t memory[kSilkMaxOrder] = {};
  SilkMaFilter(buffer, aQ12, memory, residual, bufferLength, order);
  // These outputs were filtered against the zeroed memory instead of real history, so they would
  // show the search a false onset.
  std::fill(residual, residual + order, 0);

  const int32_t threshold = SilkPitchVoicingThreshold(
      order, encoder->speechActivityQ8, encoder->previousSignalType, control->inputTiltQ15);
  control->indices.signalType = SilkPitchSearch(
      residual, control->pitchLags, &control->indices.lagIndex, &control->indices.contourIndex,
      &encoder->pitchCorrelationQ15, encoder->previousLag, encoder->pitchCorrelationThresholdQ16,
      threshold, encoder->rateKhz, encoder->pitchComplexity, 0);
}

}  // namespace tessaromedia
