#pragma once

#include <cstdint>

namespace tessaromedia {

// A difference of two TickTime values, in ticks of one nanosecond.
class TickInterval {
 public:
  TickInterval() = default;
  explicit TickInterval(int64_t ticks) : interval_(ticks) {}

  // Whole milliseconds, truncated toward zero.
  int64_t Milliseconds() const { return interval_ / 1000000; }

 private:
  int64_t interval_ = 0;
};

}  // namespace tessaromedia
