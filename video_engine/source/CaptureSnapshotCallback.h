#pragma once

#include <cstdint>
#include <memory>

#include "video_engine/source/ViEFrameCallback.h"

namespace tessaromedia {

class ConditionVariableWrapper;
class CriticalSectionWrapper;
class VideoFrame;

// A frame consumer made for one snapshot: registered with a frame source, it takes the first
// frame delivered while WaitForFrame waits. DeliverFrame runs on the source's thread with the
// source's lock held and takes this object's lock after it; WaitForFrame runs on the caller's
// thread and holds the lock except while it sleeps, so a frame is taken whole or not at all.
class CaptureSnapshotCallback : public ViEFrameCallback {
 public:
  CaptureSnapshotCallback();
  ~CaptureSnapshotCallback() override;

  // The next frame delivered, swapped into `video_frame`; false when none came within
  // `max_wait_ms` (a frame delivered after that is left with its source).
  bool WaitForFrame(VideoFrame& video_frame, uint32_t max_wait_ms);

  // ViEFrameCallback
  void DeliverFrame(int id, VideoFrame& video_frame, int num_csrcs = 0,
                    const uint32_t* CSRC = nullptr) override;
  void DelayChanged(int /*id*/, int /*frame_delay*/) override {}
  int GetPreferedFrameSettings(int& /*width*/, int& /*height*/, int& /*frame_rate*/) override {
    return -1;
  }
  void ProviderDestroyed(int /*id*/) override {}

  CaptureSnapshotCallback(const CaptureSnapshotCallback&) = delete;
  CaptureSnapshotCallback& operator=(const CaptureSnapshotCallback&) = delete;

 private:
  std::unique_ptr<CriticalSectionWrapper> crit_;
  std::unique_ptr<ConditionVariableWrapper> condition_variable_;
  std::unique_ptr<VideoFrame> video_frame_;  // pending while a caller waits; guarded by crit_
  bool frame_taken_ = false;                 // Guarded by crit_.
};

}  // namespace tessaromedia
