#pragma once

#include <cstdint>
#include <memory>

#include "module/interface/VideoFrame.h"

namespace tessaromedia {

class Clock;
class VPMContentAnalysis;
class VPMSpatialResampler;
class VPMVideoDecimator;
struct VideoContentMetrics;

// The processing module's part in front of an encoder: drops frames to hold the target frame
// rate, scales kept frames to the target size and, when switched on, measures the content of
// every second frame. Used under the processing module's lock.
class VPMFramePreprocessor {
 public:
  VPMFramePreprocessor(int32_t id, Clock& clock);
  ~VPMFramePreprocessor();

  VPMFramePreprocessor(const VPMFramePreprocessor&) = delete;
  VPMFramePreprocessor& operator=(const VPMFramePreprocessor&) = delete;

  int32_t ChangeUniqueId(int32_t id);
  void Reset();
  void EnableTemporalDecimation(bool enable);
  void EnableContentAnalysis(bool enable);
  void SetInputFrameResampleMode(int32_t resamplingMode);
  int32_t SetMaxFrameRate(uint32_t maxFrameRate);
  int32_t SetTargetResolution(uint32_t width, uint32_t height, uint32_t frameRate);
  uint32_t DecimatedFrameRate();
  uint32_t DecimatedWidth() const;
  uint32_t DecimatedHeight() const;
  int32_t PreprocessFrame(const VideoFrame& frame, VideoFrame** processedFrame);
  VideoContentMetrics* ContentMetrics() const { return contentMetrics_; }

 private:
  int32_t id_;
  VideoContentMetrics* contentMetrics_ = nullptr;  // owned by ca_
  VideoFrame resampledFrame_;
  std::unique_ptr<VPMSpatialResampler> spatialResampler_;
  std::unique_ptr<VPMContentAnalysis> ca_;
  std::unique_ptr<VPMVideoDecimator> vd_;
  bool enableCA_ = false;
  uint32_t frameCnt_ = 0;
};

}  // namespace tessaromedia
