#include "module/video_coding/main/source/VCMEvent.h"

#include <cstdlib>

namespace tessaromedia {

VCMEvent::VCMEvent() : event_(EventWrapper::Create()) {
  // The module cannot work without its events; the system refusing a mutex is fatal.
  if (event_ == nullptr) std::abort();
}

VCMEvent::~VCMEvent() = default;

bool VCMEvent::Set() { return event_->Set(); }

bool VCMEvent::Reset() { return event_->Reset(); }

EventWaitResult VCMEvent::Wait(uint32_t maxTime) { return event_->Wait(maxTime); }

bool VCMEvent::StartTimer(bool periodic, uint32_t time) {
  return event_->StartTimer(periodic, time);
}

bool VCMEvent::StopTimer() { return event_->StopTimer(); }

}  // namespace tessaromedia
