#pragma once

#include <cstdint>

#include "module/video_coding/main/interface/VideoCodingDefines.h"

namespace tessaromedia {

// One periodic duty of the module's Process: due when its period has passed since it last ran.
class VCMProcessTimer {
 public:
  VCMProcessTimer(uint32_t periodMs, TickTimeBase* clock)
      : clock_(clock), periodMs_(periodMs), latestMs_(clock->MillisecondTimestamp()) {}

  uint32_t Period() const { return periodMs_; }
  uint32_t TimeUntilProcess() const {
    const int64_t left = static_cast<int64_t>(periodMs_) -
                         (clock_->MillisecondTimestamp() - latestMs_);
    return left > 0 ? static_cast<uint32_t>(left) : 0;
  }
  void Processed() { latestMs_ = clock_->MillisecondTimestamp(); }

 private:
  TickTimeBase* const clock_;
  const uint32_t periodMs_;
  int64_t latestMs_;
};

}  // namespace tessaromedia
