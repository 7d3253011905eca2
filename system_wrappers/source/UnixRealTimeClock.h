#pragma once

#include "system_wrappers/interface/RealTimeClock.h"

namespace tessaromedia {

// The real-time clock over the system's time of day.
class UnixRealTimeClock final : public RealTimeClock {
 public:
  void WallClockTime(timeval& now) const override;
};

}  // namespace tessaromedia
