/*
 * Decides frame by frame whether to skip encoding so that the output stays near the target rate.
 * Fill adds encoded sizes to `accumulator_`, Leak takes one frame's share of the target out and
 * then updates the drop ratio, and DropFrame turns that ratio into a pattern of drops. Since the
 * ratio changes in Leak and not in Fill, a large frame affects the decisions after the next Leak.
 * SetRates sizes the bucket.
 */
#include "module/video_coding/main/source/FrameDropper.h"

#include <algorithm>

#include "module/video_coding/main/interface/VideoCodingDefines.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

constexpr float kDefaultKeyFrameRatio = 1.0f / 300.0f;
// Equals the default target times the default window, 300 kbit/s * 0.5 s, which is how SetRates
// computes the limit.
constexpr float kDefaultAccumulatorMaxKbits = 150.0f;
constexpr float kDefaultTargetBitRateKbps = 300.0f;
constexpr float kDefaultIncomingFrameRate = 30.0f;
constexpr float kDefaultWindowSeconds = 0.5f;
constexpr float kSpreadShareOfFrameRate = 0.5f;
constexpr float kFastDropLevel = 1.3f;
constexpr float kMinRatioDenominator = 0.00001f;

}  // namespace

FrameDropper::FrameDropper(int32_t vcmId) : vcmId_(vcmId) { Reset(); }

// Also switches dropping back on, so a caller that disabled it has to do so again after a reset.
void FrameDropper::Reset() {
  keyFrameRatio_.Reset(0.99f);
  keyFrameRatio_.Apply(1.0f, kDefaultKeyFrameRatio);
  keyFrameSizeAvgKbits_.Reset(0.9f);
  keyFrameCount_ = 0;
  accumulator_ = 0.0f;
  accumulatorMax_ = kDefaultAccumulatorMaxKbits;
  targetBitRate_ = kDefaultTargetBitRateKbps;
  incomingFrameRate_ = kDefaultIncomingFrameRate;
  keyFrameSpreadFrames_ = kSpreadShareOfFrameRate * kDefaultIncomingFrameRate;
  dropNext_ = false;
  dropRatio_.Reset(0.9f);
  dropRatio_.Apply(0.0f, 0.0f);
  dropCount_ = 0;
  windowSize_ = kDefaultWindowSeconds;
  wasBelowMax_ = true;
  enabled_ = true;
  fastMode_ = false;
}

void FrameDropper::Fill(uint32_t frameSizeBytes, bool deltaFrame) {
  if (!enabled_) return;
  float frameSizeKbits = 8.0f * static_cast<float>(frameSizeBytes) / 1000.0f;
  if (!deltaFrame && !fastMode_) {
    // The average takes in this frame first, so the excess below is measured against an average
    // that already includes it.
    keyFrameSizeAvgKbits_.Apply(1.0f, frameSizeKbits);
    keyFrameRatio_.Apply(1.0f, 1.0f);
    // Only a key frame's excess over the average key frame fills the bucket at once; the average
    // is paid back over the following frames.
    if (frameSizeKbits > keyFrameSizeAvgKbits_.Value()) {
      frameSizeKbits -= keyFrameSizeAvgKbits_.Value();
    } else {
      frameSizeKbits = 0;
    }
    const float ratio = keyFrameRatio_.Value();
    // Payback lasts for the usual key frame distance, capped at the spread: a ratio of 0.1 gives
    // 10 frames, while 1/300 at 30 frames/s gives the cap of 15.
    if (ratio > 1e-5f && 1 / ratio < keyFrameSpreadFrames_) {
      keyFrameCount_ = static_cast<int32_t>(1 / ratio + 0.5f);
    } else {
      keyFrameCount_ = static_cast<int32_t>(keyFrameSpreadFrames_ + 0.5f);
    }
  } else {
    keyFrameRatio_.Apply(1.0f, 0.0f);
  }
  accumulator_ += frameSizeKbits;
}

