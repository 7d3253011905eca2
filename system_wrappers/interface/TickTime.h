#pragma once

#include <cstdint>

#include "system_wrappers/interface/TickInterval.h"

namespace tessaromedia {

// A point of the host's monotonic clock, in ticks of one nanosecond from an arbitrary origin; it
// never jumps with the wall clock. Any thread.
class TickTime {
 public:
  TickTime() = default;
  explicit TickTime(int64_t ticks) : ticks_(ticks) {}

  static TickTime Now();
  // Now in whole milliseconds and microseconds (truncated).
  static int64_t MillisecondTimestamp();
  static int64_t MicrosecondTimestamp();
  static int64_t MillisecondsToTicks(int64_t ms) { return ms * 1000000; }

  int64_t Ticks() const { return ticks_; }
  TickTime& operator+=(int64_t ticks) {
    ticks_ += ticks;
    return *this;
  }

 private:
  int64_t ticks_ = 0;
};

inline TickInterval operator-(const TickTime& later, const TickTime& earlier) {
  return TickInterval(later.Ticks() - earlier.Ticks());
}

}  // namespace tessaromedia
