#include "video_engine/source/ViEFileRecorder.h"

#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"

namespace tessaromedia {

ViEFileRecorder::ViEFileRecorder(int instance_id)
    : recorder_cs_(CriticalSectionWrapper::CreateCriticalSection()), instance_id_(instance_id) {}

ViEFileRecorder::~ViEFileRecorder() = default;

bool ViEFileRecorder::IsRecordingActive() {
  CriticalSectionScoped lock(recorder_cs_.get());
  return recording_;
}

void ViEFileRecorder::SetCaptureDelay(int delay) {
  CriticalSectionScoped lock(recorder_cs_.get());
  capture_delay_ = delay;
}

void ViEFileRecorder::RecordVideoFrame(const VideoFrame& /*video_frame*/) {
  CriticalSectionScoped lock(recorder_cs_.get());
  if (!recording_) return;
}

}  // namespace tessaromedia
