#pragma once

#include <cstdint>
#include <memory>

#include "module/video_coding/main/source/VCMQmMethod.h"

namespace tessaromedia {

enum EncoderState {
  kStableEncoding = 0,
  kStressedEncoding = 1,  // over its target, or the virtual buffer runs low
  kEasyEncoding = 2,      // well under its target
};

enum SpatialAction {
  kNoChangeSpatial = 0,
  kThreeQuartersSpatial = 1,  // 3/4 of the width and of the height
  kHalfSpatial = 2,           // half the width and half the height
  kNumSpatialActions
};

enum TemporalAction {
  kNoChangeTemporal = 0,
  kTwoThirdsTemporal = 1,
  kHalfTemporal = 2,
  kNumTemporalActions
};

struct ResolutionAction {
  SpatialAction spatial = kNoChangeSpatial;
  TemporalAction temporal = kNoChangeTemporal;
};

// A quality-mode decision: the size and frame rate to encode at, the factors of this step
// (down-sampling factors going down, their inverses going up) and whether each changed.
struct VCMResolutionScale {
  uint16_t codec_width = 640;
  uint16_t codec_height = 480;
  float frame_rate = 30.0f;
  float spatial_width_fact = 1.0f;
  float spatial_height_fact = 1.0f;
  float temporal_fact = 1.0f;
  bool change_resolution_spatial = false;
  bool change_resolution_temporal = false;
};

// Decides whether the sender should lower its picture size or frame rate because its rate is too
// small for the content, or undo an earlier reduction once the rate allows. Between decisions it
// averages the rate figures and watches a virtual encoder buffer; a decision classifies content,
// size and frame rate and looks the step up in fixed tables. Reductions are kept in a history of
// ten so that they are undone one by one. Sizes stay even and within the size at initialisation.
// Not thread-safe: media optimisation calls it under the module's send lock.
class VCMQmResolution : public VCMQmMethod {
 public:
  static constexpr float kMaxSpatialDown = 8.0f;
  static constexpr float kMaxTempDown = 4.0f;
  static constexpr float kMaxTotalDown = 12.0f;
  static constexpr int kDownActionHistorySize = 10;

  VCMQmResolution();
  ~VCMQmResolution() override;

  void Reset() override;
  void ResetRates();
  void ResetDownsamplingHistory();

  // 0, or VCM_PARAMETER_ERROR for a frame rate, width or height of 0 (nothing changes then).
  int32_t Initialize(float bitRate, float userFrameRate, uint16_t width, uint16_t height,
                     int32_t numLayers);
  void UpdateCodecParameters(float frameRate, uint16_t width, uint16_t height);
  void UpdateEncodedSize(uint32_t encodedSize, uint8_t frameType);
  void UpdateRates(float targetBitRate, float encoderSentRate, float incomingFrameRate,
                   uint8_t packetLoss);
  // 0 with `qm` pointing at the decision, or VCM_UNINITIALIZED before a successful Initialize.
  int32_t SelectResolution(VCMResolutionScale** qm);

  // For tests and figures.
  float StateDecFactorSpatial() const { return state_dec_factor_spatial_; }
  float StateDecFactorTemporal() const { return state_dec_factor_temporal_; }
  EncoderState GetEncoderState() const { return encoderState_; }
  ResolutionAction DownActionHistory(int index) const { return down_action_history_[index]; }

 private:
  enum class Direction { kUp, kDown };

  void ComputeRatesForSelection();
  void ComputeEncoderState();
  void SetDefaultAction();
  bool GoingUpResolution();
  bool GoingDownResolution();
  bool ConditionForGoingUp(float facWidth, float facHeight, float facTemp, float scaleFac) const;
  float GetTransitionRate(float facWidth, float facHeight, float facTemp, float scaleFac) const;
  int RateClass(float transitionRate) const;
  void AdjustAction();
  void ConvertSpatialFractionalToWhole();
  bool EvenFrameSize() const;
  void UpdateDownsamplingState(Direction direction);
  // The spatial and the temporal entries of the history are two stacks, newest first.
  template <typename Action>
  void Push(Action ResolutionAction::*stack, Action action);
  template <typename Action>
  void Pop(Action ResolutionAction::*stack, Action none);
  void UpdateCodecResolution();
  // A codec side for `side` / `factor`: even, not above `nativeSide`.
  static uint16_t CodecSide(uint16_t side, float factor, uint16_t nativeSide);

  std::unique_ptr<VCMResolutionScale> qm_;
  float targetBitRate_ = 0.0f;
  float incomingFrameRate_ = 0.0f;
  float perFrameBandwidth_ = 0.0f;
  float bufferLevel_ = 0.0f;
  float sumTargetRate_ = 0.0f;
  float sumIncomingFrameRate_ = 0.0f;
  float sumRateMM_ = 0.0f;
  float sumRateMMSgn_ = 0.0f;
  uint32_t frameCnt_ = 0;
  uint32_t updateRateCnt_ = 0;
  uint32_t lowBufferCnt_ = 0;
  float state_dec_factor_spatial_ = 1.0f;
  float state_dec_factor_temporal_ = 1.0f;
  float avgTargetRate_ = 0.0f;
  float avgIncomingFrameRate_ = 0.0f;
  float avgRatioBufferLow_ = 0.0f;
  float avgRateMisMatch_ = 0.0f;
  float avgRateMisMatchSgn_ = 0.0f;
  EncoderState encoderState_ = kStableEncoding;
  ResolutionAction action_;
  ResolutionAction down_action_history_[kDownActionHistorySize];
  int32_t num_layers_ = 1;
};

}  // namespace tessaromedia
