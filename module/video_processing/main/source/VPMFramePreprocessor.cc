/*
 * Runs each incoming frame through rate control, scaling and content measurement, in that order,
 * so a dropped frame costs no pixel work. The decimator, resampler and analyser do the work; this
 * class passes settings on to them and decides what the caller gets back. A null processed frame
 * with kVpmOk means the input is to be used as it is. Otherwise the pointer refers to one internal
 * frame that the next scaling overwrites.
 */
#include "module/video_processing/main/source/VPMFramePreprocessor.h"

#include "module/video_processing/main/source/VPMContentAnalysis.h"
#include "module/video_processing/main/source/VPMSpatialResampler.h"
#include "module/video_processing/main/source/VPMVideoDecimator.h"
#include "module/video_processing/main/source/VideoProcessingModule.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

VPMFramePreprocessor::VPMFramePreprocessor(int32_t id, Clock& clock)
    : id_(id),
      spatialResampler_(std::make_unique<VPMSimpleSpatialResampler>()),
      ca_(std::make_unique<VPMContentAnalysis>()),
      vd_(std::make_unique<VPMVideoDecimator>(clock)) {}

// Defined here because the header only forward-declares the types held by unique_ptr, and deleting
// them needs the full definitions.
VPMFramePreprocessor::~VPMFramePreprocessor() {
  Reset();
  resampledFrame_.Free();
}

int32_t VPMFramePreprocessor::ChangeUniqueId(int32_t id) {
  id_ = id;
  return kVpmOk;
}

void VPMFramePreprocessor::Reset() {
  ca_->Release();
  vd_->Reset();
  // Release has just dropped the metrics this pointer referred to. Analysis is switched off below
  // as well and must be enabled again after a Reset.
  contentMetrics_ = nullptr;
  spatialResampler_->Reset();
  enableCA_ = false;
  frameCnt_ = 0;
}

void VPMFramePreprocessor::EnableTemporalDecimation(bool enable) {
  vd_->EnableTemporalDecimation(enable);
}

void VPMFramePreprocessor::EnableContentAnalysis(bool enable) { enableCA_ = enable; }

void VPMFramePreprocessor::SetInputFrameResampleMode(int32_t resamplingMode) {
  spatialResampler_->SetInputFrameResampleMode(resamplingMode);
}

int32_t VPMFramePreprocessor::SetMaxFrameRate(uint32_t maxFrameRate) {
  if (maxFrameRate == 0) return kVpmParameterError;
  vd_->SetMaxFrameRate(maxFrameRate);
  return kVpmOk;
}

int32_t VPMFramePreprocessor::SetTargetResolution(uint32_t width, uint32_t height,
                                                  uint32_t frameRate) {
  if (width == 0 || height == 0 || frameRate == 0) return kVpmParameterError;
  const int32_t set = spatialResampler_->SetTargetFrameSize(static_cast<int32_t>(width),
                                                            static_cast<int32_t>(height));
  if (set < 0) return set;
  // Reached only once the resampler has accepted the size, so a refused size leaves the old frame
  // rate in force.
  vd_->SetTargetFrameRate(frameRate);
  return kVpmOk;
}

uint32_t VPMFramePreprocessor::DecimatedFrameRate() { return vd_->DecimatedFrameRate(); }

uint32_t VPMFramePreprocessor::DecimatedWidth() const {
  return static_cast<uint32_t>(spatialResampler_->TargetWidth());
}

uint32_t VPMFramePreprocessor::DecimatedHeight() const {
  return static_cast<uint32_t>(spatialResampler_->TargetHeight());
}

int32_t VPMFramePreprocessor::PreprocessFrame(const VideoFrame& frame,
                                              VideoFrame** processedFrame) {
  if (frame.Width() == 0 || frame.Height() == 0) return kVpmParameterError;
  // Must come before the drop decision, so that dropped frames count towards the incoming rate
  // too.
  vd_->UpdateIncomingFrameRate();
  if (vd_->DropFrame()) {
    Trace::Add(kLevelStream, kModuleVideo, id_, "Drop frame due to frame rate");
    return kVpmFrameDropped;
  }
  *processedFrame = nullptr;
  if (spatialResampler_->ApplyResample(frame.Width(), frame.Height())) {
    const int32_t resampled = spatialResampler_->ResampleFrame(frame, resampledFrame_);
    if (resampled != kVpmOk) return resampled;
    *processedFrame = &resampledFrame_;
  }
  if (enableCA_) {
    // Counts kept frames while analysis is on: 0, 2, 4 are measured, and in between
    // contentMetrics_ still shows the earlier result.
    if (frameCnt_ % 2 == 0) {
      contentMetrics_ =
          ca_->ComputeContentMetrics(*processedFrame != nullptr ? *processedFrame : &frame);
    }
    ++frameCnt_;
  }
  return kVpmOk;
}

}  // namespace tessaromedia
