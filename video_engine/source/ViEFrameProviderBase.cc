/*
 * Keeps a list of frame consumers and passes frames, delay changes and format questions on to them
 * in the order they registered. One recursive lock guards the list, the stored delay and the spare
 * frame used for copies. A change to the list ends in FrameCallbackChanged, where the derived
 * provider can ask for the best format again. Consumers are not owned: they must deregister before
 * they die, or outlive the provider.
 */
#include "video_engine/source/ViEFrameProviderBase.h"

#include <algorithm>
#include <cassert>

#include "module/interface/VideoFrame.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "video_engine/source/ViEDefines.h"
#include "video_engine/source/ViEFrameCallback.h"

namespace tessaromedia {

ViEFrameProviderBase::ViEFrameProviderBase(int Id, int engine_id)
    : id_(Id),
      engine_id_(engine_id),
      provider_cs_(CriticalSectionWrapper::CreateCriticalSection()) {}

ViEFrameProviderBase::~ViEFrameProviderBase() {
  if (!frame_callbacks_.empty()) {
    Trace::Add(kLevelWarning, kModuleVideo, ViEId(engine_id_, id_),
               "FrameCallbacks still exist when Provider deleted %d",
               static_cast<int>(frame_callbacks_.size()));
  }
  // Walks the live list, so a consumer may only forget the provider here; deregistering would
  // erase from the vector during the loop. The derived object is already destroyed at this point.
  for (ViEFrameCallback* callback : frame_callbacks_) callback->ProviderDestroyed(id_);
  frame_callbacks_.clear();
}

int ViEFrameProviderBase::RegisterFrameCallback(int /*observer_id*/,
                                                ViEFrameCallback* callback_object) {
  // Checked in debug builds only; with NDEBUG the caller alone must rule out null.
  assert(callback_object != nullptr);
  Trace::Add(kLevelInfo, kModuleVideo, ViEId(engine_id_, id_), "%s(0x%p)", "RegisterFrameCallback",
             static_cast<void*>(callback_object));
  int delay = 0;
  {
    CriticalSectionScoped lock(provider_cs_.get());
    // A second entry would get every frame twice, and one removal would leave the other behind.
    if (std::find(frame_callbacks_.begin(), frame_callbacks_.end(), callback_object) !=
        frame_callbacks_.end()) {
      Trace::Add(kLevelWarning, kModuleVideo, ViEId(engine_id_, id_), "%s 0x%p already registered",
                 "RegisterFrameCallback", static_cast<void*>(callback_object));
      return -1;
    }
    frame_callbacks_.push_back(callback_object);
    delay = frame_delay_;
  }
  // The consumer hears the current delay before the provider reconfigures itself, and both calls
  // run after this function has let go of the lock.
  callback_object->DelayChanged(id_, delay);
  FrameCallbackChanged();
  return 0;
}

// Delivery holds the same lock throughout, so once this returns on another thread, no DeliverFrame
// call to the consumer is running or will start. Inside a callback the recursive lock gives no
// such wait.
int ViEFrameProviderBase::DeregisterFrameCallback(const ViEFrameCallback* callback_object) {
  assert(callback_object != nullptr);
  CriticalSectionScoped lock(provider_cs_.get());
  Trace::Add(kLevelInfo, kModuleVideo, ViEId(engine_id_, id_), "%s(0x%p)",
             "DeregisterFrameCallback", static_cast<const void*>(callback_object));
  auto it = std::find(frame_callbacks_.begin(), frame_callbacks_.end(), callback_object);
  if (it == frame_callbacks_.end()) {
    Trace::Add(kLevelWarning, kModuleVideo, ViEId(engine_id_, id_), "%s 0x%p not found",
               "DeregisterFrameCallback", static_cast<const void*>(callback_object));
    return -1;
  }
  frame_callbacks_.erase(it);
  Trace::Add(kLevelInfo, kModuleVideo, ViEId(engine_id_, id_), "%s 0x%p deregistered",
             "DeregisterFrameCallback", static_cast<const void*>(callback_object));
  // Must follow the erase, so that a best format computed now leaves out the removed consumer.
  FrameCallbackChanged();
  return 0;
}

bool ViEFrameProviderBase::IsFrameCallbackRegistered(const ViEFrameCallback* callback_object) {
  assert(callback_object != nullptr);
  Trace::Add(kLevelInfo, kModuleVideo, ViEId(engine_id_, id_), "%s(0x%p)",
             "IsFrameCallbackRegistered", static_cast<const void*>(callback_object));
  CriticalSectionScoped lock(provider_cs_.get());
  return std::find(frame_callbacks_.begin(), frame_callbacks_.end(), callback_object) !=
         frame_callbacks_.end();
}

int ViEFrameProviderBase::NumberOfRegisteredFrameCallbacks() {
  CriticalSectionScoped lock(provider_cs_.get());
  return static_cast<int>(frame_callbacks_.size());
}

void ViEFrameProviderBase::DeliverFrame(VideoFrame& video_frame, int num_csrcs,
                                        const uint32_t* CSRC) {
  CriticalSectionScoped lock(provider_cs_.get());
  // Skips the copy, which is why a lone consumer's changes show up in the caller's frame.
  if (frame_callbacks_.size() == 1) {
    frame_callbacks_.front()->DeliverFrame(id_, video_frame, num_csrcs, CSRC);
    return;
  }
  // An empty list falls through without allocating the spare frame; otherwise it is made once and
  // reused. Copying inside the loop hides one consumer's changes from the next, and it means a
  // consumer must not keep the frame after returning.
  for (ViEFrameCallback* callback : frame_callbacks_) {
    if (extra_frame_ == nullptr) extra_frame_ = std::make_unique<VideoFrame>();
    extra_frame_->CopyFrame(video_frame);
    callback->DeliverFrame(id_, *extra_frame_, num_csrcs, CSRC);
  }
}

// The value is stored as well as sent, so consumers that register later can be told it.
void ViEFrameProviderBase::SetFrameDelay(int frame_delay) {
  CriticalSectionScoped lock(provider_cs_.get());
  frame_delay_ = frame_delay;
  for (ViEFrameCallback* callback : frame_callbacks_) callback->DelayChanged(id_, frame_delay);
}

int ViEFrameProviderBase::FrameDelay() {
  CriticalSectionScoped lock(provider_cs_.get());
  return frame_delay_;
}

// The maxima are independent: wishes of 640x360 and 480x480 give 640x480, which neither consumer
// asked for. Without any preference the outputs are set to 0, and the result is still 0.
int ViEFrameProviderBase::GetBestFormat(int& best_width, int& best_height, int& best_frame_rate) {
  int width = 0;
  int height = 0;
  int frame_rate = 0;
  CriticalSectionScoped lock(provider_cs_.get());
  for (ViEFrameCallback* callback : frame_callbacks_) {
    int prefered_width = 0;
    int prefered_height = 0;
    int prefered_frame_rate = 0;
    if (callback->GetPreferedFrameSettings(prefered_width, prefered_height, prefered_frame_rate) !=
        0) {
      continue;
    }
    width = std::max(width, prefered_width);
    height = std::max(height, prefered_height);
    frame_rate = std::max(frame_rate, prefered_frame_rate);
  }
  best_width = width;
  best_height = height;
  best_frame_rate = frame_rate;
  return 0;
}

}  // namespace tessaromedia
