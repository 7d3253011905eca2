#pragma once

#include <cstdint>
#include <ctime>

namespace tessaromedia {

// Waits in the system wrappers end at absolute deadlines on the monotonic clock, so that a step
// of the wall clock can neither stall nor hurry an event, a timer or a condition variable.
timespec MonotonicNow();

// `start` plus `ms` milliseconds, the nanoseconds carried into the seconds.
timespec AddMilliseconds(const timespec& start, uint64_t ms);

}  // namespace tessaromedia
