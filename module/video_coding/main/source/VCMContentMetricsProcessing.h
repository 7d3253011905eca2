#pragma once

#include <cstdint>

#include "module/interface/VideoContentMetrics.h"

namespace tessaromedia {

// Averages the content measures of the frames sent: a recursive average of all four over about
// ten seconds (its factor follows the frame rate), read by the quality-mode selection, and a
// plain average of motion and spatial error since the last rate update, read by the protection
// update. Not thread-safe: media optimisation calls it under the module's send lock.
class VCMContentMetricsProcessing {
 public:
  VCMContentMetricsProcessing();

  // Clears both averages (the factor stays). 0.
  int32_t Reset();
  // Sets the recursive factor so that the average spans ten seconds of frames. A frame rate of 0
  // is refused (VCM_PARAMETER_ERROR) and changes nothing.
  int32_t UpdateFrameRate(uint32_t frameRate);
  // One frame's measures; null changes nothing. 0.
  int32_t UpdateContentData(const VideoContentMetrics* contentMetrics);
  const VideoContentMetrics* LongTermAvgData() const { return &recursiveAvg_; }
  // The plain average since the last reset of it, or null when no frame was counted.
  const VideoContentMetrics* ShortTermAvgData();
  void ResetShortTermAvgData();

 private:
  static constexpr float kDefaultRecursiveAvgFactor = 1.0f / 150.0f;
  static constexpr float kAverageSpanFrames = 10000.0f;

  void ProcessContent(const VideoContentMetrics& contentMetrics);

  VideoContentMetrics recursiveAvg_;
  VideoContentMetrics uniformAvg_;
  float recursiveAvgFactor_ = kDefaultRecursiveAvgFactor;
  uint32_t frameCountUniformAvg_ = 0;
  float avgMotionLevel_ = 0;
  float avgSpatialLevel_ = 0;
};

}  // namespace tessaromedia