void FrameDropper::Leak(uint32_t inputFrameRate) {
  if (!enabled_ || inputFrameRate == 0 || targetBitRate_ < 0.0f) return;
  keyFrameSpreadFrames_ = kSpreadShareOfFrameRate * static_cast<float>(inputFrameRate);
  // At 300 kbit/s and 30 frames/s, 10 kbit leak per frame. During payback an average key frame of
  // 60 kbit spread over 15 frames takes 4 off that, leaving 6; a large enough average makes T
  // negative and the bucket rises.
  float T = targetBitRate_ / static_cast<float>(inputFrameRate);
  if (keyFrameCount_ > 0) {
    const float ratio = keyFrameRatio_.Value();
    if (ratio > 0 && 1 / ratio < keyFrameSpreadFrames_) {
      T -= keyFrameSizeAvgKbits_.Value() * ratio;
    } else {
      T -= keyFrameSizeAvgKbits_.Value() / keyFrameSpreadFrames_;
    }
    --keyFrameCount_;
  }
  accumulator_ -= T;
  UpdateRatio();
}

void FrameDropper::UpdateRatio() {
  if (accumulator_ > kFastDropLevel * accumulatorMax_) {
    // Far over: the ratio follows faster.
    dropRatio_.SetAlpha(0.8f);
  } else {
    dropRatio_.SetAlpha(0.9f);
  }
  if (accumulator_ > accumulatorMax_) {
    // Set on the step from below the limit to above it, so that the drop pattern starts afresh
    // once per overflow and not at each frame of it.
    if (wasBelowMax_ || fastMode_) dropNext_ = true;
    dropRatio_.Apply(1.0f, 1.0f);
    dropRatio_.SetAlpha(0.9f);
  } else {
    dropRatio_.Apply(1.0f, 0.0f);
  }
  // Unused rate is not saved up: a quiet stretch gives no credit for later large frames.
  if (accumulator_ < 0.0f) accumulator_ = 0.0f;
  wasBelowMax_ = accumulator_ < accumulatorMax_;
  Trace::Add(kLevelDebug, kModuleVideoCoding, VCMId(vcmId_),
             "FrameDropper: dropRatio = %f accumulator = %f, accumulatorMax = %f",
             dropRatio_.Value(), accumulator_, accumulatorMax_);
}

bool FrameDropper::DropFrame() {
  if (!enabled_) return false;
  // A zero count makes either pattern below begin with its drop.
  if (dropNext_) {
    dropNext_ = false;
    dropCount_ = 0;
  }
  const float ratio = dropRatio_.Value();
  if (ratio >= 0.5f) {
    // Drop `limit` frames, then keep one.
    const float denom = std::max(1.0f - ratio, kMinRatioDenominator);
    // A ratio of 0.75 gives 1 / 0.25 - 1 = 3: three frames are dropped, then one is kept.
    const int32_t limit = static_cast<int32_t>(1.0f / denom - 1.0f + 0.5f);
    // The sign of the count tells which pattern it belongs to, positive here and negative below;
    // it is flipped when the ratio crosses 0.5 so that progress carries over.
    if (dropCount_ < 0) dropCount_ = -dropCount_;
    if (dropCount_ < limit) {
      ++dropCount_;
      return true;
    }
    dropCount_ = 0;
    return false;
  }
  if (ratio > 0.0f) {
    // Drop one frame, then keep `-limit`.
    const float denom = std::max(ratio, kMinRatioDenominator);
    // A ratio of 0.25 gives -3: the count goes 0 (drop), -1, -2, -3 (three kept) and back to 0.
    const int32_t limit = -static_cast<int32_t>(1.0f / denom - 1.0f + 0.5f);
    if (dropCount_ > 0) dropCount_ = -dropCount_;
    if (dropCount_ > limit) {
      if (dropCount_ == 0) {
        dropCount_ = -1;
        return true;
      }
      --dropCount_;
      return false;
    }
    dropCount_ = 0;
    return false;
  }
  dropCount_ = 0;
  return false;
}

void FrameDropper::SetRates(float bitRate, float incomingFrameRate) {
  accumulatorMax_ = bitRate * windowSize_;
  // A lower target shrinks what the bucket holds in proportion.
  if (targetBitRate_ > 0.0f && bitRate < targetBitRate_ && accumulator_ > accumulatorMax_) {
    accumulator_ = bitRate / targetBitRate_ * accumulator_;
  }
  targetBitRate_ = bitRate;
  if (incomingFrameRate > 0) incomingFrameRate_ = incomingFrameRate;
}

float FrameDropper::ActualFrameRate(uint32_t inputFrameRate) const {
  if (!enabled_) return static_cast<float>(inputFrameRate);
  return static_cast<float>(inputFrameRate) * (1.0f - dropRatio_.Value());
}

}  // namespace tessaromedia
