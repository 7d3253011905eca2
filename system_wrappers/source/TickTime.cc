/*
 * Reads the monotonic clock as one 64-bit count of nanoseconds and derives the coarser timestamps
 * from it by truncating division.
 */
#include "system_wrappers/interface/TickTime.h"

#include <ctime>

namespace tessaromedia {

TickTime TickTime::Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return TickTime(static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec);
}

int64_t TickTime::MillisecondTimestamp() { return Now().Ticks() / 1000000; }

int64_t TickTime::MicrosecondTimestamp() { return Now().Ticks() / 1000; }

}  // namespace tessaromedia
