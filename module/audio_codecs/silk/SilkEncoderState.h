#pragma once

#include <cstdint>

#include "module/audio_codecs/silk/SilkFrameCoding.h"
#include "module/audio_codecs/silk/SilkTables.h"
#include "module/audio_codecs/silk/SilkVad.h"

// The SILK encoder's state records: what the analysis and quantisation stages keep from frame
// to frame (the encoder state and its prefilter part) and the per-frame record they fill and
// read. Caller-owned; one thread per encoder.
namespace tessaromedia {

// The prefilter's history: the shaped signal (written backwards, circular), the warped analysis
// filter state and the shaping filters' memories.
struct SilkPrefilterState {
  int16_t shapingHistory[512] = {};
  int32_t warpedStateQ14[kSilkMaxOrder + 1] = {};
  int32_t historyPosition = 0;  // newest sample, 0..511
  int32_t lowFrequencyArQ12 = 0;
  int32_t lowFrequencyMaQ12 = 0;
  int32_t harmonicHighPassState = 0;  // last short-term residual sample of the previous subframe
  int32_t noiseSeed = 0;
  int32_t previousLag = 0;  // pitch lag of the previous frame's last subframe
};

// One 20 ms frame's parameters: the indices a packet carries and what the stages derive from
// the analysis.
struct SilkEncoderFrameControl {
  SilkFrameIndices indices;
  int32_t pitchLags[kSilkSubframes] = {};
  int32_t redundancyUsage = 0;  // 1: add the frame's copy to the next packet

  int32_t gainsQ16[kSilkSubframes] = {};
  int16_t lpcQ12[2][kSilkMaxOrder] = {};  // first and second half of the frame
  int16_t ltpTapsQ14[kSilkSubframes * kSilkLtpTaps] = {};
  int32_t ltpScaleQ14 = 0;

  // Noise shaping, per subframe.
  int16_t shapingArQ13[kSilkSubframes][kSilkMaxOrder] = {};
  int16_t shapingAr2Q13[kSilkSubframes][kSilkMaxOrder] = {};
  int32_t lowFrequencyShaping[kSilkSubframes] = {};  // AR coefficient high half, MA low (Q14)
  int32_t preGainQ14[kSilkSubframes] = {};
  int32_t harmonicBoostQ14[kSilkSubframes] = {};
  int32_t tiltQ14[kSilkSubframes] = {};
  int32_t harmonicShapingGainQ14[kSilkSubframes] = {};
  int32_t lambdaQ10 = 0;
  int32_t inputQualityQ14 = 0;
  int32_t codingQualityQ14 = 0;
  int32_t lowCutoffHz = 0;
  int32_t currentSnrQ7 = 0;

  // Measures.
  int32_t sparsenessQ8 = 0;
  int32_t predictionGainQ16 = 0;
  int32_t ltpPredictionGainQ7 = 0;
  int32_t inputQualityBandsQ15[kSilkVadBands] = {};
  int32_t inputTiltQ15 = 0;
  int32_t residualEnergy[kSilkSubframes] = {};
  int32_t residualEnergyQ[kSilkSubframes] = {};
};

// The encoder state as far as the analysis and parameter stages use it.
struct SilkEncoderState {
  SilkVadState vad;
  SilkPrefilterState prefilter;

  int32_t rateKhz = 16;
  int32_t frameLength = 320;
  int32_t subframeLength = 80;
  int32_t predictionOrder = 16;
  int32_t shapingOrder = 16;
  int32_t warpingQ16 = 0;
  int32_t delayedDecisionStates = 4;
  int32_t nlsfInterpolationAllowed = 1;
  int32_t nlsfSurvivors = 16;
  int32_t lowComplexityLtp = 0;
  int32_t speechActivityQ8 = 0;
  int32_t firstFrameAfterReset = 1;
  int32_t previousNlsfQ15[kSilkMaxOrder] = {};
  const SilkNlsfCodebook* nlsfCodebooks[2] = {};  // voiced, unvoiced
  int32_t framesInPacket = 0;
  int32_t previousGainIndex = 1;

  // Pitch analysis.
  int32_t pitchLpcOrder = 16;
  int32_t pitchWindowLength = 384;  // 24 ms
  int32_t pitchLookahead = 32;      // 2 ms
  int32_t pitchComplexity = 2;
  int32_t pitchCorrelationThresholdQ16 = 45875;
  int32_t pitchCorrelationQ15 = 0;
  int32_t previousSignalType = 1;
  int32_t previousLag = 100;
};

}  // namespace tessaromedia
