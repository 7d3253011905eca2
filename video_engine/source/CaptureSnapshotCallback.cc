/*
 * Hands one frame from a delivering thread to a waiting one. WaitForFrame places an empty frame in
 * video_frame_ as its request, DeliverFrame swaps content into it and sets frame_taken_, and the
 * woken waiter swaps that on to its caller. A null video_frame_ means nobody is waiting.
 */
#include "video_engine/source/CaptureSnapshotCallback.h"

#include <chrono>

#include "module/interface/VideoFrame.h"
#include "system_wrappers/interface/ConditionVariableWrapper.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"

namespace tessaromedia {

CaptureSnapshotCallback::CaptureSnapshotCallback()
    : crit_(CriticalSectionWrapper::CreateCriticalSection()),
      condition_variable_(ConditionVariableWrapper::CreateConditionVariable()) {}

CaptureSnapshotCallback::~CaptureSnapshotCallback() = default;

bool CaptureSnapshotCallback::WaitForFrame(VideoFrame& video_frame, uint32_t max_wait_ms) {
  CriticalSectionScoped lock(crit_.get());
  video_frame_ = std::make_unique<VideoFrame>();
  frame_taken_ = false;
  // A wake-up without a frame sleeps again for what is left of the time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_wait_ms);
  while (!frame_taken_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The sign is checked before the cast, since -1 ms would turn into a sleep of 4294967295 ms.
    if (left.count() <= 0 ||
        !condition_variable_->SleepCS(*crit_, static_cast<uint32_t>(left.count()))) {
      // A frame can land just as the sleep times out; it still counts as success.
      if (frame_taken_) break;
      // A frame arriving later stays with its source.
      video_frame_.reset();
      return false;
    }
  }
  video_frame.SwapFrame(*video_frame_);
  video_frame_.reset();
  return true;
}

void CaptureSnapshotCallback::DeliverFrame(int /*id*/, VideoFrame& video_frame, int /*num_csrcs*/,
                                           const uint32_t* /*CSRC*/) {
  CriticalSectionScoped lock(crit_.get());
  // A second frame arriving before the waiter wakes must not replace the first.
  if (video_frame_ == nullptr || frame_taken_) return;
  video_frame_->SwapFrame(video_frame);
  frame_taken_ = true;
  condition_variable_->WakeAll();
}

}  // namespace tessaromedia
