#pragma once

#include <cstdint>

namespace tessaromedia {

// A source of time for the modules that take one. Any thread.
class Clock {
 public:
  // The process-wide real-time clock, made once on first use.
  static Clock* GetRealTimeClock();

  virtual ~Clock() = default;

  // Monotonic time (TickTime), not wall-clock time.
  virtual int64_t MillisecondTimestamp() = 0;
  virtual int64_t MicrosecondTimestamp() = 0;

  // The wall clock as NTP seconds and 32-bit fraction.
  virtual void NtpTime(uint32_t& seconds, uint32_t& fractions) = 0;
  // The wall clock as NTP milliseconds.
  virtual int64_t NtpTimeInMilliseconds() = 0;
};

}  // namespace tessaromedia
