#pragma once

#include <cstdint>
#include <memory>

#include "module/interface/VideoContentMetrics.h"

namespace tessaromedia {

class VideoFrame;

// Measures what a frame's luma looks like to an encoder: how hard each pixel is to predict from
// its neighbours (in all, across, down) and how much the picture moved since the previous frame
// of the same size. An 8-pixel border is skipped, and rows of large pictures are sub-sampled.
// Used under the processing module's lock.
class VPMContentAnalysis {
 public:
  VPMContentAnalysis() = default;

  // The metrics of `frame` (owned by this object, valid until the next call), or null for a null
  // frame or one of 32 pixels or less in either direction.
  VideoContentMetrics* ComputeContentMetrics(const VideoFrame* frame);
  // Forgets the metrics and the previous frame.
  void Release();

 private:
  int32_t Initialize(int32_t width, int32_t height);
  void ComputeSpatialMetrics();
  void ComputeMotionMetrics();

  const uint8_t* origFrame_ = nullptr;  // the frame analysed now, not owned
  std::unique_ptr<uint8_t[]> prevFrame_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t skipNum_ = 1;  // row step
  float motionMagnitude_ = 0;
  float spatialPredErr_ = 0;
  float spatialPredErrH_ = 0;
  float spatialPredErrV_ = 0;
  bool firstFrame_ = true;
  bool caInit_ = false;
  std::unique_ptr<VideoContentMetrics> cMetrics_;
};

}  // namespace tessaromedia
