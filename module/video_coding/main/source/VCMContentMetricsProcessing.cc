/*
 * Feeds each frame's content measures into two independent averages: a recursive one that is
 * always up to date, and plain sums that are divided only when ShortTermAvgData is called.
 */
#include "module/video_coding/main/source/VCMContentMetricsProcessing.h"

#include "module/video_coding/main/interface/VideoCodingDefines.h"

namespace tessaromedia {

VCMContentMetricsProcessing::VCMContentMetricsProcessing() = default;

int32_t VCMContentMetricsProcessing::Reset() {
  recursiveAvg_.Reset();
  uniformAvg_.Reset();
  frameCountUniformAvg_ = 0;
  avgMotionLevel_ = 0;
  avgSpatialLevel_ = 0;
  return VCM_OK;
}

int32_t VCMContentMetricsProcessing::UpdateFrameRate(uint32_t frameRate) {
  // A rate of 0 would make the factor unbounded.
  if (frameRate == 0) return VCM_PARAMETER_ERROR;
  // At 30 frames a second this is 1000 / (30 * 10000) = 1/300, one part in the 300 frames of ten
  // seconds.
  recursiveAvgFactor_ = 1000.0f / (static_cast<float>(frameRate) * kAverageSpanFrames);
  return VCM_OK;
}

int32_t VCMContentMetricsProcessing::UpdateContentData(const VideoContentMetrics* contentMetrics) {
  if (contentMetrics == nullptr) return VCM_OK;
  ProcessContent(*contentMetrics);
  return VCM_OK;
}

void VCMContentMetricsProcessing::ProcessContent(const VideoContentMetrics& m) {
  // The two weights add up to 1, so a constant input leaves an average that has reached it
  // unchanged.
  const float keep = 1.0f - recursiveAvgFactor_;
  recursiveAvg_.motionMagnitude =
      keep * recursiveAvg_.motionMagnitude + recursiveAvgFactor_ * m.motionMagnitude;
  recursiveAvg_.spatialPredErr =
      keep * recursiveAvg_.spatialPredErr + recursiveAvgFactor_ * m.spatialPredErr;
  recursiveAvg_.spatialPredErrH =
      keep * recursiveAvg_.spatialPredErrH + recursiveAvgFactor_ * m.spatialPredErrH;
  recursiveAvg_.spatialPredErrV =
      keep * recursiveAvg_.spatialPredErrV + recursiveAvgFactor_ * m.spatialPredErrV;
  ++frameCountUniformAvg_;
  avgMotionLevel_ += m.motionMagnitude;
  avgSpatialLevel_ += m.spatialPredErr;
}

// The null answer also avoids a division by zero. The result points into this object, so a later
// call overwrites it, and only motionMagnitude and spatialPredErr are filled in.
const VideoContentMetrics* VCMContentMetricsProcessing::ShortTermAvgData() {
  if (frameCountUniformAvg_ == 0) return nullptr;
  uniformAvg_.motionMagnitude = avgMotionLevel_ / static_cast<float>(frameCountUniformAvg_);
  uniformAvg_.spatialPredErr = avgSpatialLevel_ / static_cast<float>(frameCountUniformAvg_);
  return &uniformAvg_;
}

// Starts a new plain average; the recursive one runs on.
void VCMContentMetricsProcessing::ResetShortTermAvgData() {
  avgMotionLevel_ = 0;
  avgSpatialLevel_ = 0;
  frameCountUniformAvg_ = 0;
}

}  // namespace tessaromedia
