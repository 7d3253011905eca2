#pragma once

#include <cstdint>

#include "module/videojpegyuv/source/Scaler.h"

namespace tessaromedia {

class VideoFrame;

// Scales frames to an encoder's size. Mode 0 passes frames unscaled; any other mode scales each
// frame whose size is not the target's, by box filtering.
class VPMSpatialResampler {
 public:
  virtual ~VPMSpatialResampler() = default;

  // 0; kVpmParameterError for a side of 0 or less (nothing is stored in mode 0).
  virtual int32_t SetTargetFrameSize(int32_t width, int32_t height) = 0;
  virtual void SetInputFrameResampleMode(int32_t resamplingMode) = 0;
  // Mode 1, no target.
  virtual void Reset() = 0;
  // 0; a negative result when the sizes are refused; kVpmScaleError when scaling fails.
  virtual int32_t ResampleFrame(const VideoFrame& inFrame, VideoFrame& outFrame) = 0;
  virtual int32_t TargetWidth() = 0;
  virtual int32_t TargetHeight() = 0;
  virtual bool ApplyResample(uint32_t width, uint32_t height) = 0;
};

class VPMSimpleSpatialResampler : public VPMSpatialResampler {
 public:
  VPMSimpleSpatialResampler() = default;

  // VPMSpatialResampler
  int32_t SetTargetFrameSize(int32_t width, int32_t height) override;
  void SetInputFrameResampleMode(int32_t resamplingMode) override;
  void Reset() override;
  int32_t ResampleFrame(const VideoFrame& inFrame, VideoFrame& outFrame) override;
  int32_t TargetWidth() override { return targetWidth_; }
  int32_t TargetHeight() override { return targetHeight_; }
  bool ApplyResample(uint32_t width, uint32_t height) override;

 private:
  int32_t resamplingMode_ = 1;
  int32_t targetWidth_ = 0;
  int32_t targetHeight_ = 0;
  Scaler scaler_;
};

}  // namespace tessaromedia
