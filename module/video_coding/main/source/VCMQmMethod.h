#pragma once

#include <cstdint>

namespace tessaromedia {

struct VideoContentMetrics;

enum class VCMContentLevel {
  kLow = 0,
  kHigh = 1,
  kDefault = 2,  // medium
};

// One content measure and its level.
struct VCMContFeature {
  void Reset() {
    value = 0.0f;
    level = VCMContentLevel::kDefault;
  }
  float value = 0.0f;
  VCMContentLevel level = VCMContentLevel::kDefault;
};

// Picture sizes by pixel count: 176x144, 264x216, 320x240, 352x288, 480x360, 640x480, 960x540,
// 1280x720, 1920x1080.
enum ImageType {
  kQCIF = 0,
  kHCIF,
  kQVGA,
  kCIF,
  kHVGA,
  kVGA,
  kQFULLHD,
  kWHD,
  kFULLHD,
  kNumImageTypes
};

// Frame rates: below 10, 10 to below 15, 15 to below 25, 25 and above.
enum FrameRateLevelClass {
  kFrameRateLow = 0,
  kFrameRateMiddle1,
  kFrameRateMiddle2,
  kFrameRateHigh,
};

// The base of the quality-mode methods: the encoder's size and frame rate, the content class of
// the last content averages given, and the picture and frame-rate classes.
// Not thread-safe: called under the module's send lock.
class VCMQmMethod {
 public:
  static constexpr int kNumContentClasses = 9;

  VCMQmMethod() = default;
  virtual ~VCMQmMethod() = default;

  virtual void Reset() = 0;

  void ResetContentState();
  // The record the next content class is computed from; its owner keeps it alive. Null accepted.
  void UpdateContent(const VideoContentMetrics* contentMetrics);
  // 3 x the motion level + the spatial-detail level, from the record given last.
  uint8_t ComputeContentClass();
  // The picture size class closest to width x height (ties keep the smaller).
  static ImageType GetImageType(uint16_t width, uint16_t height);
  static FrameRateLevelClass FrameRateLevel(float frameRate);

 protected:
  void ComputeMotionLevel();
  void ComputeSpatialLevel();

  const VideoContentMetrics* contentMetrics_ = nullptr;
  uint16_t width_ = 0;
  uint16_t height_ = 0;
  float user_frame_rate_ = 0.0f;
  uint16_t native_width_ = 0;
  uint16_t native_height_ = 0;
  float native_frame_rate_ = 0.0f;
  ImageType imageType_ = kVGA;
  FrameRateLevelClass framerateLevel_ = kFrameRateHigh;
  VCMContFeature motion_;
  VCMContFeature spatial_;
  uint8_t contentClass_ = 0;
  bool initialized_ = false;
};

}  // namespace tessaromedia
