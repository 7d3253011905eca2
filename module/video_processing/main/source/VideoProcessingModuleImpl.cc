/*
 * Puts one lock around the deflickering, denoising, brightness and preprocessing components, which
 * do the actual work. An operation takes the lock, forwards its arguments to its component and
 * returns that component's result, so calls from several threads run one after another. Changing
 * the id and resetting reach all four components under a single hold. Results handed out as
 * pointers are used after the lock is released, so their lifetime is the caller's concern.
 */
#include "module/video_processing/main/source/VideoProcessingModuleImpl.h"

#include "module/interface/VideoFrame.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

VideoProcessingModuleImpl::VideoProcessingModuleImpl(int32_t id, Clock& clock)
    : id_(id),
      mutex_(*CriticalSectionWrapper::CreateCriticalSection()),
      deflickering_(id),
      denoising_(id),
      brightnessDetection_(id),
      framePreProcessor_(id, clock) {
  Trace::Add(kLevelMemory, kModuleVideoProcessing, id_, "Created");
}

VideoProcessingModuleImpl::~VideoProcessingModuleImpl() {
  Trace::Add(kLevelMemory, kModuleVideoProcessing, id_, "Destroyed");
  // The components are destroyed after this body, when the lock is already gone, so no other call
  // may still be running or waiting on this object.
  delete &mutex_;
}

int32_t VideoProcessingModuleImpl::ChangeUniqueId(int32_t id) {
  // One hold for all the changes keeps a frame from being processed while some components still
  // have the old id.
  CriticalSectionScoped hold(mutex_);
  id_ = id;
  brightnessDetection_.ChangeUniqueId(id);
  deflickering_.ChangeUniqueId(id);
  denoising_.ChangeUniqueId(id);
  framePreProcessor_.ChangeUniqueId(id);
  return kVpmOk;
}

void VideoProcessingModuleImpl::Reset() {
  // A frame from another thread is handled wholly before or wholly after the reset, never with
  // only some components cleared.
  CriticalSectionScoped hold(mutex_);
  deflickering_.Reset();
  denoising_.Reset();
  brightnessDetection_.Reset();
  framePreProcessor_.Reset();
}

int32_t VideoProcessingModuleImpl::Deflickering(uint8_t* frame, uint32_t width, uint32_t height,
                                                uint32_t timestamp, FrameStats& stats) {
  CriticalSectionScoped hold(mutex_);
  return deflickering_.ProcessFrame(frame, width, height, timestamp, stats);
}

int32_t VideoProcessingModuleImpl::Deflickering(VideoFrame& frame, FrameStats& stats) {
  // Checked before locking; the pointer form below takes the lock, so it is taken once and not
  // nested.
  if (!HoldsI420Picture(frame)) return kVpmGeneralError;
  return Deflickering(frame.Buffer(), frame.Width(), frame.Height(), frame.TimeStamp(), stats);
}

int32_t VideoProcessingModuleImpl::Denoising(uint8_t* frame, uint32_t width, uint32_t height) {
  CriticalSectionScoped hold(mutex_);
  return denoising_.ProcessFrame(frame, width, height);
}

int32_t VideoProcessingModuleImpl::Denoising(VideoFrame& frame) {
  if (!HoldsI420Picture(frame)) return kVpmGeneralError;
  return Denoising(frame.Buffer(), frame.Width(), frame.Height());
}

int32_t VideoProcessingModuleImpl::BrightnessDetection(const uint8_t* frame, uint32_t width,
                                                       uint32_t height, const FrameStats& stats) {
  CriticalSectionScoped hold(mutex_);
  return brightnessDetection_.ProcessFrame(frame, width, height, stats);
}

int32_t VideoProcessingModuleImpl::BrightnessDetection(const VideoFrame& frame,
                                                       const FrameStats& stats) {
  // Bad frames give kVpmParameterError here, where the deflickering and denoising forms give
  // kVpmGeneralError.
  if (!HoldsI420Picture(frame)) return kVpmParameterError;
  return BrightnessDetection(frame.Buffer(), frame.Width(), frame.Height(), stats);
}

void VideoProcessingModuleImpl::EnableTemporalDecimation(bool enable) {
  CriticalSectionScoped hold(mutex_);
  framePreProcessor_.EnableTemporalDecimation(enable);
}

int32_t VideoProcessingModuleImpl::SetTargetResolution(uint32_t width, uint32_t height,
                                                       uint32_t frameRate) {
  // Size and rate go in under one hold, so a frame preprocessed on another thread meets both new
  // values or neither.
  CriticalSectionScoped hold(mutex_);
  return framePreProcessor_.SetTargetResolution(width, height, frameRate);
}

int32_t VideoProcessingModuleImpl::SetMaxFrameRate(uint32_t maxFrameRate) {
  CriticalSectionScoped hold(mutex_);
  return framePreProcessor_.SetMaxFrameRate(maxFrameRate);
}

uint32_t VideoProcessingModuleImpl::DecimatedFrameRate() {
  CriticalSectionScoped hold(mutex_);
  return framePreProcessor_.DecimatedFrameRate();
}

uint32_t VideoProcessingModuleImpl::DecimatedWidth() const {
  // A const method can take the lock because mutex_ is a reference, and constness does not extend
  // to what it refers to.
  CriticalSectionScoped hold(mutex_);
  return framePreProcessor_.DecimatedWidth();
}

uint32_t VideoProcessingModuleImpl::DecimatedHeight() const {
  CriticalSectionScoped hold(mutex_);
  return framePreProcessor_.DecimatedHeight();
}

void VideoProcessingModuleImpl::SetInputFrameResampleMode(VideoFrameResampling resamplingMode) {
  CriticalSectionScoped hold(mutex_);
  framePreProcessor_.SetInputFrameResampleMode(resamplingMode);
}

int32_t VideoProcessingModuleImpl::PreprocessFrame(const VideoFrame& frame,
                                                   VideoFrame** processedFrame) {
  // The lock ends with the call, yet a scaled frame is handed out by pointer. The caller must be
  // done with it before any thread preprocesses the next frame.
  CriticalSectionScoped hold(mutex_);
  return framePreProcessor_.PreprocessFrame(frame, processedFrame);
}

VideoContentMetrics* VideoProcessingModuleImpl::ContentMetrics() const {
  // Only fetching the pointer is guarded; the metrics are read through it after the lock is
  // released.
  CriticalSectionScoped hold(mutex_);
  return framePreProcessor_.ContentMetrics();
}

void VideoProcessingModuleImpl::EnableContentAnalysis(bool enable) {
  CriticalSectionScoped hold(mutex_);
  framePreProcessor_.EnableContentAnalysis(enable);
}

}  // namespace tessaromedia
