/*
 * Classifies content, picture size and frame rate into the small levels that index the rate and
 * action tables of a derived quality-mode class. UpdateContent only stores a pointer; the measures
 * are read when ComputeContentClass runs. The size and frame-rate classifiers are static and use
 * no stored state.
 */
#include "module/video_coding/main/source/VCMQmMethod.h"

#include <cmath>

#include "module/interface/VideoContentMetrics.h"

namespace tessaromedia {

namespace {

// Values on or between a pair of limits count as medium, since the comparisons below are strict.
constexpr float kLowMotionNfd = 0.04f;
constexpr float kHighMotionNfd = 0.075f;
constexpr float kHighTexture = 0.035f;
constexpr float kLowTexture = 0.025f;

// Indexed by ImageType, so both lists must keep the same order.
constexpr uint32_t kSizeOfImageType[kNumImageTypes] = {25344,  57024,  76800,  101376, 172800,
                                                       307200, 518400, 921600, 2073600};

}  // namespace

void VCMQmMethod::ResetContentState() {
  imageType_ = kVGA;
  motion_.Reset();
  spatial_.Reset();
  contentClass_ = 0;
}

void VCMQmMethod::UpdateContent(const VideoContentMetrics* contentMetrics) {
  contentMetrics_ = contentMetrics;
}

// The result runs from 0 to 8: high motion (1) with medium detail (2) gives 3 * 1 + 2 = 5. Without
// a record both levels keep their earlier values.
uint8_t VCMQmMethod::ComputeContentClass() {
  ComputeMotionLevel();
  ComputeSpatialLevel();
  contentClass_ = static_cast<uint8_t>(3 * static_cast<int>(motion_.level) +
                                       static_cast<int>(spatial_.level));
  return contentClass_;
}

void VCMQmMethod::ComputeMotionLevel() {
  if (contentMetrics_ == nullptr) return;
  motion_.value = contentMetrics_->motionMagnitude;
  if (motion_.value < kLowMotionNfd) {
    motion_.level = VCMContentLevel::kLow;
  } else if (motion_.value > kHighMotionNfd) {
    motion_.level = VCMContentLevel::kHigh;
  } else {
    motion_.level = VCMContentLevel::kDefault;
  }
}

void VCMQmMethod::ComputeSpatialLevel() {
  if (contentMetrics_ == nullptr) return;
  spatial_.value = (contentMetrics_->spatialPredErr + contentMetrics_->spatialPredErrH +
                    contentMetrics_->spatialPredErrV) /
                   3.0f;
  if (spatial_.value > kHighTexture) {
    spatial_.level = VCMContentLevel::kHigh;
  } else if (spatial_.value < kLowTexture) {
    spatial_.level = VCMContentLevel::kLow;
  } else {
    spatial_.level = VCMContentLevel::kDefault;
  }
}

ImageType VCMQmMethod::GetImageType(uint16_t width, uint16_t height) {
  // Widened before multiplying, because two large 16-bit sides would overflow int.
  const uint32_t imageSize = uint32_t{width} * height;
  for (int i = 0; i < kNumImageTypes; ++i) {
    if (imageSize == kSizeOfImageType[i]) return static_cast<ImageType>(i);
  }
  float minDistance = static_cast<float>(imageSize);
  int best = 0;
  for (int i = 0; i < kNumImageTypes; ++i) {
    const float distance = std::fabs(static_cast<float>(imageSize) -
                                     static_cast<float>(kSizeOfImageType[i]));
    // Strictly smaller, so a tie keeps the earlier class. For 640x360, 230400 pixels, the distance
    // to 172800 is 57600 and to 307200 is 76800, giving kHVGA.
    if (distance < minDistance) {
      minDistance = distance;
      best = i;
    }
  }
  return static_cast<ImageType>(best);
}

FrameRateLevelClass VCMQmMethod::FrameRateLevel(float frameRate) {
  if (frameRate < 10.0f) return kFrameRateLow;
  if (frameRate < 15.0f) return kFrameRateMiddle1;
  if (frameRate < 25.0f) return kFrameRateMiddle2;
  return kFrameRateHigh;
}

}  // namespace tessaromedia
