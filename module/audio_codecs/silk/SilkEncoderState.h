#pragma once

#include <cstdint>

#include "module/audio_codecs/silk/SilkFilters.h"
#include "module/audio_codecs/silk/SilkFrameCoding.h"
#include "module/audio_codecs/silk/SilkRangeCoder.h"
#include "module/audio_codecs/silk/SilkResampler.h"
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
  int16_t shapingAnalysisQ13[kSilkSubframes][kSilkMaxOrder] = {};   // for the prefilter
  int16_t shapingSynthesisQ13[kSilkSubframes][kSilkMaxOrder] = {};  // for the quantiser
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

// The noise-shaping quantiser's history (SilkNoiseShapeQuantiser.h).
constexpr int kSilkNsqLpcHistory = 32;
constexpr int kSilkMaxDelayedStates = 4;

struct SilkNsqState {
  // The previous frame in the first half, the frame being quantised in the second.
  int16_t output[2 * kSilkMaxFrameLength] = {};
  int32_t shapingQ10[2 * kSilkMaxFrameLength] = {};
  // 32 values of history, then room for one subframe.
  int32_t lpcQ14[kSilkNsqLpcHistory + kSilkMaxSubframeLength] = {};
  int32_t shapingRegisterQ14[kSilkMaxOrder] = {};
  int32_t lowFrequencyQ12 = 0;
  int32_t previousLag = 100;
  int32_t predictionIndex = 0;
  int32_t shapingIndex = 0;
  int32_t seed = 0;
  int32_t previousInverseGainQ16 = 65536;
  int32_t rewhitened = 0;
};

// A frame's redundant copy kept for a later packet.
constexpr int kSilkRedundantPayloadBytes = 1024;
struct SilkRedundantPayload {
  uint8_t bytes[kSilkRedundantPayloadBytes] = {};
  int32_t byteCount = 0;
  int32_t usage = 0;  // 0 nothing to send, 1 the next packet, 2 the packet after next
};

// The super-wideband detector: three high-pass sections over the caller's input, the count of
// consecutive samples with energy above 8 kHz, and what it concluded.
struct SilkSuperWidebandDetector {
  int32_t memory[3][2] = {};
  int32_t consecutiveSamples = 0;
  int32_t superWideband = 0;
};

// The encoder state.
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

  // Noise shaping.
  int32_t shapingLookahead = 80;      // 5 ms
  int32_t shapingWindowLength = 240;  // 5 ms + 2 look-aheads
  int32_t snrTargetQ7 = 0;
  int32_t bufferedMs = 0;
  int32_t fecSnrCompensationQ8 = 0;
  int32_t averageGainQ16 = 0;
  int32_t smoothedHarmonicBoostQ16 = 0;
  int32_t smoothedHarmonicShapingGainQ16 = 0;
  int32_t smoothedTiltQ16 = 0;

  // Prediction.
  int32_t ltpWeightQ8 = 5;
  int32_t lossPercent = 0;
  int32_t packetMs = 20;
  int32_t ltpGainHighPassQ7 = 0;
  int32_t previousLtpGainQ7 = 0;

  // Settings (see SilkEncoderControl.h).
  int32_t callerRateHz = 16000;
  int32_t previousCallerRateHz = 0;
  int32_t controlledSinceLastPayload = 0;  // settings frozen while a packet is open
  SilkResamplerState inputResampler = {};
  int32_t highestInternalRateKhz = 24;
  int32_t rateDeficit = 0;       // bits below the switch-down threshold, at most 0
  int32_t widebandDetected = 0;  // from the caller's bandwidth detector
  int32_t complexity = 2;
  int32_t targetRateBps = 0;
  int32_t dtxEnabled = 0;
  int32_t switchUpThresholdBps = 30000;
  int32_t switchDownThresholdBps = 14000;
  int32_t fecRequested = 0;
  int32_t redundancyEnabled = 0;
  int32_t redundancyGainIncrease = 0;

  // Frame encoder and packet assembly.
  int32_t frameCounter = 0;
  // One frame of history, the frame, and the 5 ms look-ahead, at the internal rate.
  alignas(4) int16_t analysisBuffer[2 * kSilkMaxFrameLength + 5 * 24] = {};
  int8_t pulses[kSilkMaxFrameLength] = {};
  SilkRangeCoderState rangeEncoder;
  SilkFrameWriterState writer;
  int32_t bytesInPacket = 0;
  int32_t vadFlag = 0;
  int32_t silentFrames = 0;
  int32_t inDtx = 0;
  int32_t activeSpeechMs = 0;
  // Redundant copies: a ring of two, the oldest overwritten by each finished packet.
  SilkRedundantPayload redundant[2];
  int32_t oldestRedundant = 0;
  SilkNsqState nsq;
  SilkVariableHighPassState highPass;
  SilkTransitionState transition;

  // The redundant copy's own quantiser, range coder, pulses and gain history.
  SilkNsqState redundantNsq;
  SilkRangeCoderState redundantEncoder;
  int8_t redundantPulses[kSilkMaxFrameLength] = {};
  int32_t redundantPreviousGainIndex = 0;

  // The caller's input, resampled to the internal rate, until a frame is full.
  int16_t inputFrame[kSilkMaxFrameLength] = {};
  int32_t inputFill = 0;
  SilkSuperWidebandDetector detector;
};

}  // namespace tessaromedia
