#pragma once

#include <cstdint>

#include "system_wrappers/interface/Clock.h"

struct timeval;

namespace tessaromedia {

// A clock whose NTP time comes from a wall clock that subclasses provide.
class RealTimeClock : public Clock {
 public:
  int64_t MillisecondTimestamp() override;
  int64_t MicrosecondTimestamp() override;
  void NtpTime(uint32_t& seconds, uint32_t& fractions) override;
  int64_t NtpTimeInMilliseconds() override;

  // The current wall-clock time as seconds and microseconds since 1970.
  virtual void WallClockTime(timeval& now) const = 0;

  // Converts a wall-clock time to NTP seconds (since 1900) and a fraction of a second.
  static void Adjust(const timeval& clock, uint32_t& seconds, double& fraction);
};

}  // namespace tessaromedia
