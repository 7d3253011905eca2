/*
 * Smooths each luma pixel over time with two exponential averages, one of its value and one of its
 * square, kept between calls in arrays sized to the frame. ProcessFrame updates both from the
 * incoming pixel, then overwrites that pixel with the mean if variance and deviation are small. A
 * new pixel count or Reset starts the averages from zero, so brighter pixels pass unchanged until
 * the averages have climbed.
 */
#include "module/video_processing/main/source/VPMDenoising.h"

#include "module/video_processing/main/source/VideoProcessingModule.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

// Running averages weigh the old value by 179/256 and the new pixel by 77/256.
constexpr uint32_t kOldWeight = 179;
// The weights add up to 256, so the second moment peaks at 255 * 255 * 65536 before its shift,
// which still fits 32 bits.
constexpr uint32_t kNewWeight = 77;
constexpr int64_t kMaxVariance = 19200;  // about 75 luma levels squared, in 1/256
constexpr int64_t kMaxDeviation2 = 19200;

}  // namespace

int32_t VPMDenoising::ChangeUniqueId(int32_t id) {
  id_ = id;
  return kVpmOk;
}

void VPMDenoising::Reset() {
  frameSize_ = 0;
  denoiseFrameCnt_ = 0;
  moment1_.reset();
  moment2_.reset();
}

int32_t VPMDenoising::ProcessFrame(uint8_t* frame, uint32_t width, uint32_t height) {
  if (frame == nullptr) {
    Trace::Add(kLevelError, kModuleVideoProcessing, id_, "Null frame pointer");
    return kVpmGeneralError;
  }
  if (width == 0 || height == 0) {
    Trace::Add(kLevelError, kModuleVideoProcessing, id_, "Invalid frame size");
    return kVpmGeneralError;
  }
  const uint64_t pixels64 = static_cast<uint64_t>(width) * height;
  if (pixels64 > UINT32_MAX) {
    Trace::Add(kLevelError, kModuleVideoProcessing, id_, "Invalid frame size");
    return kVpmGeneralError;
  }
  const uint32_t pixels = static_cast<uint32_t>(pixels64);
  if (pixels != frameSize_) {
    moment1_.reset();
    moment2_.reset();
  }
  frameSize_ = pixels;
  if (!moment1_) moment1_.reset(new uint32_t[pixels]());
  if (!moment2_) moment2_.reset(new uint32_t[pixels]());

  int32_t replaced = 0;
  uint32_t* mean = moment1_.get();
  uint32_t* moment = moment2_.get();
  for (uint32_t i = 0; i < pixels; ++i) {
    const uint32_t p = frame[i];
    mean[i] = (mean[i] * kOldWeight + ((kNewWeight * p) << 8)) >> 8;
    if (denoiseFrameCnt_ == 0) {
      moment[i] = (moment[i] * kOldWeight + ((kNewWeight * p * p) << 8)) >> 8;
    }
    const int64_t variance =
        static_cast<int64_t>(moment[i]) - ((static_cast<int64_t>(mean[i]) * mean[i]) >> 8);
    const int64_t deviation = static_cast<int64_t>(p << 8) - mean[i];
    // With averages settled at 100, a pixel of 110 gives mean 26370, variance 5384 and squared
    // deviation 12516, so it becomes 103. A pixel of 120 exceeds both limits and stays.
    if (variance < kMaxVariance && ((deviation * deviation) >> 8) < kMaxDeviation2) {
      frame[i] = static_cast<uint8_t>(mean[i] >> 8);
      ++replaced;
    }
  }
  // The second moment is refreshed every frame: the counter wraps back to 0 at once.
  if (++denoiseFrameCnt_ > 0) denoiseFrameCnt_ = 0;
  return replaced;
}

}  // namespace tessaromedia
