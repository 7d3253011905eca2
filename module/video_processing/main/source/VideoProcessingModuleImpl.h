/*
 * Declares the concrete module that VideoProcessingModule::Create returns. The four components are
 * stored by value and live exactly as long as the module, while the lock is a separate object held
 * by reference. The pointer and frame forms of an operation are overloads that end in the same
 * component.
 */
#pragma once

#include <cstdint>

#include "module/video_processing/main/source/VPMBrightnessDetection.h"
#include "module/video_processing/main/source/VPMDeflickering.h"
#include "module/video_processing/main/source/VPMDenoising.h"
#include "module/video_processing/main/source/VPMFramePreprocessor.h"
#include "module/video_processing/main/source/VideoProcessingModule.h"

namespace tessaromedia {

// A forward declaration is enough, as the class holds only a reference; deleting the lock needs
// the full type, which the .cc includes.
class CriticalSectionWrapper;

// The processing module: its components behind one lock.
class VideoProcessingModuleImpl : public VideoProcessingModule {
 public:
  VideoProcessingModuleImpl(int32_t id, Clock& clock);
  ~VideoProcessingModuleImpl() override;

  // A copy would refer to the same lock, and both destructors would delete it.
  VideoProcessingModuleImpl(const VideoProcessingModuleImpl&) = delete;
  VideoProcessingModuleImpl& operator=(const VideoProcessingModuleImpl&) = delete;

  // Module
  int32_t ChangeUniqueId(int32_t id) override;

  // VideoProcessingModule
  void Reset() override;
  int32_t Deflickering(uint8_t* frame, uint32_t width, uint32_t height, uint32_t timestamp,
                       FrameStats& stats) override;
  int32_t Deflickering(VideoFrame& frame, FrameStats& stats) override;
  int32_t Denoising(uint8_t* frame, uint32_t width, uint32_t height) override;
  int32_t Denoising(VideoFrame& frame) override;
  int32_t BrightnessDetection(const uint8_t* frame, uint32_t width, uint32_t height,
                              const FrameStats& stats) override;
  int32_t BrightnessDetection(const VideoFrame& frame, const FrameStats& stats) override;
  void EnableTemporalDecimation(bool enable) override;
  int32_t SetTargetResolution(uint32_t width, uint32_t height, uint32_t frameRate) override;
  int32_t SetMaxFrameRate(uint32_t maxFrameRate) override;
  uint32_t DecimatedFrameRate() override;
  uint32_t DecimatedWidth() const override;
  uint32_t DecimatedHeight() const override;
  void SetInputFrameResampleMode(VideoFrameResampling resamplingMode) override;
  int32_t PreprocessFrame(const VideoFrame& frame, VideoFrame** processedFrame) override;
  VideoContentMetrics* ContentMetrics() const override;
  void EnableContentAnalysis(bool enable) override;

 private:
  // Changed under mutex_ by ChangeUniqueId; the constructor and destructor read it without the
  // lock.
  int32_t id_;
  // Owned despite being a reference: obtained in the constructor and deleted in the destructor.
  CriticalSectionWrapper& mutex_;
  VPMDeflickering deflickering_;                // Guarded by mutex_.
  VPMDenoising denoising_;                      // Guarded by mutex_.
  VPMBrightnessDetection brightnessDetection_;  // Guarded by mutex_.
  VPMFramePreprocessor framePreProcessor_;      // Guarded by mutex_.
};

}  // namespace tessaromedia
