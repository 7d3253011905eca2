#pragma once

#include <cstdint>
#include <memory>

#include "system_wrappers/interface/EventWrapper.h"

namespace tessaromedia {

// The event the jitter buffer and the receiver wait on: one media base event, owned, to which
// every operation is forwarded. Any thread.
class VCMEvent : public EventWrapper {
 public:
  VCMEvent();
  ~VCMEvent() override;

  bool Set() override;
  bool Reset() override;
  EventWaitResult Wait(uint32_t maxTime) override;
  bool StartTimer(bool periodic, uint32_t time) override;
  bool StopTimer() override;

 private:
  std::unique_ptr<EventWrapper> event_;
};

}  // namespace tessaromedia
