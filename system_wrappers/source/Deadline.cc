/*
 * Turns a wait in milliseconds into an absolute time on the monotonic clock.
 */
#include "system_wrappers/source/Deadline.h"

namespace tessaromedia {

namespace {
constexpr long kNanosecondsPerSecond = 1000000000;
constexpr long kNanosecondsPerMillisecond = 1000000;
constexpr uint64_t kMillisecondsPerSecond = 1000;
}  // namespace

timespec MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

timespec AddMilliseconds(const timespec& start, uint64_t ms) {
  timespec deadline = start;
  deadline.tv_sec += static_cast<time_t>(ms / kMillisecondsPerSecond);
  deadline.tv_nsec += static_cast<long>(ms % kMillisecondsPerSecond) * kNanosecondsPerMillisecond;
  // One carry is enough for a normalised start, as the remainder adds at most 999 ms: 1.9 s plus
  // 1200 ms gives 2 s and 1100000000 ns, then 3 s and 100000000 ns.
  if (deadline.tv_nsec >= kNanosecondsPerSecond) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= kNanosecondsPerSecond;
  }
  return deadline;
}

}  // namespace tessaromedia
