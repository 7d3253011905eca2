/*
 * Chooses a smaller picture or a lower frame rate when the average rate is too small for the
 * content, and reverses such steps later. Initialize sets the native format, then
 * UpdateEncodedSize and UpdateRates collect sums until SelectResolution turns them into averages,
 * an encoder state and a content class. It tries to undo the newest reduction first and goes down
 * only if that fails. Decisions are written into one scale object owned by the class, which the
 * next call overwrites. The caller applies a decision and reports the new format through
 * UpdateCodecParameters.
 */
#include "module/video_coding/main/source/VCMQmResolution.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "module/video_coding/main/interface/VideoCodingDefines.h"

namespace tessaromedia {

namespace {

// Per picture size class: the rate (kbit/s) below which a reduction is considered.
constexpr float kMaxRateQm[kNumImageTypes] = {50, 100, 175, 250, 350, 500, 1000, 1500, 2000};
// Per frame-rate level: the share of that rate.
constexpr float kFrameRateFac[4] = {0.5f, 0.7f, 0.85f, 1.0f};
// Per picture class (above 640x480 or not) and content class: the share of the maximum rate at
// which a transition is made.
constexpr float kScaleTransRateQm[18] = {0.5f, 0.5f, 0.5f, 0.5f,  0.35f, 0.35f,
                                         0.5f, 0.5f, 0.35f, 0.5f, 0.5f,  0.5f,
                                         0.5f, 0.35f, 0.35f, 0.5f, 0.5f,  0.35f};
// Per rate class (rows) and content class (columns): 1 no change, 2 three quarters, 4 half.
constexpr uint8_t kSpatialAction[27] = {1, 1, 1, 4, 1, 4, 4, 1, 2,   //
                                        1, 1, 1, 4, 1, 2, 2, 1, 2,   //
                                        1, 1, 1, 2, 1, 2, 2, 1, 2};  //
// Per rate class (rows) and content class (columns): 1 no change, 2 half, 3 two thirds.
constexpr uint8_t kTemporalAction[27] = {3, 2, 2, 1, 3, 1, 1, 2, 1,   //
                                         3, 2, 3, 1, 3, 1, 1, 3, 1,   //
                                         1, 3, 3, 1, 3, 1, 1, 3, 1};  //

// Factors by which a side or the frame rate is divided going down. A spatial step applies to both
// sides, so three quarters cuts the pixel count by 16/9, about 1.78, and a half cuts it by 4.
constexpr float kFactorWidthSpatial[kNumSpatialActions] = {1.0f, 4.0f / 3.0f, 2.0f};
constexpr float kFactorHeightSpatial[kNumSpatialActions] = {1.0f, 4.0f / 3.0f, 2.0f};
constexpr float kFactorTemporal[kNumTemporalActions] = {1.0f, 1.5f, 2.0f};

// Going up needs a quarter more rate than the plain transition rate, which keeps the size from
// flipping back and forth. For still, plain 640x480 content at 30 fps, a reduction starts below
// 250 kbit/s and is undone above 312.5.
constexpr float kTransRateScaleUp = 1.25f;
constexpr float kPerfectMatch = 1.0f;
constexpr float kLowBufferLevelShare = 0.05f;
constexpr float kMaxBufferLowRatio = 0.5f;
constexpr float kMaxRateMisMatch = 0.5f;
constexpr float kRateOverShoot = 0.75f;
constexpr float kRateUnderShoot = 0.75f;
constexpr float kWeightRateAvg = 0.7f;
constexpr float kLowestSizeForSpatialDown = 25344.0f;
constexpr float kLowestFrameRateForTemporalDown = 8.0f;

// Table entries are not enum values: entry 4 means kHalfSpatial, whose value is 2. Other entries
// mean no change.
SpatialAction SpatialFromTable(uint8_t entry) {
  switch (entry) {
    case 2:
      return kThreeQuartersSpatial;
    case 4:
      return kHalfSpatial;
    default:
      return kNoChangeSpatial;
  }
}

TemporalAction TemporalFromTable(uint8_t entry) {
  switch (entry) {
    case 2:
      return kHalfTemporal;
    case 3:
      return kTwoThirdsTemporal;
    default:
      return kNoChangeTemporal;
  }
}

}  // namespace

VCMQmResolution::VCMQmResolution() : qm_(std::make_unique<VCMResolutionScale>()) { Reset(); }

VCMQmResolution::~VCMQmResolution() = default;

// Clears sums, averages, history and content levels, but leaves initialized_, the stored sizes and
// the content pointer as they are.
void VCMQmResolution::Reset() {
  targetBitRate_ = 0.0f;
  incomingFrameRate_ = 0.0f;
  bufferLevel_ = 0.0f;
  perFrameBandwidth_ = 0.0f;
  avgTargetRate_ = 0.0f;
  avgIncomingFrameRate_ = 0.0f;
  avgRatioBufferLow_ = 0.0f;
  avgRateMisMatch_ = 0.0f;
  avgRateMisMatchSgn_ = 0.0f;
  encoderState_ = kStableEncoding;
  num_layers_ = 1;
  ResetRates();
  ResetDownsamplingHistory();
  ResetContentState();
}

void VCMQmResolution::ResetRates() {
  sumTargetRate_ = 0.0f;
  sumIncomingFrameRate_ = 0.0f;
  sumRateMM_ = 0.0f;
  sumRateMMSgn_ = 0.0f;
  frameCnt_ = 0;
  updateRateCnt_ = 0;
  lowBufferCnt_ = 0;
  // The virtual buffer starts at half a second of the target rate, so the target has to be set
  // before this call to have an effect.
  bufferLevel_ = 0.5f * targetBitRate_;
}

// The factors and the history describe the same steps and must be cleared together.
void VCMQmResolution::ResetDownsamplingHistory() {
  state_dec_factor_spatial_ = 1.0f;
  state_dec_factor_temporal_ = 1.0f;
  for (ResolutionAction& entry : down_action_history_) entry = ResolutionAction{};
}

int32_t VCMQmResolution::Initialize(float bitRate, float userFrameRate, uint16_t width,
                                    uint16_t height, int32_t numLayers) {
  if (userFrameRate == 0.0f || width == 0 || height == 0) return VCM_PARAMETER_ERROR;
  // Reset has to come first: it zeroes the target and puts the picture class back to kVGA, both of
  // which are set again below.
  Reset();
  targetBitRate_ = bitRate;
  incomingFrameRate_ = userFrameRate;
  UpdateCodecParameters(userFrameRate, width, height);
  native_width_ = width;
  native_height_ = height;
  native_frame_rate_ = userFrameRate;
  // Must be at least 1, since the layer count is later used as a shift of numLayers - 1.
  num_layers_ = numLayers;
  bufferLevel_ = 0.5f * targetBitRate_;
  perFrameBandwidth_ = targetBitRate_ / userFrameRate;
  initialized_ = true;
  return VCM_OK;
}

// Changes the current format only. The native format stays as Initialize set it, as the limit for
// going back up.
void VCMQmResolution::UpdateCodecParameters(float frameRate, uint16_t width, uint16_t height) {
  width_ = width;
  height_ = height;
  user_frame_rate_ = frameRate;
  imageType_ = GetImageType(width, height);
}

void VCMQmResolution::UpdateEncodedSize(uint32_t encodedSize, uint8_t /*frameType*/) {
  ++frameCnt_;
  // Bytes to kbit. At 500 kbit/s and 25 fps the buffer gains 20 kbit per frame, so a frame of 2500
  // bytes leaves it level and a larger one drains it.
  const float encodedSizeKbits = static_cast<float>(encodedSize * 8.0 / 1000.0);
  // A virtual buffer filled by the target, drained by what was encoded.
  bufferLevel_ += perFrameBandwidth_ - encodedSizeKbits;
  // At 500 kbit/s a frame counts as low once the level is at or below 25 kbit.
  if (bufferLevel_ <= kLowBufferLevelShare * targetBitRate_) ++lowBufferCnt_;
}

void VCMQmResolution::UpdateRates(float targetBitRate, float encoderSentRate,
                                  float incomingFrameRate, uint8_t /*packetLoss*/) {
  // The target in force since the previous update against what the encoder sent meanwhile.
  sumTargetRate_ += targetBitRate_;
  ++updateRateCnt_;
  if (targetBitRate_ > 0.0f) {
    // Mismatch relative to the target, without direction: 300 sent against a target of 500 adds
    // 0.4. A zero target is skipped to avoid dividing by it.
    sumRateMM_ += static_cast<float>(
        std::fabs(static_cast<double>(targetBitRate_) - encoderSentRate) / targetBitRate_);
  }
  const float diff = targetBitRate_ - encoderSentRate;
  // Only the direction is counted here, +1 for sending less than the target and -1 for more, so an
  // average near 1 or -1 means the encoder misses consistently to one side.
  if (diff > 0.0f) {
    sumRateMMSgn_ += 1.0f;
  } else if (diff < 0.0f) {
    sumRateMMSgn_ -= 1.0f;
  }
  // Replaced only after the sums above have used the old target, which is the one the encoder was
  // working to.
  targetBitRate_ = targetBitRate;
  incomingFrameRate_ = incomingFrameRate;
  sumIncomingFrameRate_ += incomingFrameRate_;
  perFrameBandwidth_ = incomingFrameRate_ > 0.0f ? targetBitRate_ / incomingFrameRate_ : 0.0f;
}

int32_t VCMQmResolution::SelectResolution(VCMResolutionScale** qm) {
  if (!initialized_) return VCM_UNINITIALIZED;
  if (contentMetrics_ == nullptr) {
    Reset();
    *qm = qm_.get();
    return VCM_OK;
  }
  // The order matters: the encoder state needs the averages, and the transition rates need both
  // the averages and the content class.
  ComputeContentClass();
  ComputeRatesForSelection();
  ComputeEncoderState();
  // Fills in "keep the current format" first, because the steps below write only the fields they
  // change.
  SetDefaultAction();
  *qm = qm_.get();
  const ResolutionAction& newest = down_action_history_[0];
  if (newest.spatial != kNoChangeSpatial || newest.temporal != kNoChangeTemporal) {
    // A successful step up ends the call, so one decision never goes both ways.
    if (GoingUpResolution()) return VCM_OK;
  }
  // Limits the combined reduction: a half size and a half frame rate give 4 * 2 = 8 and leave room
  // to try more, while a product of 12 or above does not.
  if (state_dec_factor_spatial_ * state_dec_factor_temporal_ < kMaxTotalDown) {
    GoingDownResolution();
  }
  return VCM_OK;
}

void VCMQmResolution::SetDefaultAction() {
  qm_->codec_width = width_;
  qm_->codec_height = height_;
  qm_->frame_rate = user_frame_rate_;
  qm_->change_resolution_spatial = false;
  qm_->change_resolution_temporal = false;
  qm_->spatial_width_fact = 1.0f;
  qm_->spatial_height_fact = 1.0f;
  qm_->temporal_fact = 1.0f;
  action_ = ResolutionAction{};
}

void VCMQmResolution::ComputeRatesForSelection() {
  avgTargetRate_ = 0.0f;
  avgIncomingFrameRate_ = 0.0f;
  avgRatioBufferLow_ = 0.0f;
  avgRateMisMatch_ = 0.0f;
  avgRateMisMatchSgn_ = 0.0f;
  if (frameCnt_ > 0) {
    avgRatioBufferLow_ = static_cast<float>(lowBufferCnt_) / static_cast<float>(frameCnt_);
  }
  if (updateRateCnt_ > 0) {
    const float n = static_cast<float>(updateRateCnt_);
    avgRateMisMatch_ = sumRateMM_ / n;
    avgRateMisMatchSgn_ = sumRateMMSgn_ / n;
    avgTargetRate_ = sumTargetRate_ / n;
    avgIncomingFrameRate_ = sumIncomingFrameRate_ / n;
  }
  // Lean toward the latest figures.
  avgTargetRate_ = kWeightRateAvg * avgTargetRate_ + (1.0f - kWeightRateAvg) * targetBitRate_;
  avgIncomingFrameRate_ =
      kWeightRateAvg * avgIncomingFrameRate_ + (1.0f - kWeightRateAvg) * incomingFrameRate_;
  assert(num_layers_ > 0);
  // Layered streams are judged by their base layer's frame rate.
  framerateLevel_ =
      FrameRateLevel(avgIncomingFrameRate_ / static_cast<float>(1 << (num_layers_ - 1)));
}

void VCMQmResolution::ComputeEncoderState() {
  encoderState_ = kStableEncoding;
  // Stressed when more than half of the frames found the buffer low, or when the rate is off by
  // more than half the target and nearly always too high.
  if (avgRatioBufferLow_ > kMaxBufferLowRatio ||
      (avgRateMisMatch_ > kMaxRateMisMatch && avgRateMisMatchSgn_ < -kRateOverShoot)) {
    encoderState_ = kStressedEncoding;
  }
  // Tested last, so consistent undershoot overrides a stressed state set by the buffer.
  if (avgRateMisMatch_ > kMaxRateMisMatch && avgRateMisMatchSgn_ > kRateUnderShoot) {
    encoderState_ = kEasyEncoding;
  }
}

// Returns the rate at which a format should change, for the current format enlarged by the given
// factors. Going down passes factors of 1; going up passes the factors being undone, so the larger
// format is the one judged.
float VCMQmResolution::GetTransitionRate(float facWidth, float facHeight, float facTemp,
                                         float scaleFac) const {
  const ImageType imageType =
      GetImageType(static_cast<uint16_t>(static_cast<uint32_t>(width_ * facWidth)),
                   static_cast<uint16_t>(static_cast<uint32_t>(height_ * facHeight)));
  FrameRateLevelClass frameRateLevel = FrameRateLevel(facTemp * avgIncomingFrameRate_);
  // Going back up the first temporal step: judge by the frame rate it restores.
  if (down_action_history_[1].temporal == kNoChangeTemporal && facTemp > 1.0f) {
    frameRateLevel = FrameRateLevel(native_frame_rate_);
  }
  // Example: 1280x720 at 30 fps allows 1500 kbit/s. Sizes above 640x480 use the second half of the
  // scale table, so content class 4 reads entry 13, 0.35, and the result is 525.
  const float maxRate = kFrameRateFac[frameRateLevel] * kMaxRateQm[imageType];
  const int imageClass = imageType > kVGA ? 1 : 0;
  const int index = imageClass * kNumContentClasses + contentClass_;
  return scaleFac * kScaleTransRateQm[index] * maxRate;
}

// An easy encoder may go up whatever the rate, a stable one needs the rate, and a stressed one
// never passes.
bool VCMQmResolution::ConditionForGoingUp(float facWidth, float facHeight, float facTemp,
                                          float scaleFac) const {
  const float transitionRate = GetTransitionRate(facWidth, facHeight, facTemp, scaleFac);
  return (avgTargetRate_ > transitionRate && encoderState_ == kStableEncoding) ||
         encoderState_ == kEasyEncoding;
}

bool VCMQmResolution::GoingUpResolution() {
  const SpatialAction spatial = down_action_history_[0].spatial;
  const TemporalAction temporal = down_action_history_[0].temporal;
  const float facWidth = kFactorWidthSpatial[spatial];
  const float facHeight = kFactorHeightSpatial[spatial];
  const float facTemp = kFactorTemporal[temporal];
  // Undoing both kinds at once is tried first. If the rate does not allow that, each kind is
  // tested alone with the other factor at 1.
  if (spatial != kNoChangeSpatial && temporal != kNoChangeTemporal &&
      ConditionForGoingUp(facWidth, facHeight, facTemp, kTransRateScaleUp)) {
    action_.spatial = spatial;
    action_.temporal = temporal;
  } else {
    const bool spatialUp = spatial != kNoChangeSpatial &&
                           ConditionForGoingUp(facWidth, facHeight, 1.0f, kTransRateScaleUp);
    const bool temporalUp = temporal != kNoChangeTemporal &&
                            ConditionForGoingUp(1.0f, 1.0f, facTemp, kTransRateScaleUp);
    if (spatialUp && !temporalUp) {
      action_.spatial = spatial;
    } else if (!spatialUp && temporalUp) {
      action_.temporal = temporal;
    } else if (spatialUp && temporalUp) {
      // Undo first the kind that is reduced more.
      if (state_dec_factor_spatial_ > state_dec_factor_temporal_) {
        action_.spatial = spatial;
      } else {
        action_.temporal = temporal;
      }
    } else {
      return false;
    }
  }
  UpdateDownsamplingState(Direction::kUp);
  return true;
}

// Splits the rate at three quarters of the transition rate and at the rate itself. For 250 the
// classes are below 187.5, from there to below 250, and 250 or more.
int VCMQmResolution::RateClass(float transitionRate) const {
  if (avgTargetRate_ < kRateUnderShoot * transitionRate) return 0;
  if (avgTargetRate_ >= transitionRate) return 2;
  return 1;
}

bool VCMQmResolution::GoingDownResolution() {
  const float transitionRate = GetTransitionRate(1.0f, 1.0f, 1.0f, kPerfectMatch);
  const float maxRate = kFrameRateFac[framerateLevel_] * kMaxRateQm[imageType_];
  // Below the transition rate a reduction is always considered; between it and the maximum rate
  // only a stressed encoder gets one, and that is how rate class 2 is reached.
  if (!(avgTargetRate_ < transitionRate ||
        (encoderState_ == kStressedEncoding && avgTargetRate_ < maxRate))) {
    return false;
  }
  // Content class 5 in rate class 1 reads entry 14: spatial 2, three quarters, and temporal 1, no
  // change.
  const int index = contentClass_ + kNumContentClasses * RateClass(transitionRate);
  action_.spatial = SpatialFromTable(kSpatialAction[index]);
  action_.temporal = TemporalFromTable(kTemporalAction[index]);
  // Holds for the tables: no entry position reduces both size and frame rate.
  assert(action_.spatial == kNoChangeSpatial || action_.temporal == kNoChangeTemporal);
  AdjustAction();
  // Merging comes before the even-size test because it may restore the larger size and turn the
  // step into a half.
  ConvertSpatialFractionalToWhole();
  if (action_.spatial == kThreeQuartersSpatial && !EvenFrameSize()) action_.spatial = kHalfSpatial;
  if (action_.spatial == kNoChangeSpatial && action_.temporal == kNoChangeTemporal) return false;
  UpdateDownsamplingState(Direction::kDown);
  return true;
}

void VCMQmResolution::AdjustAction() {
  // Medium detail that does not move much keeps its size: halve the frame rate instead.
  if (spatial_.level == VCMContentLevel::kDefault && motion_.level != VCMContentLevel::kHigh && framerateLevel_ == kFrameRateHigh) {
    action_.spatial = kNoChangeSpatial;
    action_.temporal = kHalfTemporal;
  }
  // Still, plain content at a low frame rate: the size goes, not more frames.
  if (motion_.level == VCMContentLevel::kLow && spatial_.level == VCMContentLevel::kLow && framerateLevel_ == kFrameRateLow &&
      action_.temporal != kNoChangeTemporal) {
    action_.spatial = kThreeQuartersSpatial;
    action_.temporal = kNoChangeTemporal;
  }
  // Not two halvings of the size in a row while the frame rate is not low.
  if (action_.spatial == kHalfSpatial && down_action_history_[0].spatial == kHalfSpatial &&
      down_action_history_[0].temporal == kNoChangeTemporal &&
      framerateLevel_ != kFrameRateLow) {
    action_.spatial = kNoChangeSpatial;
    action_.temporal = kHalfTemporal;
  }
  // Three or more temporal layers leave the frame rate alone.
  if (num_layers_ > 2) {
    // A frame-rate step from the table becomes a size step here, so the reduction is moved and not
    // dropped.
    if (action_.temporal != kNoChangeTemporal) action_.spatial = kThreeQuartersSpatial;
    action_.temporal = kNoChangeTemporal;
  }
}

void VCMQmResolution::ConvertSpatialFractionalToWhole() {
  if (action_.spatial != kThreeQuartersSpatial) return;
  int found = -1;
  // Searches from the newest entry, so the latest three-quarter step is the one merged.
  for (int i = 0; i < kDownActionHistorySize; ++i) {
    if (down_action_history_[i].spatial == kThreeQuartersSpatial) {
      found = i;
      break;
    }
  }
  if (found < 0) return;
  // Three quarters twice make a half: the earlier step is undone and a half step made instead.
  const float factor = kFactorWidthSpatial[kThreeQuartersSpatial];
  // From 640 wide reduced to 480, the width returns to 640 and the factor from 1.78 to 1. The half
  // step then gives 320 and a factor of 4.
  state_dec_factor_spatial_ = state_dec_factor_spatial_ / (factor * factor);
  width_ = static_cast<uint16_t>(width_ * factor);
  height_ = static_cast<uint16_t>(height_ * factor);
  // Closes the gap in the spatial stack only; the temporal entries are separate and stay where
  // they are.
  for (int i = found; i < kDownActionHistorySize - 1; ++i) {
    down_action_history_[i].spatial = down_action_history_[i + 1].spatial;
  }
  action_.spatial = kHalfSpatial;
}

// 352x288 gives 264x216 and passes. A side of 180 gives 135, which is odd, so the caller takes a
// half step instead.
bool VCMQmResolution::EvenFrameSize() const {
  return ((width_ * 3) / 4) % 2 == 0 && ((height_ * 3) / 4) % 2 == 0;
}

template <typename Action>
void VCMQmResolution::Push(Action ResolutionAction::*stack, Action action) {
  // Runs from the oldest slot so that no entry is overwritten before it is copied; the oldest one
  // drops out.
  for (int i = kDownActionHistorySize - 1; i > 0; --i) {
    down_action_history_[i].*stack = down_action_history_[i - 1].*stack;
  }
  down_action_history_[0].*stack = action;
}

template <typename Action>
void VCMQmResolution::Pop(Action ResolutionAction::*stack, Action none) {
  for (int i = 0; i < kDownActionHistorySize - 1; ++i) {
    down_action_history_[i].*stack = down_action_history_[i + 1].*stack;
  }
  down_action_history_[kDownActionHistorySize - 1].*stack = none;
}

// Commits the chosen action: sets the step's factors, updates the history, then the output format
// and the running factors. Going down first drops a kind that would break its limit, so only steps
// really taken reach the history.
void VCMQmResolution::UpdateDownsamplingState(Direction direction) {
  if (direction == Direction::kUp) {
    // Going up stores inverse factors, 0.5 for undoing a half, so the same division and
    // multiplication further down serve both directions.
    qm_->spatial_width_fact = 1.0f / kFactorWidthSpatial[action_.spatial];
    qm_->spatial_height_fact = 1.0f / kFactorHeightSpatial[action_.spatial];
    qm_->temporal_fact = 1.0f / kFactorTemporal[action_.temporal];
    if (action_.spatial != kNoChangeSpatial) Pop(&ResolutionAction::spatial, kNoChangeSpatial);
    if (action_.temporal != kNoChangeTemporal) {
      Pop(&ResolutionAction::temporal, kNoChangeTemporal);
    }
  } else {
    qm_->spatial_width_fact = kFactorWidthSpatial[action_.spatial];
    qm_->spatial_height_fact = kFactorHeightSpatial[action_.spatial];
    qm_->temporal_fact = kFactorTemporal[action_.temporal];
    // No size step at 176x144 or below, or past a total of 8. After one half step (4) a second
    // would make 16 and is dropped, while three quarters makes about 7.1 and passes.
    if (static_cast<float>(uint32_t{width_} * height_) <= kLowestSizeForSpatialDown ||
        state_dec_factor_spatial_ * qm_->spatial_width_fact * qm_->spatial_height_fact >
            kMaxSpatialDown) {
      action_.spatial = kNoChangeSpatial;
      qm_->change_resolution_spatial = false;
      qm_->spatial_width_fact = 1.0f;
      qm_->spatial_height_fact = 1.0f;
    }
    if (avgIncomingFrameRate_ <= kLowestFrameRateForTemporalDown ||
        state_dec_factor_temporal_ * qm_->temporal_fact >= kMaxTempDown) {
      action_.temporal = kNoChangeTemporal;
      qm_->change_resolution_temporal = false;
      qm_->temporal_fact = 1.0f;
    }
    if (action_.spatial != kNoChangeSpatial) Push(&ResolutionAction::spatial, action_.spatial);
    if (action_.temporal != kNoChangeTemporal) Push(&ResolutionAction::temporal, action_.temporal);
  }
  // Must follow the push or pop, because it reads the newest history entry to see whether
  // everything is undone.
  UpdateCodecResolution();
  state_dec_factor_spatial_ *= qm_->spatial_width_fact * qm_->spatial_height_fact;
  state_dec_factor_temporal_ *= qm_->temporal_fact;
  // The small tolerance absorbs float error from multiplying by factors such as 4/3 and later by
  // their inverses.
  assert(state_dec_factor_spatial_ >= 1.0f - 1e-4f &&
         state_dec_factor_spatial_ <= kMaxSpatialDown + 1e-4f);
  assert(state_dec_factor_temporal_ >= 1.0f - 1e-4f &&
         state_dec_factor_temporal_ <= kMaxTempDown + 1e-4f);
}

uint16_t VCMQmResolution::CodecSide(uint16_t side, float factor, uint16_t nativeSide) {
  // Rounds to the nearest whole side before making it even: 270 / 2 = 135 becomes 134. Doubling
  // that gives 268, which is why the last undo takes the native size instead.
  uint32_t codecSide = static_cast<uint32_t>(side / factor + 0.5f);
  // Odd sides (from 4k + 2 sizes) round down to even; nothing exceeds the native size.
  codecSide = std::min<uint32_t>(codecSide, nativeSide) & ~1u;
  return static_cast<uint16_t>(codecSide);
}

// Writes only the result object. The width, height and frame rate used for later decisions wait
// for UpdateCodecParameters.
void VCMQmResolution::UpdateCodecResolution() {
  if (action_.spatial != kNoChangeSpatial) {
    qm_->change_resolution_spatial = true;
    if (down_action_history_[0].spatial == kNoChangeSpatial) {
      // Every reduction undone: back to the native size, which rounding may have shaved.
      qm_->codec_width = native_width_;
      qm_->codec_height = native_height_;
    } else {
      qm_->codec_width = CodecSide(width_, qm_->spatial_width_fact, native_width_);
      qm_->codec_height = CodecSide(height_, qm_->spatial_height_fact, native_height_);
    }
  }
  if (action_.temporal != kNoChangeTemporal) {
    qm_->change_resolution_temporal = true;
    qm_->frame_rate = avgIncomingFrameRate_ / qm_->temporal_fact + 0.5f;
    // Every temporal reduction undone: exactly the native frame rate.
    if (down_action_history_[0].temporal == kNoChangeTemporal) {
      qm_->frame_rate = native_frame_rate_;
    }
  }
}

}  // namespace tessaromedia
