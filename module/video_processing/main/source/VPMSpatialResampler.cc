/*
 * Keeps a target size and a mode, and scales I420 frames to that size with one reused scaler.
 * ApplyResample tells whether a frame needs scaling; ResampleFrame looks at neither that answer
 * nor the mode, so the caller has to ask first. A target must have been stored beforehand, as
 * Reset leaves 0 x 0.
 */
#include "module/video_processing/main/source/VPMSpatialResampler.h"

#include "module/interface/VideoFrame.h"
#include "module/video_processing/main/source/VideoProcessingModule.h"

namespace tessaromedia {

int32_t VPMSimpleSpatialResampler::SetTargetFrameSize(int32_t width, int32_t height) {
  // Mode 0 returns before the sides are checked, so even 0 x 0 gets kVpmOk there and the earlier
  // target stays.
  if (resamplingMode_ == VideoProcessingModule::kNoRescaling) return kVpmOk;
  if (width < 1 || height < 1) return kVpmParameterError;
  targetWidth_ = width;
  targetHeight_ = height;
  return kVpmOk;
}

void VPMSimpleSpatialResampler::SetInputFrameResampleMode(int32_t resamplingMode) {
  resamplingMode_ = resamplingMode;
}

void VPMSimpleSpatialResampler::Reset() {
  resamplingMode_ = VideoProcessingModule::kFastRescaling;
  targetWidth_ = 0;
  targetHeight_ = 0;
}

bool VPMSimpleSpatialResampler::ApplyResample(uint32_t width, uint32_t height) {
  if (resamplingMode_ == VideoProcessingModule::kNoRescaling) return false;
  // Widened to 64 bits so that unsigned and signed sides compare by value.
  return !(static_cast<int64_t>(width) == targetWidth_ &&
           static_cast<int64_t>(height) == targetHeight_);
}

int32_t VPMSimpleSpatialResampler::ResampleFrame(const VideoFrame& inFrame, VideoFrame& outFrame) {
  // The scaler judges both sizes first; the layouts below are computed only from sizes it
  // accepted.
  const int32_t set =
      scaler_.Set(static_cast<int>(inFrame.Width()), static_cast<int>(inFrame.Height()),
                  targetWidth_, targetHeight_, kI420, kI420, kScaleBox);
  if (set < 0) return set;
  const I420Layout in(static_cast<int>(inFrame.Width()), static_cast<int>(inFrame.Height()));
  if (inFrame.Buffer() == nullptr || inFrame.Length() < in.size) return kVpmParameterError;
  const uint32_t required = static_cast<uint32_t>(I420Layout(targetWidth_, targetHeight_).size);
  if (outFrame.VerifyAndAllocate(required) != 0) return kVpmMemory;
  outFrame.SetTimeStamp(inFrame.TimeStamp());
  outFrame.SetWidth(static_cast<uint32_t>(targetWidth_));
  outFrame.SetHeight(static_cast<uint32_t>(targetHeight_));
  int size = static_cast<int>(outFrame.Size());
  // On failure outFrame already carries the new time stamp and sides, but its length is not
  // updated.
  if (scaler_.Scale(inFrame.Buffer(), outFrame.Buffer(), size) != 0) return kVpmScaleError;
  outFrame.SetLength(required);
  return kVpmOk;
}

}  // namespace tessaromedia
